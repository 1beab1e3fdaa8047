// The sinusoidal peak processor of an analysis or synthesis channel: the time-varying transient
// remix settings, the relaxation state kept from frame to frame and the work buffers of every
// peak operation (shifting, scaling, parameter extraction, replacement, transient remix).
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna;
class Globals;
class ParametresAnalyseur;
template <class T>
class PeakSLInfo2;

class PeakProcessor {
 public:
  // Reads the transient remix, relaxation and replacement settings of `params`; the buffers
  // stay empty until setSize. Without an instance the time-varying settings stay inactive.
  PeakProcessor(Globals* globals, ParametresAnalyseur const& params, int channel, int inputIndex);
  PeakProcessor(PeakProcessor const&) = delete;
  PeakProcessor& operator=(PeakProcessor const&) = delete;

  // Sizes the buffers for frames of fftSize points at sampleRate Hz; may be called again on a
  // reconnection (per-bin state of the right length is kept, the partial states are zeroed).
  void setSize(int fftSize, double sampleRate);
  // Clears the state carried from frame to frame; lengths and storage are kept.
  void reset();

  // Frame operations, shared by the analysis and the synthesis (see peak_*.cpp).
  // Per-frame factors of the transient remix: restart factor, relaxation time and target,
  // the relaxing gains of the restart peaks.
  void prepareTransientRemix(DataFrameAna const* ana);
  // Transposes the frame's peaks in place: each region is written, transformed, at its own
  // bins of mShiftedCplx (and mShiftedCplx2); the header's mBinOffsets say where the phase
  // re-mapping moves each bin. Peaks flagged in noSinMask are not treated as sinusoids.
  void shiftPeaksAS(DataFrameAna* ana, PeakSLInfo2<float> const* psl, float meanFactor, float endFactor,
                    float noiseGain, float sinGain, bool residualAsNoise, LorvekVector<unsigned char> const& noSinMask);
  // The sinusoid/noise and transient remix of a frame that is not shifted.
  void scalePeaks(DataFrameAna* ana, int input, bool sinGiven, float sinMix, float noiseMix, bool useResidual,
                  double limitFreq, LorvekVector<float>& phaseMemory, LorvekVector<float>* phaseChange);
  // Zeroes the shift outputs, sizing them on first use for a spectrum of `bins` complex values
  // and `peakBins` sinusoidal ones.
  void clearShiftOutputs(int bins, int peakBins);
  // A zero frame is not shifted: its phases become the reference of the next shift, with no
  // phase change applied.
  static void holdPhases(VectorSlice<float> const& pha, LorvekVector<float>& prevPha, LorvekVector<float>& prevPhaDiff);
  // The frame's amplitudes, phases and frequencies rebuilt from its (shifted) complex spectrum.
  void reconstructAPF(DataFrameAna* ana, LorvekVector<float>& prevPha, LorvekVector<float>& prevPhaDiff,
                      bool updateFreq, bool vectorised);
  // One sinusoid per peak: frequency, amplitude, phase, slope, and the sinusoidal and residual
  // spectra. Peaks flagged in `exclude` are not estimated.
  void extractSinusoidalParameters(DataFrameAna* ana, PeakSLInfo2<float> const* psl,
                                   LorvekVector<unsigned char> const& exclude);
  // Keeps an estimated frequency inside peak i's region, or re-derives frequency and phase
  // from the bins; true when the estimate is usable.
  bool fixSinParFreq(DataFrameAna const* ana, bool estimated, int i, double& freq, double& phase, double& slope);
  // Replaces weak harmonics below the cut-off by copies of strong neighbours, scaled to the
  // target envelope envAmp (linear amplitude per bin).
  void replacePeaks(DataFrameAna* ana, bool prewarp, LorvekVector<float> const& envAmp,
                    LorvekVector<float> const& envPha, int, bool, bool, bool);
  // The time within +-maxTime (seconds) at which the partials' phases agree best.
  double getPulsRefTime(LorvekVector<float> const& phases, LorvekVector<float> const& freqs,
                        LorvekVector<float> const& weights, double maxTime, int startInd);

  Globals* mGlobals;  // not owned; its real-time record feeds the parameter handlers
  int mInputIndex;    // 0 main input, 1 second input of cross-synthesis
  int mFftSize = 0;
  double mSampleRate = 0.0;
  double mInvSampleRate = 0.0;
  float mBinWidth = 0.0f;  // Hz per bin
  bool mForceRelax = false;  // "-td_forcerelax"
  bool mPeakMode = false;    // transient remix on ("-P1", "-P2")
  ParameterHandler<false> mAmpFacParam;  // transient amplitude factor ("-td_ampfac"), always active
  float mRestartAmpFac = 1.0f;           // the current restart frame's factor
  ParameterHandler<false> mRelaxParam;   // relaxation time ("-td_relax"); a negative constant is off
  float mRelaxTime = -1.0f;              // negative: no relaxation
  ParameterHandler<false> mRelaxToParam;  // relaxation target ("-td_relaxto"), read only with relaxation
  float mRelaxTo = 1.0f;
  LorvekVector<float> mRelaxFactor;  // per bin, N/2+1 in peak mode with relaxation
  LorvekVector<float> mRelaxGain;    // per bin, N/2+1 in peak mode with relaxation
  LorvekVector<cplx<float>> mPeakCplx;   // one peak template's spectrum
  LorvekVector<cplx<float>> mPeakCplx2;  // work spectra of peak shifting
  LorvekVector<cplx<float>> mPeakCplx3;
  LorvekVector<float> mWorkBuf;         // N+2: shared real work buffer
  LorvekVector<float> mPartialWeights;  // the partials' weights (replacement)
  LorvekVector<float> mPartialFreqs;    // the partials' frequencies in Hz (replacement)
  LorvekVector<int> mPeakBins;          // candidate peak bins of one harmonic band
  LorvekVector<cplx<float>> mShiftedCplx;   // spectrum built by peak shifting
  LorvekVector<cplx<float>> mShiftedCplx2;  // its companion, copied into the frame
  LorvekVector<BoolEl> mBinMask;            // per-bin mask of the peak operations
  bool mFirstFrame = true;                  // no frame shifted since construction or reset
  LorvekVector<lorvek::Range<int>> mPeakRanges;    // per partial: its peak's bins, or (0, -1)
  LorvekVector<lorvek::Range<int>> mTargetRanges;  // per partial: the bins its replacement took
  LorvekVector<float> mPartialAmp;  // per partial: its band's strongest magnitude
  LorvekVector<int> mPartialMaxBin;  // per partial: its band's strongest bin, -1 for none
  LorvekVector<int> mPartialPeak;    // per partial: its peak bin, -1 for none
  LorvekVector<int> mPartialSource;  // per partial: the partial whose peak replaces it, -1 for none
  LorvekVector<float> mLastPha;      // per bin: the previous frame's phases
  LorvekVector<float> mPartialPha;   // N: per partial, its phase in the last frame
  LorvekVector<unsigned char> mPartialState;  // N: 0 absent, 63 measured, 192 replaced
  LorvekVector<float> mRepPartials;  // "-vu_repset" partial numbers
  float mPeakReplaceLimit = 10.0f;   // linear gain of "-vu_rep"
  LorvekVector<float> mPulsWork;     // N: predicted phases of the pulse-time search
  LorvekVector<float> mWorkBuf4;     // N: work buffer
  LorvekVector<float> mPulsWork2;    // N: the pulse-time search's dispersion values
  void reservePeakBuffers(int fftSize);  // the frame operations' further lists, from setSize
};

QLN_END_NAMESPACE
