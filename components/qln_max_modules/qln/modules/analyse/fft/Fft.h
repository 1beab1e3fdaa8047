// The FFT analysis method, base of the true-envelope and f0 analyses: turns the front
// module's spectra into analysis frames through a look-ahead frame store whose per-frame
// stages each keep their own position.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lorvek/lorvek_dap.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "lorvek/lorvek_pole_stab.h"
#include "lorvek/lorvek_random.h"
#include "lorvek/lorvek_true_env.h"
#include "qln/core/CoveredRange.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/foundations/QLNQueue.h"
#include "qln/modules/analyse/fft/attack_removal.h"
#include "qln/modules/analyse/fft/held_partial_track.h"
#include "qln/modules/analyse/fft/master_candidates.h"
#include "qln/modules/analyse/glott/EstimHarmonicsData.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/module/AnalysisMethod.h"

QLN_BEGIN_NAMESPACE

class EnvelopeProcessor;
class FftFrame;
class Globals;
class Module_Analyseur;
class Module_Resampler;
class PeakProcessor;
template <class T>
class PeakSLInfo2;
class SWindow;
struct LockedSpan;
struct PhaseSyncLimits;
struct fft_list_s;

using TrueEnvData = lorvek::sig_proc::TrueEnvData<float>;

// The catalogue text of the spectrum form of a data code (its 0x1f00 bits).
char const* getCodeName(int code);

class Fft : public AnalysisMethod, public RangeCover {
 public:
  using FrameStore = QLNQueue<AnaFrame*>;
  using StorePos = FrameStore::iterator;

  // The store positions, one per stage (two for the transient carry-over).
  enum PositionE {
    eClassSin, eClassTrans, eTransDet, eTransDetDone, eMoveTrans, eMoveTransDone, ePhaseSync, ePhaseSyncDone,
    eVuf, eModEnvEstim, eModEnvApply, eRdSegmentStart, ePeakProc, eOutput, kPositions
  };

  struct AmpPSInfo {
    LorvekVector<float> mAmp;
  };

  using BandList = LorvekVector<lorvek::Range<int>>;

  // The band history of transient detection and the work vectors of one frame's decision.
  struct TdState {
    enum { eActSum, eActNorm, ePastSum, ePastNorm, eActLower, ePastUpper };
    QLNQueue<int> mdHistOrderedColIndices;  // columns oldest first; ~c: column c holds no frame
    LorvekVectorDC<double> mHistory;        // the time of each column
    LorvekMatrix<float> mHistoryMatrix;     // bands x columns: flagged bins per main lobe
    LorvekMatrix<float> mBandMatrix;        // bands x 1: the same with every bin flagged
    LorvekVector<float> mBandVectors[6];
    LorvekVector<int> mTDUnitCounts;
    LorvekVector<int> mActiveBands;
  };

  Fft(Module_Analyseur* shell, int channel);
  ~Fft() override;

  void init(ParametresAnalyseur* params) override;
  int32_t run_analysis(DataFrame* in, DataFrame* out) override;
  // Reads the beat list, then connects.
  void fct_connect(Module_Analyseur* shell, DataFrame* in) override;
  // The connection itself: sizes, output frame, look-ahead, shared tables, requests.
  void connectStream(Module_Analyseur* shell, DataFrame* in);
  void fct_print(Module_Analyseur* shell) override;
  void reset() override;

  // Predicates on the settings.
  bool needCplxWithTrend() const;
  bool needSinClassification() const;
  bool needPeakShapeModels() const;
  bool needTimeReassignment() const;
  bool envDoClassSinusoids(EnvelopeProcessor const* ep) const;
  bool envNeedSinPeakModels(EnvelopeProcessor const* ep) const;
  bool needEnvelopeProcessorWithoutTransposition(EnvelopeProcessor const* ep) const;

  // Sets the signal copy in the input's request word (and drops the conditional copy).
  void requireEnvelope();
  void reserveTemp(int n);
  // The window's constants and the transient history's room, at connection.
  void initWindowDependencies();
  // The transient history emptied, its room kept: what a reset starts over from.
  void clearTransientHistory();
  double estimateAVTransTimeNW() const;

  // Frame preparation and its helpers.
  int InitProcessing(FftFrame* in, AnaFrame* frame);
  void adjustMinPos(AnaFrame* frame) const;
  void prepareEnvelopeWarp(DataFrame const* in, AnaFrame* frame);
  void fixFrameIteratorsFromEnd();
  void printTEnvInfo(Module_Analyseur* shell);
  // The frame's cepstral order of the true envelope: the constant, or the order parameter's
  // value at the frame (an order, or a maximal f0 in Hz).
  int getTEnvOrder(AnaFrame const& frame) const;

  // The per-frame stages. Each works from its position up to its limit and returns the oldest
  // position it still needs.
  StorePos afpClassifySinusoids();
  StorePos afpClassifyTransPeaks();
  StorePos afpTransdetect(bool multiChannel);
  StorePos afpMoveCurrFrameTransDet();
  StorePos afpPhaseSync();
  // Whether this channel's phases are tied to other channels' below the inter-channel limit.
  bool phaseCoupled() const {
    return mIcpsBins > 0 && std::find(mIcpsChannels.begin(), mIcpsChannels.end(), mChannel) != mIcpsChannels.end();
  }
  // The kernels of the phase synchronisation and their helpers; see Fft_phasesync*.cpp.
  void phase_sync_no_transients(AnaFrame* frame, LorvekVector<float> const& dev);
  void phase_sync_with_transients(AnaFrame* frame, bool attack, float ampfac, float relax, float relaxto,
                                  LorvekVector<float> const& dev);
  void phase_sync_dl(AnaFrame* frame, bool inTransient, bool attack, float ampfac, float relax, float relaxto,
                     float g);
  void completeMinMaxPos(AnaFrame* frame);
  void preparePhaseSync();
  PhaseSyncLimits phaseSyncLimits(AnaFrame const& frame) const;
  // Frees the region history's slots older than half a window; an attack takes the oldest
  // slot, whose number it returns.
  int ageRegionHistory(AnaFrame const& frame, bool attack);
  // The analysis window of frames of `F`'s window size; null when the set has none of that size.
  float const* analysisWindow(AnaFrame const& F) const;
  LockedSpan lockRegion(AnaFrame& frame, PhaseSyncLimits const& limits, int master, int pos, int off, bool geometric);
  // The held-partial track of the region [pos, off] locked to `master`.
  void followHeldPartial(AnaFrame& frame, int master, int pos, int off);
  // The multi-channel step, run by the input's last channel for all: returns this channel's
  // oldest phase-synchronisation position still needed, and its transient stages' end in
  // stageEnd.
  StorePos afpSyncAllChannels(StorePos& stageEnd);
  // One peak of one channel.
  struct PeakId {
    int channel;
    int bin;
  };
  // The inter-channel codes and shape master of the time step at the channels' inter-channel
  // positions (mChannelSlots holds the input's channels).
  void syncInterChannelStep(std::vector<Fft*> const& channels);
  // The pair walk of the peaks of list positions p and v; fixedMaster: the list position of
  // the shape master, or -1 when the louder peak is master.
  void matchStereoPeaks(int p, int v, int fixedMaster);
  // Locks the slave's bins of range to the master channel.
  void syncPhaseStereoPeaks(lorvek::Range<int> const& range, PeakId const& master, PeakId const& slave,
                            int slaveStart, int slaveEnd);
  // Whether the pair may take over slave bins another master holds.
  bool replaceICPSMasterPeak(lorvek::Range<int> const& range, PeakId const& master, AnaFrame const& masterFrame,
                             PeakId const& slave, AnaFrame& slaveFrame, int slaveStart, int slaveEnd) const;
  AnaFrame& icpsFrame(int channel) const;  // the channel's frame at its inter-channel position
  StorePos afpFinalizeVUF();
  StorePos afpModifyEnv();
  StorePos afpProcessPeaks();
  // The peak-shape model of the input's window nearest the frame's (null when none is made).
  PeakSLInfo2<float> const* peakShapeFor(DataFrameAna const* frame) const;
  void reserveReassignment(AnaFrame& frame) const;
  // The envelope stage's share of the peak processing: applies the frame's envelope change
  // with the remix levels at its time (previous: the frame before it in the store).
  void applyEnvelope(AnaFrame* frame, AnaFrame const* previous, float sinLevel, float noiseLevel);
  // The envelope stage's steps (envelope_stage.cpp).
  bool glottalProcessing() const;
  bool voicedForKeepUV(AnaFrame const* frame) const;
  // "-keepUV" with the voicing analysis: the envelope stage may rewrite any frame's time map.
  bool keepsUnvoicedRegions() const { return mVufOn && (mKeepUVA || mKeepUVB); }
  // "-keepUV": false while the frames half a window ahead are missing.
  bool modifyDilationAndTranspositionParameters(AnaFrame* frame, bool endSeen, double lastSegEnd, StorePos& out);
  // Ends the pending Rd run: its decoded Rd into the frames that queued a record, no others.
  void viterbiSmoothRd();
  // The frame's Rd from its spectrum (voiced frames; negative: no estimate). True when the
  // frame queued a record for the Viterbi smoothing, whose run then includes it (opened at
  // `at`).
  bool estimateRd(AnaFrame* f, StorePos at);
  // The glottal source model of a frame and its removal from the envelope.
  void separateGlottalSource(AnaFrame* frame);
  // phase = the minimum phase of the log-amplitude envelope (N/2 + 1 bins).
  void minimumPhaseOfEnvelope(LorvekVectorDC<float> const& logAmp, LorvekVectorDC<float>& phase);
  void estimateGlottalClosure(AnaFrame* frame);

  // Spectral envelope estimation (calc_envelope.cpp): amp holds the windowed signal (LPC) or
  // the amplitude spectrum and becomes the natural-log envelope over N/2 + 1 bins; phase
  // gets the envelope phase with phase preservation.
  void calcEnvelope(AnaFrame* frame, LorvekVectorDC<float>& amp, LorvekVectorDC<float>& phase);
  int lpcOrderAt(AnaFrame const& frame) const;
  int clampLpcOrder(float order) const;  // truncated, within [0, N - 1]
  void allPoleEnvelope(AnaFrame* frame, LorvekVectorDC<float>& amp, LorvekVectorDC<float>& phase);
  void trueEnvelope(AnaFrame* frame, LorvekVectorDC<float>& amp, LorvekVectorDC<float>& phase);
  // The true-envelope estimator's step on the amplitudes amp at the given order.
  void estimateTrueEnvelope(AnaFrame* frame, LorvekVectorDC<float>& amp, LorvekVectorDC<float>& phase, int order);
  // The discrete all-pole model of the harmonics of amp (linear amplitudes) at the frame's f0:
  // mEnvCoefs (order + 1 values, a[0] = 1), poles inside the unit circle; returns the gain.
  double discreteAllPoleCoefs(AnaFrame* frame, LorvekVectorDC<float> const& amp, int order);
  // Moves the poles of mEnvCoefs by the stabilisation table.
  void stabilisePoles();
  // Work vectors and plans, and the envelope room of the output frame, at connection.
  void prepareEnvelopeEstimation(int maxWindow, AnaFrame& out);
  // The stabilisation table in radians and the all-pole roads' work, at connection.
  void prepareAllPole();
  static float silenceLevel();  // ln of the amplitude floor, -82.731377
  // Against the previous output value: a step beyond pi (not pi itself) by whole turns.
  static void unwrapEnvelopePhase(LorvekVectorDC<float>& phase);
  void adaptSinThresholds(int windowLength, float bandwidthBins);
  // Sinusoid classes of one frame's peaks; see sin_classification.cpp.
  void classifySinusoidsNew(AnaFrame* frame, LorvekVector<unsigned char>& classes, int& firstSinBin, float& sinEnergy,
                            LorvekVector<int>& regionStart);
  // The raw voiced/unvoiced cut-off of a classified frame, Hz; see vuf_cutoff.cpp.
  float getVufFromSinuoids2(AnaFrame const* frame, int minBin, double& aux1, float& aux2);
  // The pitch-flattened or demodulated copy of a frame classified into mDemodFrame; true
  // when the cut-off is to be estimated from it.
  bool reanalyseForVuf(AnaFrame const* frame, float sinEnergy, int& firstSinBin);
  // The frame's f0 track from the f0 function, for the flattening of the re-analysis.
  void fillF0Track(AnaFrame* frame) const;
  static constexpr int kF0TrackPoints = 9;
  // The look-ahead's spare frames follow the step down to the largest stretch covered, times
  // the upward transposition covered, while their spectra fit this many floats per channel
  // (at window 1024, four octaves up at stretch 100: 1,540 frames); stretch 2 is always
  // covered.
  static constexpr double kAlwaysCoveredStretch = 2.0;
  static constexpr double kDensestCoveredUpCents = 4800.0;
  static constexpr double kSpareSpectrumFloats = 1 << 21;
  // Frames the look-ahead keeps over `ahead` seconds at the densest step of `range`.
  int densestLookAheadFrames(double ahead, double hop, CoveredRange const& range) const;
  // Grows the look-ahead's pool for the densest steps of `range`, from any thread (see RangeCover).
  void cover(CoveredRange const& range) override;
  // Some consumer reads the cut-off: "-shape", "-OV", "-output_vuf", "-rnd_force", the envelope.
  bool needVuf() const;
  // The largest window's main-lobe width in bins of the N-point spectrum.
  float mainLobeBins() const;
  void getTDBands();
  void getTDHarmBands();
  int tdUnitWidth() const;  // bins per resolution unit of the detection bands
  void updateActAndPast(AnaFrame* frame);
  void updateHistCol(AnaFrame* frame, LorvekMatrix<float>& hist, int col, double time, bool init);
  void evaluateTDBands(AnaFrame* frame, LorvekMatrix<float>& hist, int col, bool init);
  // The time of the peak of the masked peaks' impulse response in the window centred at t;
  // start, end and spread are computed when not negative on entry.
  double getTransStartEndPosition(double t, LorvekVector<unsigned char> const& mask, VectorSlice<float> const& amp,
                                  VectorSlice<float> const& pha, LorvekVector<cplx<float>> const& spectrum,
                                  LorvekVector<int> const& minPos, LorvekVector<int> const& maxPos, int splitStep,
                                  int M, double& start, double& end, double& spread);
  // The beat list of "-td_beatpos" read from its stream at connection.
  void readBeatTimes();
  // The plan, the history's room and the look-ahead frames of transient detection.
  void prepareTransientStages(FrameHeader const& like);

  StorePos& pos(PositionE p) { return mFrameIt[p]; }
  FrameStore& store() { return *mFrameStore; }

  // Owner, code and helpers.
  int mCode = 256;
  std::unique_ptr<EnvelopeProcessor> mEnvProc;
  std::unique_ptr<PeakProcessor> mPeakProc;
  double mSampleRate = 0.0;
  double mInvSampleRate = 0.0;
  ParameterHandler<false> mNoiseErrLevel;
  ParameterHandler<false> mNoiseErrLevelFade;
  bool mFirstSwitch = true;
  bool mRandomForce = false;
  bool mPhaseSyncOn = true;
  bool mOutputV = false;
  bool mOutputVuf = false;
  bool mSmallFlag = false;
  bool mEOFReached = false;

  // Transient and phase-sync buffers.
  LorvekVector<float> mTransBins;
  LorvekVectorDC<double> mTransTimes;
  LorvekVector<float> mPhaseSyncAmp;
  LorvekVector<float> mSyncWorkA;
  LorvekVector<float> mSyncWorkB;
  // Phase synchronisation: mTransTimes holds the region history's slot times, mPhaseSyncAmp the
  // bins' frequency deviations; per bin, the slot that covers it and whether it was zero.
  LorvekVector<unsigned char> mPSHistSlot;
  LorvekVector<unsigned char> mZeroBinMask;
  LorvekVector<int> mRegionWork[3];
  bool mPhaseSyncDolson = false;
  struct BinRange {
    int low = 0;
    int high = -1;
    bool set = false;
  } mTdBinRange;

  // Spectrum geometry.
  int mFftSize = 2;
  float mBinWidth = 0.0f;
  int mChannel;

  // Inter-channel phase synchronisation.
  double mIcpsFreq = 0.0;
  int mIcpsBins = 0;
  LorvekVector<int> mIcpsChannels;
  std::vector<Fft*> mChannelSlots;
  std::vector<AnaFrame*> mSyncCurrent;  // the channels' frames of one transient merge
  std::vector<AnaFrame*> mSyncNext;

  // Demodulation path: a time-signal copy of the input, resampled for the classification.
  std::unique_ptr<Module_Resampler> mDemodResampler;
  std::unique_ptr<DataFrame> mDemodInput;
  AnaFrame mDemodFrame;
  DataFrame mDemodSignal{true};

  // Frame store and pipeline state.
  QLNQueue<AmpPSInfo*> mAmpPSQueue{true};
  std::string mBeatPosFile;
  int mBeatSubdiv = 1;
  float mBeatDepth = 0.0f;
  float mBeatWidth = 0.0f;
  std::ifstream mBeatPosStream;  // opened at init, read at connection
  int mBeatWork = 0;             // the beat the last frame lay before
  LorvekVector<double> mBeatTimes;
  std::optional<FrameStore> mFrameStore;
  std::array<StorePos, kPositions> mFrameIt;
  float mMinMaxFactor = 1.0f;
  bool mLookAhead = false;
  bool mTransPeaksReady = false;

  // Voicing analysis and remix.
  ParameterHandler<false> mSinMix;
  ParameterHandler<false> mNoiseMix;
  bool mMixBelowVuf = false;
  float mMixBelowN = 0.0f;
  bool mUseResidual = false;
  int mPeakSlopeCount = 200;
  double mPeakSlopeMax = 5.0;
  int mPeakSlopeOversampling = 2;
  int mTransMode = 0;
  bool mKeepOriSpectra = false;
  bool mVufOn = false;
  float mVoicingValue = 0.1f;
  double mAvTransTime = 0.0;
  double mActTime = 0.0;
  double mHistTime = 0.0;
  bool mAdaptStepAtTransients = false;
  int64_t mWordA = 0;
  int64_t mWordB = 0;
  int mDemodBits = 0;

  // Transient detection.
  bool mPreserveTrans = false;
  bool mDetectTrans = false;
  bool mStartWithTrans = false;
  bool mTransSwitch = true;
  bool mNoTransSync = false;
  bool mKeepUVA = false;
  bool mKeepUVB = false;
  bool mUnvoicedState = false;
  int mRdRunFrames = 0;  // frames of the pending Rd run, from its start, that queued a record
  int mEnvMethod = 260;
  ParameterHandler<false> mLpcOrder;
  LorvekMatrix<float> mStabMatrix;
  bool mStabOn = false;
  float mMdcFromF0 = 1.0f;
  TdState mTdState;
  int mTEnvOrder = 30;
  double mTEnvOrderF0 = -1.0;
  bool mTEnvOrderAuto = false;
  float mTdBandEnt = 0.0f;
  int mTDNumSubBands = 8;
  int mTdHistBands = 0;
  int mTdHarmBands = 0;
  double mTdMaxKeep = -1.0;
  float mtdBWSing = 0.0f;
  float mTdBandLow = 0.0f;
  float mTdBandHigh = 0.0f;
  int mTdHarmParts = 0;
  float mTDHarmBWFac = 1.5f;
  float mTdAuxLevel = 0.0f;
  LorvekVector<float> mTdAuxVector;
  int mTdHarmCoverCrit = 1;
  float mTdHarmThreshFac = -1.0f;
  float mTdHarmCoverLimit = 0.9f;
  float mTdConfidence = 6.25f;
  float mTdAct = 2.0f;
  float mTdHoff = 0.5f;
  float mTdHis = -1.0f;
  int mTdAlgorithm = 0;
  float mTdDurFac = 1.0f;
  float mPsFac = 0.5f;
  int mTdEvalStrength = 1;
  float mTdEvalExp = 2.0f;
  ParameterHandler<false> mTdMinAmpLevel;
  ParameterHandler<false> mTdMinRelLevel;
  float mTdMinOffset = 0.0f;
  bool mTdKsc = false;
  BandList mTdHistBandList;
  BandList mTDBands;  // where the strength of a transient is measured
  std::vector<BandList> mTransDetHarmBand;
  std::vector<LorvekVector<float>> mTransDetHarmVal;
  bool mStartPending = true;
  bool mTDEndOfInput = false;
  LorvekVector<float> mTdResponse;            // the transient's impulse response
  fft_list_s* mTdFftList = nullptr;           // its inverse transform's plan, made at connection
  LorvekVector<cplx<float>> mTdNoSpectrum;    // stands for the spectrum when the analysis keeps none
  AttackRemoval mAttackRemoval;               // a stretched attack out of the frames after it
  HeldPartialTrack mHeldTrack;                // a held partial through a component joining its region
  MasterCandidates mMasterCandidates;         // the bins that may lead a region, marked per frame
  float mTdThreshFac = 0.0f;
  float mTdThreshScaled = 0.0f;
  float mTdHarmThreshScaled = 0.0f;
  float mTdAsym = 0.0f;
  float mTdClickLen = -1.0f;
  float mWinEffDuration = 0.0f;
  std::array<LorvekVector<float>, 19> mTemp;  // work vectors of the per-frame stages
  LorvekVector<float> mPeakBandwidths;        // the classification's, one per peak
  std::vector<int> mRegionTurns;              // the region lists' scratch, N/2 + 5 values
  LorvekVector<float>& mEnvWork = mTemp[0];

  // True envelope and voicing thresholds.
  bool mIsTEnv = false;
  bool mKeepEnv = false;
  float mTEnvDiff = 2.0f;
  std::unique_ptr<TrueEnvData> mTrueEnv;
  lorvek::sig_proc::TrueEnvPlans mTrueEnvPlans;  // the estimator's transforms, one cache per size
  fft_list_s* mTEnvFftList = nullptr;
  float mTEnvOrderAutoScal = 1.0f;
  ParameterHandler<false> mTEnvOrderVar;
  bool mTEnvOrderIsF0 = false;
  bool mEnvModActive = false;
  LorvekVector<float> mEnvSpectrum;    // the model spectrum, (magnitude, phase) per bin
  LorvekVector<double> mEnvCoefs;      // the model polynomial a[0..p]
  LorvekVector<double> mLpcSignal;     // the windowed signal in double
  LorvekVector<double> mLpcWork;       // the autocorrelation and its transform
  EstimHarmonicsData mHarmonicEstimator;  // the discrete all-pole road's partials
  LorvekVector<double> mHarmAmps;
  LorvekVector<double> mHarmFreqs;        // Hz
  lorvek::sig_proc::DapWork mDapWork;
  lorvek::sig_proc::PoleStabWork mPoleStab;
  LorvekMatrix<float> mStabRadians;       // mStabMatrix (Hz) in radians per sample, at connection
  fft_list_s* mEnvFftList = nullptr;   // the model spectrum's plan, made at connection
  fft_list_s* mLpcFftList = nullptr;   // the autocorrelation's, when it is transformed
  float mVuNumBands = 6.0f;
  float mVuRth = 0.3f;
  float mVuRthParsA = 0.0f;
  float mVuRthParsB = 0.0f;
  float mVuFac = 1.0f;
  LorvekVector<float> mVuWork;  // the raw cut-offs a frame's smoothing collects
  ParameterHandler<false> mLowSinParLim;
  ParameterHandler<false> mSinPartForce;
  bool mSynTrans = false;
  LorvekVector<float> mPrevPha;      // per bin: the phases before the last shift
  LorvekVector<float> mPrevPhaDiff;  // per bin: the phase offsets the last shift applied
  LorvekVector<float> mSinThresholds;
  bool mEnvProcForced = false;
  double mLastTransTime;

  // Sinusoid classification: the simulated noise distribution (mSinThresholds holds its
  // edges), scratch of the simulation, the cut-off's state and work vectors.
  LorvekVector<int> mvNoiseNBDHist;
  LorvekVector<float> mvNoiseNBDProb;
  lorvek::random::rand48 mNoiseRng{0x1330E};
  bool mVufEstimating = false;
  int mVufReach = 0;  // frames the cut-off's median reaches on each side, at most
  fft_list_s* mDemodFftList = nullptr;  // the re-analysis's plan, made at connection
  LorvekVector<float> mvVufBandAmp;

 private:
  Globals& globals() const;
  int track() const;
  // A stored frame taken from the pool, or a new one of the method's geometry.
  AnaFrame* storeFrame();
  // The frame in front of the first analysed one; its header reserved like `like` if given.
  void pushPastFrame(FrameHeader const* like = nullptr);
  // Frames for the look-ahead store's pool, made at connection rather than in the first steps,
  // their headers reserved like `like`.
  void makeSpareFrames(int n, FrameHeader const& like);
  std::unique_ptr<AnaFrame> makeSpareFrame(FrameHeader const& like) const;
  // What the growth of the look-ahead's pool needs, fixed at connection: the headers' room,
  // the act window and the step (seconds); how many frames it made for the densest steps.
  std::optional<FrameHeader> mSpareLike;
  double mSpareAhead = 0.0, mSpareHop = 1.0;
  std::atomic<int> mDenseFramesMade{0};
  std::atomic<bool> mCoverReady{false};
};

// The move of the decided transient state of synchronised channels: the first channel's frames
// decide for all.
void moveSyncFrameTransDet(std::vector<Fft*>& channels);
// The merge of the channels' transient states at their merge positions (current) with their
// next frames (null at the end of a store): an attack starts in all channels at once.
void mergeTransientStates(std::vector<AnaFrame*> const& current, std::vector<AnaFrame*> const& next,
                          lorvek::Range<int> const& band);

// The factory of "-Afft": the analysis shell running a new, initialised Fft.
Module_Analyseur* new_fft(ParametresAnalyseur* params, Globals* globals, int channel, int track);

QLN_END_NAMESPACE
