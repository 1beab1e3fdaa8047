// One engine instance: every parameter record, the breakpoint functions, the per-input
// window ladders and peak-shape models, the patches and the tables modules share.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libfft/SWindow.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "lorvek/lorvek_multi_array.h"
#include "qln/core/APTransfer.h"
#include "qln/core/P_handle.h"
#include "qln/core/Parametres.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/ParametresCanal.h"
#include "qln/core/ParametresFiltre.h"
#include "qln/core/ParametresOcanalSon.h"
#include "qln/foundations/BreakPointDesc.h"
#include "qln/foundations/MBPF.h"
#include "qln/modules/envelope/EnvScalingBase.h"
#include "qln/modules/peaks/PeakSLInfo2.h"

QLN_BEGIN_NAMESPACE

class Fft;
class Module_Resampler;
class Module;
class Module_Patch;
class Module_Synthese;
class RangeCover;

// The parser's switches.
struct GlobalsFlags {
  int32_t mSynthesis = 0;        // "-Z": synthesise a sound output
  int32_t mGainModelGiven = 0;   // every "-g"
  int32_t mReservedWordA = 0;
  int32_t mVerbose = 0;          // "-v"
  int32_t mMixerFileGiven = 0;   // "-G" with a coefficient file
  int32_t mGainFileGiven = 0;    // "-g" with the model's argument or file
  int32_t mFlagInput2 = 0;       // a second input is given ("-i", "-s")
  int32_t mReservedWordB = 0;
  int32_t mReservedWordC = 3;
  int32_t mInputDataKind = 0;    // 0 sound, 1 and 2 spectral frames, 3 analysis data
  bool mFlagTrans = false;       // a transposition flag was given
  bool mResampleGiven = false;   // "-H"
  bool mEnvTranspGiven = false;  // "-transke", "-transenv"
  bool mReservedSwitch = false;
  float mMaxFreqDevFac_In_filterFreqLim = 1.0f;  // "-filterFreqLimFac"
  bool mIsData = false;          // input 0 carries analysis data ("-isdata" S)
  bool mIsData2 = false;         // input 1 ("-isdata" s)
  int32_t mReservedWordD = 0;
};

// Delay record published by the shape-master channel for the others.
struct ShapeDelayShared {
  uint64_t mWords[3] = {0, 0, 0};
  bool mSwitches[5] = {false, false, false, false, false};
  double mInTime = -1.0;  // input time of the frame the record was estimated for
};

class Globals : public P_handle {
 public:
  Globals();
  ~Globals() override;

  // Builds the window ladder of `input` once, for the rate of its first caller: sizes from
  // the input's window-size function, geometric steps, all of the parity of the largest.
  // Several threads may call it at once; the ladder is complete when mWindowsReady is seen.
  void initWindows(int input, double sampleRate);
  // Index of the entry of the input's window sizes nearest to `size` (the first of equals).
  int getWindowIndex(int input, int size) const;
  // The window of that entry; an empty ladder fails as getWindowIndex does.
  SWindow const& nearestWindow(int input, int size) const;
  // The largest delay in input frames for a transposition in cents and a stretch factor.
  int getMaxDelay(double transposition, double stretch, bool startup) const;
  // Start-up oversampling from now on, for each pair whose start-up value is set and differs;
  // an instance of several thread parts cannot use it (InternalError).
  void useStartOS();
  // Back to the fed-from-start state: input rings zeroed, every module and thread part
  // rewound; the instance keeps its chain.
  void reset();

  MBPF mMbpfA[2] = {MBPF(true, true), MBPF(true, true)};
  MBPF mMbpfB[2];
  MBPF mVufBpf[2];  // voiced/unvoiced cut-off per channel, filled by the input channel

  int32_t mReservedInt = 0;
  uint64_t mReservedWords[6] = {0, 0, 0, 0, 0, 0};

  Parametres mParams;
  GlobalsFlags flag;
  ParametresCanal mCanal[2] = {ParametresCanal(0), ParametresCanal(1)};

  // Analysis-data output. Texts are copies of the argument words; empty: not given.
  bool mDataOutRequested = false;
  std::string mDataOutFile;
  bool mDataOutAscii = false;
  int32_t mDataOutFormat = 0;    // 0 none, 1 complex ... 10 glottal parameters
  std::string mGabaritText;      // column template
  int32_t mOutItemCount = 0;     // items per data frame
  std::string mAvSegText;        // "-avseg"
  bool mGabaritFromMode = false;
  int32_t mGabaritMode = 8;      // 0 to 7; 8: none (whole frame)
  bool mDataOutTyped = false;
  char mDataOutPrecision = 'f';
  int32_t mDataOutSmallK = 0;    // "-Ok"
  int32_t mDataOutCapitalK = -1; // "-OK"
  int32_t mDataOutMVariant = 0;
  int32_t mTransientOutMode = 0; // "-OT" 1, "-OTE" 5, "-OF" 2
  int32_t mTransientOutSign = 1;
  bool mDataOutGci = false;
  bool mDataOutChannelSet = false;
  int32_t mDataOutChannel = 0;
  bool mDataOutEnv = false;
  bool mDataOutReservedSwitch = false;
  int32_t mF0OutVariant = 1;     // "-Of" digit 1 to 4
  bool mFullFrameOut = false;
  bool mFullFrameTrans = false;

  ParametresAnalyseur mAnalyse[2];
  std::vector<ParametresFiltre> mFilters[2];
  ParametresOcanalSon mOcanal[2];

  std::mutex mEnvCompMutex;  // state shared by the envelope processors of the instance
  EnvScalingBase mEqualLoudness;  // loudness weights per FFT size and the mean-level mode

  std::vector<APTransfer> mApTransfers[2];

  // Per input, under mWindowMutex of the input: the window ladder, its peak-shape models
  // and the window-dependent tables (mTransCompA, mTransCompB).
  std::mutex mWindowMutex[2];
  std::vector<SWindow> mWindows[2];      // one per rung of the ladder
  LorvekVector<int> mWindowSizes[2];     // the ladder in samples, ascending
  std::vector<std::unique_ptr<PeakSLInfo2<float>>> mPeakShapes[2];  // one per window, made on first use

  ShapeDelayShared mShapeDelayShared;

  double mOversamp = 8.0;  // window size over analysis step
  double mOversampStartup = -1.0;
  double mMinSyntOversamp = -1.0;
  double mMinSyntOversampStartup = -1.0;
  bool mAnaStartupOver = true;  // the start-up analysis oversampling no longer applies
  bool mSynStartupOver = true;
  std::deque<PartPatch>* mPartsRef = &mParts;
  double mSyntSkip = -1.0;
  // A frequency form is reassigned when the input step exceeds the window length over this.
  double mReassStepDiv = 2.0;
  int32_t mFCombineMode = 0;  // filters of input 0
  int32_t mfCombineMode = 0;  // filters of input 1
  float mAnaReservedValue = 0.0f;
  double mAnaExtraDelay[2] = {0.0, 0.0};  // the largest extra delay of the input's analyses
  LorvekVector<float> mAnaReservedVector;

  std::vector<Module_Patch*> mPatches;  // in creation order; destroyed by the patch cleanup
  std::vector<Module*> mInputShared[2];  // what mCanal[i].mInputVector points to
  Module_Patch* mCurrentPatch = nullptr;
  std::vector<Fft*> mChannelAnalyses[2];  // per channel, set by each FFT analysis as it runs
  std::vector<Module_Synthese*> mSynthModules;
  // The modules whose pools follow the covered range, registered as they are made or
  // connected (main thread, at set-up); read by whichever thread covers a range.
  std::vector<RangeCover*> mRangeCovers;
  // The resampler that designed its kernel tables last (main thread, at set-up): another
  // channel's resampler of the same design copies them into its own.
  Module_Resampler const* mResamplerDesign = nullptr;

  // Sound input channels: how many were constructed (their destruction sets it back to 0),
  // and the start sample that channel 0 of input 0 publishes (null while no such channel lives).
  int32_t mSoundInputCount = 0;
  int64_t const* mStartSample = nullptr;
  // Per input, for the channels' next step: the input is silent (frames of zeros), and a
  // frame position to jump to, requested until the interface has run a step.
  bool mInputSilent[2] = {false, false};
  bool mRepositionRequested[2] = {false, false};
  double mRepositionFramePos[2] = {0.0, 0.0};
  LorvekVectorDC<double> mUserData;  // the host's user data, carried by the next frames
  // Frames handed in by the host (spectral and analysis-frame input): a frame step in samples
  // that replaces theirs (negative: none), whether this instance's transformation controls
  // apply to them, and whether they keep the header they came with instead.
  double mFixedFrameStep = -1.0;
  bool mTransformFrames = false;
  bool mKeepFrameHeader = false;

  BreakPointDesc mBreakPoints;  // the time-varying parameters, indexed by BPTypeE
  std::string mAnaReservedText;
  std::string mCommandLine;     // the argument vector as one text

  LorvekVector<float> mTransCompA;  // overlap factors of the transient compensation
  LorvekVector<float> mTransCompB;  // its compensation values
  std::mutex mTransCompMutex;       // builds the table once for the instance (buildTransientCompensation)
  // Voiced/unvoiced compensation tables, built by the synthesis of channel 0 and read by all.
  LorvekMatrix<float> mVufCompTable{0, 1};  // column-major, one column per curve
  LorvekVector<float> mVufCompLengths;
  LorvekVector<float> mVufCompRatios;
  std::mutex mVufCompMutex;                // builds the tables once for the instance
  std::atomic<bool> mVufCompReady{false};  // set with release once they are built
  LorvekVector<float> mAnaSharedA;
  LorvekVector<float> mAnaSharedB;
  // Envelope-warp points set by the host, with their index ranges; deep copies, because
  // every frame carries its own copy (the frame header's mRtParamVectors has this type).
  lorvek::MultiArray<LorvekVectorDC<float>> mEnvWarpArrays;
  // Room made at construction for the warp lists the host pushes from its audio thread: the
  // envelope and filter-envelope lists of up to this many points each, far more than a host
  // list holds in practice. A longer list still works; it allocates once when it arrives.
  static constexpr int kEnvWarpArrays = 2;
  static constexpr int kEnvWarpMaxPoints = 1024;

  std::list<double> mAnaReservedListA;
  std::list<double> mAnaReservedListB;
  // Sinusoid classification thresholds, simulated from the windows of each analysed input
  // by its reference channel at connection and read by all its channels.
  struct SinClassThresholds {
    float mSinErrLevel = 0.0f;       // error level the NBD thresholds hold for
    float mSinNBDThresh = 0.0f;      // a peak of smaller normalised bandwidth is a sinusoid
    float mSinNBDFade = 0.0f;        // width of the fade zone below it
    float mNoiseRatioThresh = 0.0f;  // sinusoid share of pure-noise bands (their 10 % quantile)
  };
  SinClassThresholds mSinClassThresholds[2];
  bool mApTransferFlag[2] = {false, false};

  std::atomic<bool> mStopRequest{false};  // set by shut-down; read by every thread part
  std::atomic<bool> mWindowsReady[2] = {{false}, {false}};  // written last, with release

  bool mAnaTypeSet = false;   // "-A"
  bool mAnaTypeSet2 = false;  // "-a"
  bool mNoAnalysis = false;   // "-A-"
  bool mMixOn = false;        // "-G"
  bool mSampleRateSet = false;   // "-R"
  bool mSampleRateSet2 = false;  // "-r"
  bool mVufEstimation = false;   // the cut-off of a channel is estimated

  // Processor features found at construction; "-nvec" clears them. mSseSimple selects the
  // vector forms of the routines that have one.
  bool mSseSupport = false;
  bool mSse2Support = false;
  bool mSseSimple = false;
  bool mSse2Simple = false;
};

QLN_END_NAMESPACE
