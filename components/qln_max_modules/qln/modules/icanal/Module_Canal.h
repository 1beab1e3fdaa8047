// The sound input channel: a read position that stretch and transposition advance through
// the input, the segment of each analysis step with its control values, and the cursors in
// the control breakpoint functions.
#pragma once

#include <cstdint>
#include <memory>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/BPF.h"
#include "qln/foundations/BreakPointDesc.h"
#include "qln/modules/icanal/Module_Canal_Base.h"
#include "qln/modules/icanal/SegDisplacement.h"

QLN_BEGIN_NAMESPACE

class MBPF;
class ModulationState;
struct Module_Horloge;

// Mean inverse factor of a piecewise-linear factor curve given at `times`: 1/v for equal
// values, 0 without points.
double getMeanDilate(lorvek::LorvekVector<double> const& times, lorvek::LorvekVector<double> const& values);

class Module_Canal : public Module_Canal_Base {
 public:
  static ModuleID const mCanalID;
  static constexpr double kUnknownTime = 4611686018427387904.0;  // 2^62: not known
  static constexpr int64_t kUnknownSample = int64_t(1) << 62;

  // Reading direction of a segment.
  enum Direction : int { backward = -1, forward = 1 };

  // `subSegments`: how many sub-segments an automatic step is divided into.
  Module_Canal(Globals* g, int channel, int canal, ModuleTypesE type, int subSegments);
  ~Module_Canal() override;

  Module* matchesType(ModuleID const& id) override;
  void print() override;
  void reset() override;

  // The displacement (whole samples) of the frame position for the next step; builds that
  // step's segment. Returns 0.
  virtual int get_depl(double& out) = 0;

  // Builds the segment that starts at `time` (seconds) and ends no later than `limit`.
  void adapt_segdisplacement(SegDisplacement& seg, int prevWindow, Module_Canal* partner, double time, Direction dir,
                             double limit);
  // Appends one sub-segment whose stretched length keeps the synthesis overlap.
  void add_subsegdisplacement(SegDisplacement& seg, int window, int subSegments, Direction dir, double limit,
                              bool compensate, double modFactor);
  // The nearest breakpoint time after `time` (seconds; before it when reading backward) in
  // the four control functions, 2^62 when none (-2^62 backward); with `consume` a forward
  // reading drops the points that can no longer matter.
  double getNextBPFTime(double time, bool forward, bool consume);
  // The listed window length (samples) nearest to the window-length function at `time`.
  int getWindowLength(double time) const;
  // Moves the positions after a step: the frame by `depl`, the read position by `displ`.
  void updatePosAndDis(double depl, double displ);

  // Read-only state, for the chain and for tests.
  SegDisplacement const& segment() const { return mSeg; }
  double framePos() const { return mFramePos; }
  double readPos() const { return mReadPos; }
  int windowLength() const { return mWindowLength; }
  bool centred() const { return mCentredWindow && !mIdleChannel; }
  Module_Horloge const* clock() const { return mClock; }

 protected:
  // R: a read position as a frame position (a half sample more for even centred windows).
  double toFramePos(double readPos) const;
  // The listed window length nearest to `length` samples.
  int nearestWindow(int length) const;
  bool isLastChannel() const;
  // 2^(cents/1200) of control function `type` at `t` seconds.
  double factorAt(BPTypeE type, double t, bool left) const;
  double dilationAt(double t, bool left) const;
  // Stretch compensation of a transposition [T0, T1]: the dilation divided by the mean
  // inverse transposition in resampling mode, and in automatic mode for a mean downward one.
  double compensated(double dilation, double T0, double T1) const;
  // The first-step control values at t seconds (first-step branch of get_depl).
  void firstStepSegment(double t);
  // The segment of a fixed step of h samples from the read position, g seconds.
  void fixedStepSegment(double g, double h);
  // The transposition, envelope and uncompensated transposition factors of a two-point
  // segment from t0 to t1 seconds: start values after a jump at t0, end values before one at t1.
  void twoPointFactors(double t0, double t1);

  int32_t& requiredFrames() const;
  // A second input follows the first: the leader's segment (all of its control values unless
  // `displacementOnly`).
  void followSegment(Module_Canal const& leader, bool displacementOnly);
  // The first sound input channel of input `canal`, or null.
  Module_Canal* firstChannelOf(int canal) const;

  // The input ring of this channel's input holds the newest mRingFrames frames of
  // mNumChannels samples. Frames are counted from the reading start: frame f of the input is
  // stored until frame f + mRingFrames arrives.
  // Channel 0 at reset: a zeroed ring, write index 0.
  void resetRing();
  // Frames stored since the reset, zeros past the end included.
  int64_t storedFrames() const;
  // First input frame of the current frame and the frame after its last one.
  int64_t frameStart() const;
  int64_t frameEnd() const;
  // The first input frame of this channel's window were its frame position `pos`.
  int64_t frameStartAt(double pos) const;
  // Copies the samples of this channel of input frames [first, first + n) into `out`.
  void copyFromRing(int64_t first, int n, float* out) const;
  // Frame mode, the ring holding one block: this channel's samples of n of its frames, the
  // middle ones for a centred window, else the last ones (the frame ends at its position).
  void copyFromBlock(int n, float* out) const;
  // Channel 0 at the end of input: n frames of zeros, so the last windows read silence.
  void storeZeros(int n);
  // Channel 0 when the input has ended: every channel of the input learns where, before the
  // zeros that follow are stored.
  void markInputEnd();
  // Raises the input's required-frame count to what the next frame of this channel needs.
  void requireNextFrame();

  // mTrack (channel within the input) and mCanal (the input) are the Module base's.
  double mSampleRate = 0.0;
  Module_Horloge* mClock = nullptr;  // owned
  bool mFirstStep = true;
  double mStartTime = kUnknownTime;
  int64_t mStartSample = kUnknownSample;
  double mEndTime = kUnknownTime;
  int64_t mEndSample = kUnknownSample;
  int64_t mEffDuration = kUnknownSample;
  int64_t mDuration = kUnknownSample;
  bool mCentredWindow = false;
  bool mCentreOnStart = true;
  bool mAutoStep = true;
  bool mSyncParamChange = false;
  bool mOverrunAllowed = true;
  int32_t mNumChannels = 1;
  int32_t mSampleFormat = 0;
  int32_t mSampleBytes = 4;
  int16_t mProcessChannel = 0;
  bool mProcessOneChannel = false;
  char const* mF0File = nullptr;   // not owned
  char const* mVufFile = nullptr;  // not owned
  MBPF* mF0Bpf = nullptr;
  MBPF* mVufBpf = nullptr;
  bool mKeepMulti = false;
  bool mIdleChannel = false;
  bool mExactStart = false;
  double mLastDepl = 0.0;
  double mFramePos = 0.0;
  double mReadPos = 0.0;
  int32_t mWindowLength = 0;
  int32_t mPrevWindowLength = INT32_MAX;
  int32_t mSubSegments = 1;
  int32_t mRingFrames = 0;  // the largest frame this channel cuts
  lorvek::LorvekVector<double> mPointTransp2;
  lorvek::LorvekVector<double> mPointDilation;
  SegDisplacement mSeg;
  std::unique_ptr<ModulationState> mModulation;
  BPTypeE mWindowBpfType = BPT_WINSIZE0;
  // Cursors in the dilation, transposition, envelope and uncompensated transposition
  // functions, in that order.
  static constexpr BPTypeE kCursorTypes[4] = {BPT_DILATION, BPT_TRANS, BPT_TRANSKE, BPT_TRANSNC};
  BPF::iterator* mBpfCursors[4] = {nullptr, nullptr, nullptr, nullptr};
};

QLN_END_NAMESPACE
