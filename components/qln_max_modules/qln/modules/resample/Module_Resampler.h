// The resampler of a channel: a bank of Kaiser-windowed sinc kernels read polyphase, for a
// fixed rate change or for transposition by reading each segment with a gliding step.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "libfft/SWindow.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/core/CoveredRange.h"
#include "qln/foundations/QLNQueue.h"
#include "qln/foundations/TranspositionReport.h"
#include "qln/modules/module/Module.h"
#include "qln/modules/resample/resample_dot.h"
#include "qln/modules/synthese/SegInfo.h"

QLN_BEGIN_NAMESPACE

class BreakPointDesc;

// The Kaiser low-pass for a stop-band attenuation and a transition width (radians, pi being
// the input Nyquist): L phases per input sample (odd), half length N in input samples. A
// design reaching more than 4000 input samples each side is weakened in 6 dB steps; the
// attenuation is the one the returned design was made for.
// Longest half length a design may have; longer ones are given as kMaxHalfLength + 1.
constexpr int kMaxHalfLength = 1 << 20;
struct KaiserDesign {
  double mStopAtt;
  double mBeta;
  int mHalfLength;  // N
  int mFilterOver;  // L
};
KaiserDesign designKaiserLowpass(double stopAtt, float transWidth);

class Module_Resampler : public Module, public RangeCover {
 public:
  static constexpr int kType = 0x500;
  static constexpr int kTableCount = 21;
  static ModuleID mResamplerID;

  Module_Resampler(Globals* globals, int channel);
  ~Module_Resampler() override;

  Module* matchesType(ModuleID const& id) override;
  int32_t run(bool newInput) override;
  void print() override;
  DataFrame* connect(DataFrame* in) override;
  bool useBlocking() const override { return false; }
  void reset() override;
  // Grows the spare segment records for the densest synthesis of `range`, from any thread
  // (see RangeCover).
  void cover(CoveredRange const& range) override;

  // Conversion parameters, before connect; again later to restart with the design kept.
  void init(double newRate, bool transpose, float stopAtt, float coveredTrans, long long inPos);
  void setup_convolution_kernels();
  // Whether `o`'s tables are the ones this resampler's design gives (this one designed them).
  bool sameDesign(Module_Resampler const& o) const;
  // The table whose cut-off suits an output rate: 0 ... 20.
  int get_antialiasing_filter(double rate);
  // The reading law of the front segment (mResA, mResB, mResC), its output count and its
  // lowest output rate.
  void set_resampling_parameters_abc();
  // Input samples one output reads: what the instance's delay counts for the resampler.
  int filterLength() const { return 2 * mHalfLength + 1; }

  int32_t mOutCapacity = 0;
  double mInRate = 0;
  double mNominalRate = 0;
  double mFilterRate = 0;
  double mSegOutLen = 0;
  double mMinRate = 0;
  double mMaxRate = 0;
  double mMinThetaCut = 0;
  double mMaxThetaCut = 0;
  double mThetaStep = 0;
  float mTransWidth = 0;
  QLNQueue<SegInfo*> mSegments{true};
  double mHighWater = 0;  // largest frame end seen, input samples
  double mSegEnd = 0;     // end of the last queued segment, input samples
  double mLastFactor = 0; // end factor of the last queued segment; 0: none yet
  int64_t mOutCount = 0;
  bool mTranspose = false;
  double mNewRate = 0;  // not above 0: none
  BreakPointDesc* mTransDesc = nullptr;  // the instance's, not owned
  int32_t mHalfLength = 0;  // N
  double mStopAtt = 0;
  double mKaiserBeta = 0;
  double mCoveredTrans = 0;  // cents
  int32_t mFilterOver = 0;   // L
  LorvekVector<float> mOutBuf;  // computed, not yet emitted
  int32_t mPending = 0;
  SWindow mWindow;
  int32_t mCacheFill = 0;
  LorvekVector<float> mCache;  // index N + 1 is input position mInPos
  double mFrac = 0;
  double mSegCount = 0;
  double mResA = 0, mResB = 0, mResC = 0;  // position after k outputs: C + B k + A k^2
  int64_t mInPos = 0;
  bool mFlushed = false;
  bool mFirstRun = true;
  float* mKernels[kTableCount] = {};  // into mKernelMemory

 private:
  // Widening of the range by the input's pitch modulation, cents.
  double pitchModulationDepth() const;
  TranspositionModeE transpositionMode() const;
  int64_t receivedInput() const;  // input samples the instance has received
  int rowLength() const { return 2 * mHalfLength + 3; }
  void appendSegments(FrameHeaderBase const& head);
  void queueSegment(FrameHeaderBase const& head, double len, double factor, int first, int last, int dilationAt);
  void growCache(int needed, char const* warning, bool exact);
  // Spare segment records, and room in the output header, made at connection.
  void makeSpareSegments(FrameHeaderBase const& head);
  std::unique_ptr<SegInfo> makeSpareSegment() const;
  // The records a synthesis at `rate` (output over source time) keeps waiting: one a block,
  // over the kernel's span of input.
  int spareSegmentsFor(double rate) const;
  FrameHeaderBase mSpareLike;  // what the records' headers are reserved like
  std::atomic<int> mSpareMade{0};
  bool const mAvx = resample_dot::avxAvailable();  // asked once, in the thread that makes it
  bool const mFma = resample_dot::fmaAvailable();

  std::unique_ptr<float[]> mKernelMemory;
};

// A resampler for a channel from the instance's resampling parameters.
Module* new_resampler(Globals* globals, int channel);

QLN_END_NAMESPACE
