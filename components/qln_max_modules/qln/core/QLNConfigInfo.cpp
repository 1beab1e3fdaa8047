// The handle's processing: pending transposition and stretch, the pre-processor chain, the
// required frames through a resampler, delays, levels, reset and the real-time slots.
#include "qln/core/QLNConfigInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "qln/core/EngineInterface.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/Globals.h"
#include "qln/core/PartPatch.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/frames/IODataTag.h"
#include "qln/modules/module/RunStatus.h"

// Drives one engine instance together with its optional pre-processor and post-processors. Input
// first meets the pending transposition and stretch, then passes through the pre-processor if
// there is one, then the instance; the records the instance queues are finally handed as frames to
// each post-processor. Results come back as output levels, with spectra and envelopes counted per
// channel. Control values travel separately, through the instance's mRtParams slots, and are
// checked before they are written, so that a refused value leaves the old one in force.
QLN_BEGIN_NAMESPACE

QLNConfigInfo::QLNConfigInfo(P_handle* instance, int mode) : mInstance(instance), mMode(mode) {
  // Twice the five entries setPostProcessors can add in one call, so its push_back does not
  // reallocate and cannot throw halfway through taking ownership.
  mPostProcessors.reserve(10);
  if (instance) mFramePtrs.reserve(std::max(0, instance->mNumChannels));
}

std::unique_ptr<QLNConfigInfo> QLNConfigInfo::adopt(P_handle* instance, int mode) {
  try {
    return std::unique_ptr<QLNConfigInfo>(new QLNConfigInfo(instance, mode));
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the instance would stay without
    // an owner unless it is shut down here.
    shutdown(instance);
    throw;
  }
}

QLNConfigInfo::~QLNConfigInfo() {
  for (auto p = mPostProcessors.rbegin(); p != mPostProcessors.rend(); ++p) shutdown(p->mInstance);
  // The pre-processor is itself a QLNConfigInfo, so deleting it shuts down its own instance in the
  // same way.
  delete mPreProcessor;
  shutdown(mInstance);
}

int QLNConfigInfo::instanceChannels() const { return mInstance ? std::max(1, mInstance->mNumChannels) : 1; }

void QLNConfigInfo::applyPending() {
  // The flag starts out true, so the first call sets the initial values too: 0 cents and stretch
  // 1.0.
  if (!mRtPending) return;
  set_const_transpose(mInstance, mPendingTranspose, mPendingKeepEnvTranspose);
  set_const_dilate(mInstance, mPendingStretch);
  mRtPending = false;
}

int QLNConfigInfo::feedFromPreProcessor(int frames) {
  try {
    P_handle* const pre = mPreProcessor->mInstance;
    int const needed = frames * std::max(1, pre->mNumChannels);
    // Reserving three times the need spares later, somewhat larger blocks a new allocation: 512
    // stereo frames need 1024 floats and reserve 3072.
    if (mPreOutput.capacity() < needed) mPreOutput.reserve(3 * needed);
    mPreOutput.resize(needed);
    int const got = getOutput<float>(pre, mPreOutput.data(), frames, nullptr);
    return QLN_NAMESPACE::process<float const, float const>(mInstance, mPreOutput.data(), got, nullptr, 0);
  } catch (std::exception const& e) {
    setErrorMessage(e.what());
    return -1;
  }
}

int QLNConfigInfo::afterInstance(int r) {
  if (r < 0) return r;
  if (!mPostProcessors.empty()) return postProcessMulti();
  // Bits 1 and 2 of the mode mark spectrum and envelope output, where the instance counts one item
  // per channel: a level of 6 with two channels is reported as 3 analysis steps.
  return (mMode & 6) ? r / instanceChannels() : r;
}

int QLNConfigInfo::process(float const* in, int frames) {
  applyPending();
  int r;
  if (mPreProcessor) {
    int const b = mPreProcessor->process(in, frames);
    // The pre-processor took the frames but has no output yet, so the instance has nothing new to
    // do and its present level is the answer. A call with zero frames still goes on to the
    // instance.
    if (b == 0 && frames != 0) return getOBufLevel();
    if (b < 0) return -1;
    r = feedFromPreProcessor(b);
  } else {
    r = QLN_NAMESPACE::process<float const, float const>(mInstance, in, frames, nullptr, 0);
  }
  return afterInstance(r);
}

template <class IN>
int QLNConfigInfo::processFrameOf(IN const* in, int frames, double time) {
  try {
    applyPending();
  } catch (std::exception const& e) {
    setErrorMessage(e.what());
    return -1;
  }
  // The caller's window and its time belong to one analysis step, while a resampler in front works
  // on a continuous stream, so the combination is refused before the instance is touched.
  if (mPreProcessor) {
    setErrorMessage(
        "process_frame is not supported when the input sample rate and the processing sample rate are different, "
        "considering resampling on output instead");
    return -1;
  }
  try {
    return afterInstance(QLN_NAMESPACE::processFrame(mInstance, in, frames, time));
  } catch (std::exception const& e) {
    setErrorMessage(e.what());
    return -1;
  }
}

int QLNConfigInfo::processFrame(float const* in, int frames, double time) { return processFrameOf(in, frames, time); }

int QLNConfigInfo::processFrame(short const* in, int frames, double time) { return processFrameOf(in, frames, time); }

int QLNConfigInfo::processToEof(int unused) {
  applyPending();
  if (mPreProcessor) {
    // The pre-processor's last output goes into the instance before the instance ends.
    for (;;) {
      // Returns the level still waiting in the pre-processor; feedFromPreProcessor then takes that
      // many frames out, so repeated rounds run down to 0 and end the loop.
      int const b = mPreProcessor->processToEof(unused);
      if (b < 0) return -1;
      if (b == 0) break;
      if (feedFromPreProcessor(b) < 0) return -1;
    }
  }
  return afterInstance(processToEOF(mInstance, unused));
}

int QLNConfigInfo::postProcessMulti() {
  // Every group of whole frames, one per channel in channel order, goes to each
  // post-processor in turn; then the group's records go back to the queue's pool.
  int const C = instanceChannels();
  mFramePtrs.resize(C);
  IODataTagQueue& records = mInstance->mOutRecords;
  // Only complete groups are used: with two channels and five queued records, two groups are
  // processed and the fifth record waits for its partner.
  while (records.size() >= C) {
    auto it = records.begin();
    for (int c = 0; c < C; ++c, ++it) {
      IODataTag const* r = *it;
      if (r->tag == eDataFrameTag) {
        // A borrowed pointer: the frame still belongs to the record, which must stay in the queue
        // until each post-processor has run.
        mFramePtrs[c] = static_cast<DataFrameTagged const*>(r)->frame.get();
      } else if (r->tag == eFftFrameTag) {
        mFramePtrs[c] = static_cast<FftFrameTagged const*>(r)->frame.get();
      } else {
        setErrorMessage("postProcessMulti: the instance queues records without frames for its post-processors\n");
        return -1;
      }
    }
    for (PostProcessor const& p : mPostProcessors) {
      LorvekVector<DataFrame const*>& slots = p.mInstance->mInputFrames;
      slots.resize(C);
      for (int c = 0; c < C; ++c) slots[c] = mFramePtrs[c];
      // No samples are passed, because the input of a post-processor is the frame pointers just
      // placed in mInputFrames. A failure returns before the group is popped, so its records stay
      // queued.
      if (QLN_NAMESPACE::process<float const, float const>(p.mInstance, nullptr, 0, nullptr, 0) < 0) return -1;
    }
    for (int c = 0; c < C; ++c) records.pop_front();
  }
  return getOBufLevel();
}

int QLNConfigInfo::getRequiredFrames(int input) {
  int const r = QLN_NAMESPACE::getRequiredFrames(mInstance, input);
  if (input != 0 || !mPreProcessor) return r;
  // Frames of the pre-processor's input that give r frames of its output: its own rates
  // and its ring in frames.
  P_handle const* const pre = mPreProcessor->mInstance;
  double const a = pre->mSampleRateIn;
  double const b = pre->mSampleRateOut;
  if (a == 0.0 || b == 0.0) throw InternalError("getRequiredFrames no sample rate info in resampler\n", -1);
  int const p = mPreProcessor->getRequiredFrames(0);
  // An instance that has not run yet asks for nothing in particular; the pre-processor may
  // know what its first output needs.
  if (r == 0) return p;
  int const L = std::max(1, static_cast<int>(pre->mInputRing[0].size()) / std::max(1, pre->mNumChannels));
  // Converts r output frames into whole input blocks of L frames, less the one block that p
  // accounts for. With r 1000, rates 48000 to 24000 and L 512, 2000 input frames make 4 blocks, so
  // the result is 3 * 512 + p + 2. The last term, at least 1, allows for the rounding of the rate
  // ratio.
  double const blocks = std::ceil(r * a / b / L) - 1.0;
  return static_cast<int>(L * std::max(0.0, blocks)) + p + std::max(1, static_cast<int>(std::ceil(a / b)));
}

int QLNConfigInfo::getDelay() const {
  if (mPostProcessors.empty()) return (mPreProcessor ? mPreProcessor->getDelay() : 0) + getCurrDelay(mInstance);
  P_handle const* const first = mPreProcessor ? mPreProcessor->mInstance : mInstance;
  int64_t lowest = INT64_MAX;
  // The slowest post-processor decides the delay: with a write position of 48000 and read
  // positions of 45000 and 46000 the result is 3000.
  for (PostProcessor const& p : mPostProcessors) lowest = std::min<int64_t>(lowest, p.mInstance->mReadPos);
  return static_cast<int>(first->mWritePos - lowest);
}

int QLNConfigInfo::getMaxDelay(double transposition) const {
  int const pre = mPreProcessor ? mPreProcessor->getMaxDelay(transposition) : 0;
  // When there is a spectrum post-processor, its instance is asked for the delay instead of the
  // handle's own.
  P_handle* const own = mPostIndex[0] != -1 ? mPostProcessors[mPostIndex[0]].mInstance : mInstance;
  return pre + static_cast<Globals*>(own)->getMaxDelay(transposition, 1.0, false);
}

int QLNConfigInfo::getOBufLevel() const {
  if (mPostProcessors.empty()) {
    int const level = QLN_NAMESPACE::getOBufLevel(mInstance);
    return (mMode & 6) ? level / instanceChannels() : level;
  }
  int sum = 0;
  for (int i = 0; i < static_cast<int>(mPostProcessors.size()); ++i) {
    int const level = QLN_NAMESPACE::getOBufLevel(mPostProcessors[i].mInstance);
    // Entries 0 and 2 of mPostIndex are the spectrum and envelope analyses, whose levels are
    // counted per channel. An absent kind holds -1 and so matches no i.
    sum += (i == mPostIndex[0] || i == mPostIndex[2]) ? level / instanceChannels() : level;
  }
  return sum;
}

void QLNConfigInfo::reset() {
  for (auto p = mPostProcessors.rbegin(); p != mPostProcessors.rend(); ++p) static_cast<Globals*>(p->mInstance)->reset();
  if (mPreProcessor) mPreProcessor->reset();
  if (mInstance) static_cast<Globals*>(mInstance)->reset();
}

bool QLNConfigInfo::setSlot(int slot, double value) {
  // A slot that does not exist counts as success with nothing written. Control indices start at
  // -1, so a setter for an absent control ends here quietly.
  if (!mInstance || slot < 0 || slot >= mInstance->mRtParams.size()) return true;
  if (!std::isfinite(value)) {
    // Every frame analysed from now on would carry it into the output.
    char text[160];
    std::snprintf(text, sizeof text, "real-time value %g is not finite: slot %d keeps %g", value, slot,
                  mInstance->mRtParams[slot]);
    setErrorMessage(text);
    return false;
  }
  mInstance->mRtParams[slot] = value;
  return true;
}

namespace {

// Why the envelope stage would refuse these warp points for an analysis at `rate` Hz (0:
// not known), or null. Checked here because a refused point set fails every frame that
// carries it, long after the call that gave it.
char const* warpRefusal(int n, double const* from, double const* to, double rate) {
  if (n < 0 || n > Globals::kEnvWarpMaxPoints) return "the number of warp points is outside 0 .. 1024";
  if (n > 0 && (!from || !to)) return "warp points are missing";
  // Tested after narrowing to float, the type the values are stored in: 1e300 is finite as a
  // double but not as a float.
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(static_cast<float>(from[k])) || !std::isfinite(static_cast<float>(to[k])))
      return "a warp frequency is not finite";
  // An empty set is accepted, with null pointers too, and is stored as an array of length 0.
  if (n == 0) return nullptr;
  float lowest = static_cast<float>(to[0]), highest = lowest;
  for (int k = 1; k < n; ++k) {
    float const t = static_cast<float>(to[k]);
    if (t < static_cast<float>(to[k - 1])) return "the target frequencies decrease";
    lowest = std::min(lowest, t);
    highest = std::max(highest, t);
  }
  // At 44100 Hz, targets 0, 5000, 22050 pass, while 0, 5000, 20000 are refused because 20000 is
  // below 22050. With the rate unknown only the lower end is tested.
  if (lowest > 0.0f || (rate > 0.0 && highest < static_cast<float>(rate / 2.0)))
    return "the target frequencies do not cover 0 Hz to half the sample rate";
  return nullptr;
}

}  // namespace

template <int Which>
int QLNConfigInfo::setEnvWarpControlArray(int n, double const* from, double const* to) {
  // Which picks the source's pair (0) or the filter's; the first index is a slot in mRtParams, the
  // second an entry in mEnvWarpArrays.
  int32_t const idx = Which == 0 ? mEnvWarpIdx : mFilterEnvWarpIdx;
  int32_t const entry = Which == 0 ? mEnvWarpArray : mFilterEnvWarpArray;
  if (!mInstance || idx < 0 || entry < 0 || idx >= mInstance->mRtParams.size()) return -1;
  Globals& g = *static_cast<Globals*>(mInstance);
  if (entry >= g.mEnvWarpArrays.size()) return -1;
  if (char const* why = warpRefusal(n, from, to, g.mSampleRateIn)) {
    char text[200];
    std::snprintf(text, sizeof text, "setEnvWarpControlArray::%d warp points refused: %s; the warp is unchanged", n, why);
    setErrorMessage(text);
    return -1;
  }
  // Sources come first, then targets: with n 3 the sources fill places 0 to 2 and the targets 3 to
  // 5, so readers find n as half the length.
  g.mEnvWarpArrays.init(entry, 2 * n);
  auto values = g.mEnvWarpArrays[entry];
  for (int k = 0; k < n; ++k) {
    values[k] = static_cast<float>(from[k]);
    values[n + k] = static_cast<float>(to[k]);
  }
  // The slot holds the number of the array, not a frequency; it is written last, once the array is
  // filled.
  g.mRtParams[idx] = entry;
  return 0;
}

void QLNConfigInfo::setEnvWarpRTCtrl(int warpIdx, int warpEntry, int filterWarpIdx, int filterWarpEntry) {
  auto consistent = [](int idx, int entry) { return (idx >= 0 && entry >= 0) || (idx == -1 && entry == -1); };
  // Checked before any member changes, so a throw leaves the earlier indices in place.
  if (!consistent(warpIdx, warpEntry) || !consistent(filterWarpIdx, filterWarpEntry))
    throw QLNError("setEnvWarpRTCtrl::inconsistent init for realtime control indices.", eQLNError, -1);
  mEnvWarpIdx = warpIdx;
  mEnvWarpArray = warpEntry;
  mFilterEnvWarpIdx = filterWarpIdx;
  mFilterEnvWarpArray = filterWarpEntry;
  if (!mInstance) return;
  Globals& g = *static_cast<Globals*>(mInstance);
  // Entries that already exist are left alone, so warp points stored in them survive a second
  // call.
  for (int entry : {warpEntry, filterWarpEntry})
    if (entry >= 0 && entry >= g.mEnvWarpArrays.size()) g.mEnvWarpArrays.init(entry, 0);
}

void QLNConfigInfo::setPostProcessors(P_handle* spectrum, P_handle* transients, P_handle* envelope, P_handle* vuf,
                                     P_handle* f0) {
  struct Entry {
    P_handle* instance;
    int32_t kind;
    PostKind index;
  } const entries[5] = {{spectrum, 2, ePostSpectrum},
                        {transients, 8, ePostTransients},
                        {envelope, 4, ePostEnvelope},
                        {vuf, 16, ePostVuf},
                        {f0, 32, ePostF0}};
  // All appended before any merge, so that a refused merge leaves none of them unowned (the
  // list has room for them from the construction).
  for (Entry const& e : entries) {
    if (!e.instance) continue;
    // The index is the place in the list, not the kind: with only a spectrum and an envelope
    // analysis given to a fresh handle, they get 0 and 1 and the other kinds keep -1.
    mPostIndex[e.index] = static_cast<int32_t>(mPostProcessors.size());
    mPostProcessors.push_back({e.instance, e.kind});
  }
  for (PostProcessor const& p : mPostProcessors) mInstance->mergeRtParams(p.mInstance->mRtParams);
  // NaN marks a slot that no analysis gave a value, which can only be judged after all the merges.
  for (int i = 0; i < mInstance->mRtParams.size(); ++i)
    if (std::isnan(mInstance->mRtParams[i])) throw InternalError("Uninitialized real-time parameter\n", -1);
}

void QLNConfigInfo::getOBufLevels(BufferSizes& sizes) const {
  sizes = BufferSizes{};
  auto add = [&sizes](int32_t kind, P_handle* p) {
    int level = QLN_NAMESPACE::getOBufLevel(p);
    // Spectra and envelopes hold one item per channel, so dividing gives analysis steps; the other
    // kinds are added as they are.
    if (kind == 2 || kind == 4) level /= std::max(1, p->mNumChannels);
    switch (kind) {
      case 1: sizes.mSamples += level; break;
      case 2: sizes.mSpectra += level; break;
      case 4: sizes.mEnvelopes += level; break;
      case 8: sizes.mTransients += level; break;
      case 16: sizes.mVuf += level; break;
      case 32: sizes.mF0 += level; break;
      default: break;
    }
  };
  for (PostProcessor const& p : mPostProcessors) add(p.mKind, p.mInstance);
  // Mode 64 is a collector: its records are only input for the post-processors, so they are not
  // counted as output.
  if (mMode != 64 && mInstance) add(mMode, mInstance);
}

// The template body is visible only in this source file, so callers elsewhere link against these
// two instances.
template int QLNConfigInfo::setEnvWarpControlArray<0>(int, double const*, double const*);
template int QLNConfigInfo::setEnvWarpControlArray<1>(int, double const*, double const*);

QLN_END_NAMESPACE
