// The sinusoidal peak processor of an analysis or synthesis: shifts, scales and replaces
// spectral peaks. Here: its buffers, their sizing, the transient remix settings, the
// per-stream state a reset clears, and least forms of its frame operations.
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
  PeakProcessor(Globals* globals, ParametresAnalyseur const& params, int channel, int inputIndex);
  PeakProcessor(PeakProcessor const&) = delete;
  PeakProcessor& operator=(PeakProcessor const&) = delete;

  // Sizes the buffers for frames of fftSize points at sampleRate Hz.
  void setSize(int fftSize, double sampleRate);
  // Clears the state carried from frame to frame; sizes are kept.
  void reset();

  // Frame operations of the synthesis-side transformation. Least forms until the peak
  // processing is built: each does what it must do without transforming (nothing, or the
  // missing extended header's error) and refuses the rest as not available.
  // Nothing without transient remix, on a zero frame or at the end of input.
  void prepareTransientRemix(DataFrameAna const* ana);
  // The frame's peaks moved by the transposition into mShiftedCplx (and mShiftedCplx2).
  void shiftPeaksAS(DataFrameAna* ana, PeakSLInfo2<float>* shape, float meanTransp, float lastTransp,
                    float noiseLevel, float sinLevel, bool useResidual, LorvekVector<BoolEl> const& transPeakBins);
  // The frame's peak parameters scaled for a transposition by resampling after synthesis.
  void scalePeaks(DataFrameAna* ana, int setIndex, bool sinLevelSet, float sinLevel, float noiseLevel,
                  bool useResidual, double mixLimitFreq, LorvekVector<float>& phases, LorvekVector<float>* phaseIncr);
  // The frame's amplitudes, phases and frequencies rebuilt from its complex spectrum.
  void reconstructAPF(DataFrameAna* ana, LorvekVector<float>& phases, LorvekVector<float>& phaseIncr, bool update,
                      bool useSimd);

  Globals* mGlobals;  // not owned
  int mInputIndex;
  int mFftSize = 0;
  double mSampleRate = 0.0;
  double mInvSampleRate = 0.0;
  float mBinWidth = 0.0f;
  bool mPeakMode = false;  // transient remix on ("-P1", "-P2")
  bool mRemixFlag = true;  // per-frame transient-remix flag, set again by reset
  LorvekVector<float> mRelaxFactor;  // per bin, N/2+1 with relaxation
  LorvekVector<float> mRelaxGain;
  LorvekVector<float> mLastPha;  // per bin: the previous frame's phases
  LorvekVector<cplx<float>> mShiftedCplx;   // spectrum built by peak shifting
  LorvekVector<cplx<float>> mShiftedCplx2;  // its companion, copied into the frame
  bool mFirstFrame = true;
  float mPeakReplaceLimit = 10.0f;        // gain limit of the peak replacement ("-vu_rep")
  ParameterHandler<false> mAmpFacParam;   // transient remix: amplitude factor ("-td_ampfac")
  ParameterHandler<false> mRelaxParam;    // relaxation ("-td_relax")
  ParameterHandler<false> mRelaxToParam;  // relaxation target ("-td_relaxto")
};

QLN_END_NAMESPACE
