// The handle behind the C-style interface: one engine instance, an optional pre-processor
// feeding it, post-processors fed with its records, and the real-time slots of its controls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/core/qln_interface.h"
#include "qln/foundations/qln_namespace.h"

// The C name of the handle; QLNConfigInfo is the only kind of it.
struct QLN_handleS {};

QLN_BEGIN_NAMESPACE

class DataFrame;
class P_handle;

// Output items waiting per kind; spectra and envelopes in analysis steps.
struct BufferSizes {
  int32_t mSamples = 0, mSpectra = 0, mEnvelopes = 0, mTransients = 0, mVuf = 0, mF0 = 0;
};

class QLNConfigInfo : public QLN_handleS {
 public:
  // Positions of the analysis kinds in mPostIndex.
  enum PostKind { ePostSpectrum = 0, ePostTransients = 1, ePostEnvelope = 2, ePostVuf = 3, ePostF0 = 4 };

  struct PostProcessor {
    P_handle* mInstance = nullptr;  // owned
    int32_t mKind = 0;
  };

  // Takes ownership of `instance`; every slot starts at -1.
  QLNConfigInfo(P_handle* instance, int mode);
  // The handle of a fresh instance; the instance is shut down when the handle cannot be made.
  static std::unique_ptr<QLNConfigInfo> adopt(P_handle* instance, int mode);
  QLNConfigInfo(QLNConfigInfo const&) = delete;
  QLNConfigInfo& operator=(QLNConfigInfo const&) = delete;
  // Shuts down the post-processors (last first), the pre-processor, then the instance.
  ~QLNConfigInfo();

  // Makes the pending transposition and stretch constant in the instance and clears the
  // flag; when that throws, the flag stays set.
  void applyPending();
  // Applies pending transposition and stretch, then feeds the frames (through the
  // pre-processor when there is one). The output level, or -1.
  int process(float const* in, int frames);
  // One analysis window at input time `time` (seconds) through the instance's processFrame,
  // after the pending changes; refused with a pre-processor. The output level, or -1.
  int processFrame(float const* in, int frames, double time);
  int processFrame(short const* in, int frames, double time);
  // The end of the input: the pre-processor drained into the instance, the instance flushed
  // (processToEOF), the post-processors run. The output level, or -1.
  int processToEof(int unused);
  // Frames the next process call should bring for `input`.
  int getRequiredFrames(int input);
  int getDelay() const;
  int getMaxDelay(double transposition) const;
  int getOBufLevel() const;
  void reset();

  // Writes `value` into real-time slot `slot` of the instance when that slot exists. A value
  // that is not finite is refused: false, the text stored, the slot unchanged.
  bool setSlot(int slot, double value);
  // The envelope-warp control array of the source (0) or the filter (1): n source
  // frequencies then n target ones; 0, or -1 when the control does not exist or the points
  // are refused (more than 1024, not finite, targets that decrease or do not cover 0 Hz to
  // half the analysis rate; the text stored, the warp unchanged).
  template <int Which>
  int setEnvWarpControlArray(int n, double const* from, double const* to);
  // Names the warp slots and warp-control entries of the source (spectrum) envelope and of
  // the filter (envelope analysis) one, -1 for none; the instance gets room for the entries.
  // A pair with one of the two at -1 throws QLNError.
  void setEnvWarpRTCtrl(int warpIdx, int warpEntry, int filterWarpIdx, int filterWarpEntry);
  // The analyses of a collector, each owned from the call on (null: none of that kind), in
  // this order; their real-time values merged into the instance's. InternalError for values
  // that conflict or a slot left without one.
  void setPostProcessors(P_handle* spectrum, P_handle* transients, P_handle* envelope, P_handle* vuf, P_handle* f0);
  // The post-processors' output levels by kind, then the instance's unless it is a collector.
  void getOBufLevels(BufferSizes& sizes) const;

  QLNConfigInfo* mPreProcessor = nullptr;  // its output is this handle's input; owned
  LorvekVector<float> mPreOutput;
  bool mRtPending = true;
  bool mUnderflow = false;  // nothing sets it yet; the host may ask
  // False: made without transposition, or without its envelope-keeping part; their setters refuse.
  bool mHasTransposition = true;
  bool mHasKeepEnvelope = true;
  // Its envelope factors scale a source and a filter, whose effects add up.
  bool mSourceFilter = false;
  double mPendingTranspose = 0.0;         // cents
  double mPendingKeepEnvTranspose = 0.0;  // cents
  double mPendingStretch = 1.0;
  // The host grows the pools for its range itself (qln_cover_range): the setters leave them.
  std::atomic<bool> mHostCovers{false};
  P_handle* mInstance = nullptr;  // owned
  int32_t mEnvRescaleIdx0 = -1;
  int32_t mFilterEnvRescaleIdx0 = -1;
  int32_t mEnvRescaleIdx1 = -1;
  int32_t mFilterEnvRescaleIdx1 = -1;
  int32_t mF0MaxIdx = -1;
  int32_t mFilterF0MaxIdx = -1;
  int32_t mLpcOrderIdx = -1;
  int32_t mFilterLpcOrderIdx = -1;
  int32_t mEnvWarpIdx = -1;
  int32_t mFilterEnvWarpIdx = -1;
  int32_t mEnvWarpArray = -1;
  int32_t mFilterEnvWarpArray = -1;
  int32_t mSinRemixIdx = -1;
  int32_t mNoiseRemixIdx = -1;
  int32_t mVuErrLevIdx = -1;   // the spectrum analysis's noise error level
  int32_t mVufErrLevIdx = -1;  // the voiced/unvoiced analysis's
  int32_t mTdAmpFacIdx = -1;
  int32_t mTdRelaxIdx = -1;
  int32_t mTdRelaxToIdx = -1;
  int32_t mEnvRdIdx = -1;  // the glottal Rd
  int32_t mCrossIdx[6] = {-1, -1, -1, -1, -1, -1};
  std::vector<PostProcessor> mPostProcessors;
  LorvekVector<DataFrame const*> mFramePtrs;
  int32_t mMode = 0;  // bits 1 or 2: levels per channel
  int32_t mPostIndex[5] = {-1, -1, -1, -1, -1};

 private:
  int instanceChannels() const;
  // Moves `frames` output frames of the pre-processor into the instance; its result.
  int feedFromPreProcessor(int frames);
  // The handle's result after the instance's r: post-processors run, levels per channel.
  int afterInstance(int r);
  template <class IN>
  int processFrameOf(IN const* in, int frames, double time);
  int postProcessMulti();
};

QLN_END_NAMESPACE
