// The synthesis module of one channel: turns analysed frames into grains, overlap-adds them
// into time-mapped output blocks, and estimates the shape-invariant delay of each frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "libfft/SWindow.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "lorvek/lorvek_random.h"
#include "qln/core/CoveredRange.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/foundations/QLNQueue.h"
#include "qln/modules/frames/piecewise_mean.h"
#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/module/Module.h"
#include "qln/modules/synthese/SegInfo.h"
#include "qln/modules/synthese/coherence_gain.h"
#include "qln/modules/synthese/window_loss_gain.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna;
class EnvelopeProcessor;
class PeakProcessor;
class Module_Synthese;
struct fft_list_s;

// The shape-invariant delay of the current frame.
struct ShapeDelayInfo {
  double delay = 0.0;  // samples; the nominal delay when no pulse was found
  double delay2 = 0.0;
  double weight2 = 0.0;  // 0 .. 0.5, meaningful with twoPeaks
  bool noEstimate = false;
  bool valid = false;  // filled for the current step
  bool found = false;
  bool twoPeaks = false;
};

// Index of the window of the module's parameter set whose length is nearest len.
int getWindowIndex(Module_Synthese* synth, int len);

class Module_Synthese : public Module, public RangeCover {
 public:
  static constexpr int kType = 0x400;
  // Most factor runs one output block carries.
  static constexpr int QLN_ORI_TO_VSEC_CAPACITY = 3;

  Module_Synthese(Globals* globals, int channel);
  ~Module_Synthese() override;
  // The module of `channel`, named; out of memory is OutOfMemory "new_synthetiseur".
  static Module_Synthese* make(Globals* globals, int channel);

  // One step: the first call places the first grain; later calls insert the new frame and
  // write the block of output that the queued segments complete.
  int32_t run(bool newInput) override;

  // Takes the analysed frame mInFrame in: its segment records and its grain (ISZERO), or,
  // for a shape-invariant frame's first call, only its delay (ISSYNC).
  int insert(bool zeroFrame, bool newFrame);
  // Transforms the frame in place when the transposition is done at synthesis.
  void sfpProcessPeaks(DataFrameAna* frame);
  // The frame's spectrum referred to its window centre (once; reference 0 is an error).
  void toSynthesisReference(DataFrameAna* frame);
  // The phase re-mapping the frame asks for: prepared from it, or applied to the per-bin
  // phase state of the module.
  void reMapPhaseState(DataFrameAna* frame);
  // Decodes `frame` into `grain` at start `pos`, the running phases advanced by `hop`;
  // `phaseOnly` keeps the amplitude/phase form for the inter-channel decoding.
  void decodeGrain(SynthFrame* grain, DataFrame* frame, long long pos, bool phaseOnly, bool synthesize, double hop);
  // The shape-invariant preparation of mInFrame for a grain of window `windowIndex`: the
  // delay record (the master channel's for this frame, or estimated near `delay`), the
  // transient bins moved by it, the running phases and the shape phases of each delay
  // candidate; returns the delay, the hop the grain's decoding advances by.
  double prepareShapeInvariant(int windowIndex, double delay, bool transientFrame, long long pos, double dilation,
                               double transpRatio);
  // Moves each phase of a towards b's at the same index by `weight` of their wrapped
  // difference, then wraps it (halves away from zero).
  void interpolPhaseVectors(VectorRange<float>& a, VectorRange<float> const& b, double weight);

  // Sizes the module to the analysed frame `in`: FFT size, sample rate, output frame,
  // accumulators, work vectors, FFT plans and the tables shared by the instance.
  DataFrame* connect(DataFrame* in) override;
  void print() override;
  // Back to the state of a freshly connected module, for a new sound.
  void reset() override;
  // Grows the pools for the densest synthesis of `range`, from any thread (see RangeCover).
  void cover(CoveredRange const& range) override;
  bool stopsShort(CoveredRange const& range) const override;

  // Doubles the frequency resolution of the complex spectrum X (N bins) into Y (2N bins):
  // bin k lands at Y[2k], the half bins are filtered with the kernel b along frequency,
  // with conjugate symmetry below bin 0 and zeros above; bins 0..nMax are scaled by g.
  // X and Y may be the same container. Requires N >= L + 3 and nMax <= N - 1.
  template <class VIn, class VOut>
  void freqInterpol2(LorvekVector<float> const& b, float g, VIn const& X, VOut& Y, int nMax);

  // The instance's voiced/unvoiced compensation tables for the synthesis window `window`
  // and transforms of fftSize: the curves of the overlaps 2 .. 32 from their coefficient
  // blocks, and the window ratio of every power of two up to fftSize.
  void initVUFCompensation(char const* window, int fftSize);
  // Builds the tables on the first need of any channel; they are complete on return.
  void ensureVufCompensation(char const* window);
  // mVufCompCurve from the instance's tables for the grain overlap Q.
  void selectVufCompCurve(float Q);

  // Fills column c of the instance's voiced/unvoiced compensation table with the polynomial
  // in column c of C, evaluated on the axis k * step (k = 0 .. mNumAlphaSteps) normalised
  // by mu.
  void initVUFCompensationFromPoly(int c, LorvekMatrix<double> const& C, LorvekVector<double> const& mu);

  // Half-bin interpolation kernel for n-point spectra of signals centred on time zero: 2f
  // taps of the periodic sinc at offsets (i - f + 1/2) bins under a Kaiser taper designed
  // for `attenuation` dB and `transitionWidth`; kernelNorm is the taper's centre value.
  void create_freq_interpolator_kernel(int n, int windowLength, LorvekVector<float>& kernel, float& kernelNorm,
                                       float attenuation, float transitionWidth);
  // The real zero-phase spectrum of `window` at FFT size n, sampled at whole-bin offsets -c..c
  // and scaled by 1/n, where c is the half-width of its main lobe and the side lobes above
  // -60 dB (at most n/4).
  void create_freq_interpolator_kernel(int n, LorvekVector<float> const& window, LorvekVector<float>& kernel);
  // The same taken from a 2n-point transform, with `halfBinKernel` sampled at the half-bin
  // offsets between them (even length), both on the scale of the three-argument kernel.
  void create_freq_interpolator_kernel(int n, LorvekVector<float> const& window, LorvekVector<float>& kernel,
                                       LorvekVector<float>& halfBinKernel);
  // Y (given X's length) becomes X convolved along frequency with the odd-length kernel b up
  // to bin min(lastBin, size - 1), with conjugate symmetry below bin 0 and zeros above it;
  // higher bins become 0. X and Y may be the same container. Requires size >= K + 3.
  void freqInterpol1(LorvekVector<float> const& b, LorvekVector<cplx<float>> const& X, LorvekVector<cplx<float>>& Y,
                     int lastBin);
  // Per window of the parameter set: the kernel and the plain and interpolated window
  // autocorrelations at mShapeInv-fold lag resolution with their bounded reciprocals.
  void create_norm_vector();

  // Estimates the delay that aligns the current frame's pulse with the previous frame's,
  // near the nominal `delay`; fills mShapeDelayInfo and returns its `found`.
  bool getShapeInvDelay(int windowIndex, double delay, bool singlePeak, long long, double, double transpRatio,
                        bool estimate);

  // The inter-channel phase locking of the newest grains of all channels, then their
  // conversion to windowed time signals; run by the last channel's module.
  void newsyncMCPhaseDecode();
  // The dependants deferred for the inter-channel pass take their master's final phase.
  void decodeIntraPSAfterInterPS(SynthFrame& frame);
  // The last grain's sinusoidal values take the synthesis phases, magnitudes kept; frame
  // insertion calls it regardless of the overlap method.
  void updateLastSinPhase(bool fromInsertion = false);

  // Highest bin of the frame's sinusoidal part (0 or below: none).
  int getLastSinBin(DataFrame const* frame, bool noBound);
  bool interChannelSyncApplies(DataFrame const* frame) const;
  // The sinusoidal values moved to their output bins, with the linear phase of a centred
  // window of winLen samples removed unless refPos is 1; cached per frame.
  LorvekVectorDC<cplx<float>> const& mappedSinCplx(LorvekVectorDC<int> const& binMap,
                                                   LorvekVectorDC<cplx<float>> const& values, int winLen,
                                                   int lastBin, double time, int refPos);

  // Output half of a step, in this order: the number of output samples d the front
  // segments complete (-1 when none; `limit` bounds them once the input has ended), the
  // overlap-add of d samples, the output frame resized to d and normalised, and its header
  // from the merged segments, which are then popped as the block start advances by d.
  int blockLength(double limit);
  void overlapAdd(int d);
  void normalise(int d);
  // Whether the blocks take mCoherence: not while randomised phases have a compensation of their own.
  bool countsCoherence() const { return !mRndForce && mShapeInv == 0; }
  void writeOutputHeader(int d);
  int mBlockSegs = 0;     // segments merged by the last blockLength
  int mBlockChanges = 0;  // factor changes among them

  // The process-wide one-time warning of a weak window overlap.
  static std::atomic<bool> weaksynmsg;

  DataFrame* mInFrame = nullptr;
  QLNQueue<SynthFrame*> mFrameQueue{true};
  LorvekVector<int> mICPSChannels;
  double mICPSFreq = -1.0;
  int mICPSNumBins = 0;
  bool mRndVufke = true;
  bool mRndForce = false;
  bool mForceOrigPhases = false;
  // Whether the per-bin conversions may take eight lanes a register (the same values as four):
  // asked once, in the thread that makes the module.
  bool mWideSimd = false;
  bool mPulseAvx = false;  // whether the shape pulse's recurrences may take AVX, asked likewise
  bool mAvx = false;       // whether the plain lane loops (phase wraps, overlap-add) may take AVX, likewise
  bool mSynTrans = false;
  int mSynSub = 0;
  int mMaxSegsPerBlock = 20;
  QLNQueue<SegInfo*> mSegQueue{true};
  ShapeDelayInfo mShapeDelayInfo;
  bool mShapeDelayPending = false;
  int mTransMode = 0;  // 0 resampling, 1 automatic, 2 spectral domain
  std::unique_ptr<EnvelopeProcessor> mEnvProc;  // with "-syntr"
  std::unique_ptr<PeakProcessor> mPeakProc;     // with "-syntr"
  LorvekVector<float> mApfPhases;
  LorvekVector<float> mApfPhaseIncr;
  ParameterHandler<false> mSinMix;
  ParameterHandler<false> mNoiMix;
  bool mMixBelowVuf = false;
  float mMixBelowNf0 = 0.0f;
  bool mUseResidual = false;
  int mPeakSlNumSlopes = 0;
  double mPeakSlMaxSlope = 0.0;
  int mPeakSlZeroPad = 1;
  LorvekVector<float> mOlaSum;
  LorvekVector<float> mWinSum;
  LorvekVector<LorvekVector<float>> mSqWindows;
  // The grains' summed squares and their windows' summed fourth powers, for mCoherence, which
  // the randomised-phase compensation replaces when it runs; whether a grain of the block is
  // compressed in time: below stretch 1 more grains overlap than at stretch 1, and the first
  // and last of them share little or no input; whether one comes from a frame whose transient
  // bins were reset: the hit's noise then sets the block's power ratio, and a gain read from it
  // would raise the notes held under the hit by up to 0.7 dB, so the gain is not counted there.
  LorvekVector<float> mPowSum;
  LorvekVector<float> mQuadSum;
  LorvekVector<LorvekVector<float>> mQuadWindows;
  CoherenceGain mCoherence;
  // Given to the grains' amplitudes as their phases are converted, under the same condition.
  WindowLossGain mWindowLoss;
  double mLastAttackTime = -4611686018427387904.0;  // input time of the last attack frame, s
  bool mBlockCompressed = false;
  bool mBlockTransient = false;
  long long mOutStart = 0;
  double mOutTime = 0.0;
  double mLastCentre = -4611686018427387904.0;  // -2^62
  double mLastInTime = 0.0;
  double mLastMarker = -4611686018427387904.0;
  bool mFirstRun = true;
  bool mInUnlocked = false;
  int mStartPos = 0;
  int mSynFromStart = 1;
  LorvekVector<float> mPhases;
  LorvekVector<float> mShapePhases;
  LorvekVectorDC<int> mPhaseReMap;
  LorvekVector<float> mPrevPhases;
  LorvekVector<float> mTmpPhases;
  LorvekVector<float> mOutPhases;
  int mFFTSize = 0;
  double mSampleRate = 0.0;
  double mBinWidth = 0.0;
  float mRndStartVal = 0.3f;
  float mRndMaxFreq = 22000.0f;
  float mRndSin = 0.0f;
  float mRndVoi = 0.0f;
  LorvekVector<float> mWork0, mWork1, mWork2, mWork3, mWork5, mWork6, mWork7, mWork8, mWork9, mWork10,
      mWork11, mWork12, mWork13, mWork14, mWork15;
  LorvekVector<int> mWork4;  // sort order of the delay estimation
  LorvekVector<cplx<float>> mFilterState;  // frequency-interpolation filter state
  LorvekVector<cplx<float>> mMapSpec;      // bin-mapping spectrum; discarded filter priming outputs
  LorvekVector<float> mFreqInterpKernelNorms;
  LorvekVector<LorvekVector<float>> mFreqInterpKernels;
  LorvekVector<float> mShapePrevAmps;
  LorvekVector<float> mShapeCurAmps;
  LorvekVector<cplx<float>> mLastSinCplx;
  int mLastSinBin = 0;
  LorvekVector<cplx<float>> mCplxWork0, mCplxWork1;
  SynthFrame mShapeFrame;
  fft_list_s* mFftList = nullptr;  // the grains' inverse-transform plan, made at connection
  // The shape-invariant delay search's inverse-transform plans (its sizes S N and 2 S N), made
  // at connection: a cache holds one size.
  fft_list_s* mShapeFftLists[2] = {nullptr, nullptr};
  double mWinCorrLagFraction = 0.3;
  int mShapeInv = 0;
  ParameterHandler<false> mShapeRand;
  int mShapeOverlapMethod = 2;
  double mGrainHop = 0.0;
  LorvekVector<LorvekVector<float>> mWinAutoCorrInv, mWinAutoCorr, mWinAutoCorrInterpInv, mWinAutoCorrInterp;
  LorvekVector<unsigned char> mRndMask;
  LorvekVector<float> mVufCompCurve;
  float mVufCompOverlap = -1.0f;
  int mNumAlphaSteps = 100;  // compensation axis length N_c
  float mAlphaStep = 0.01f;  // compensation axis step
  bool mInputEnded = false;
  bool mRamp = false;
  float mRampStep = 0.0f, mRampPos = 0.0f;
  float mShapeInterpCorrTh = 0.9f;
  float mShapeAmpSumTh = 0.999f;
  LorvekVector<float> mShapePhases2;
  LorvekVector<float> mShapeFramePhases;
  SWindow mVufWindow;
  LorvekMatrix<double> mVufCompCoeffs;
  LorvekVector<double> mVufCompNorm;
  lorvek::random::rand48 mRand{78606};
  lorvek::random::uniform_01<lorvek::random::rand48> mUniform{mRand};
  LorvekVectorDC<cplx<float>> mMappedSinCplx;
  double mMappedSinTime = 0.0;
  int mMappedSinIdx = 0;
  float mMappedSinRe = 0.0f, mMappedSinIm = 0.0f;

 private:
  [[noreturn]] void throwNotAnalysisFrame(char const* where, DataFrame const* frame) const;
  SegInfo* queueSegment(double begin, double end, double factor, FrameHeaderBase const& head);
  SynthFrame* queueGrain(int winSize, int winLength);
  // Fills the empty pools of segment records and grains with what a stream of frames of
  // the set-up's own settings keeps alive at once, their headers reserved for copies of
  // `like`, so that the warm-up allocates nothing.
  void fillPools(FrameHeaderBase const& like);
  struct PoolSizes {
    int grains = 0, records = 0;
  };
  PoolSizes poolSizesFor(CoveredRange const& range) const;
  // The smallest ratio of output to source time the pools are made for in `range`, and the one
  // `range` asks for, which the grains' budget may not reach.
  double densestSynthesisRate(CoveredRange const& range) const;
  double wantedSynthesisRate(CoveredRange const& range) const;
  std::unique_ptr<SegInfo> makePoolRecord() const;
  std::unique_ptr<SynthFrame> makePoolGrain();
  // The Max layer's smallest stretch and largest downward transposition; the pools always
  // cover stretch kAlwaysCoveredStretch, and their grains' spectra never grow beyond
  // kPoolSpectrumFloats per channel.
  static constexpr double kDensestStretch = 0.01;
  static constexpr double kAlwaysCoveredStretch = 0.5;
  static constexpr double kPoolSpectrumFloats = 1 << 24;
  static constexpr double kDensestCoveredCents = 4800.0;
  FrameHeaderBase mPoolLike;  // what the pools' headers are reserved like
  // How many the set-up and the growths made: 0 grains before the connection.
  std::atomic<int> mGrainsMade{0};
  std::atomic<int> mRecordsMade{0};
  // The records of the inserted frame: single, subdivided ("-synsub") or one per interval.
  void makeSegments(FrameHeaderBase const& head, double dilation, double resampling, double dist, int M);
  int shapeDelayStep(DataFrame* in, int M, double step, double hop, bool transientFrame, double dilation,
                     double transpRatio);
  // The delay record, stamped with the frame's input time, for the other channels.
  void publishShapeDelay(double inTime);
  // The decoding of an inserted frame: for one delay candidate, or for two, whose phases
  // are mixed before the phase locking and the conversion.
  void decodeInserted(SynthFrame* grain, DataFrame* frame, long long pos, bool synthesize, double hop);
  // Copies the master channel's delay record when it was estimated for the frame of
  // `inTime`; false for none or a stale one.
  bool takeSharedShapeDelay(double inTime);
  // The first step: the first grain, with silent pre-roll grains when the frame starts late.
  int32_t firstRun(bool newInput);

  // Window lengths and sample vectors of the module's parameter set.
  int windowCount() const;
  LorvekVectorDC<float> const& windowSamples(int w) const;
  int synthWindowLength() const;
  bool useSimd() const;
  // The autocorrelation in `ac` normalised to 1 at lag 0, its bounded reciprocal in `inv`
  // (zero from lag iHi on), then `ac` cut to zero from lag iLo on.
  static void normaliseAutoCorr(LorvekVector<float>& ac, LorvekVector<float>& inv, int iLo, int iHi);
};

QLN_END_NAMESPACE
