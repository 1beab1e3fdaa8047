// The sound input channel's view of its input ring: which input frames it holds, copying a
// frame's samples out of it, the zeros past the end, and the frames the next step needs.
#include <algorithm>
#include <cmath>

#include "qln/core/Globals.h"
#include "qln/foundations/lane_gather.h"
#include "qln/modules/icanal/Module_Canal.h"

QLN_BEGIN_NAMESPACE

namespace {
// One channel of a stereo run: src[0], src[2], ... into n outputs (a run is at most a ring's
// frames); the gather never loads beyond src[2n - 2], the last sample taken, as the second
// channel's run may end at the ring's end.
float* takeEveryOther(float const* src, int64_t n, float* out) {
  gatherLane(src, 2, static_cast<int>(n), out);
  return out + n;
}
}  // namespace

void Module_Canal::resetRing() {
  Globals& g = *mGlobals;
  std::vector<float>& ring = g.mInputRing[mCanal];
  ring.assign(static_cast<size_t>(mRingFrames) * static_cast<size_t>(mNumChannels), 0.0f);
  g.mRingWritePos[mCanal] = 0;
  g.mRingWraps[mCanal] = 0;
  requiredFrames() = 0;
}

int64_t Module_Canal::storedFrames() const {
  Globals const& g = *mGlobals;
  return static_cast<int64_t>(g.mRingWraps[mCanal]) * mRingFrames + g.mRingWritePos[mCanal] / mNumChannels;
}

int64_t Module_Canal::frameStart() const { return frameStartAt(mFramePos); }

int64_t Module_Canal::frameStartAt(double pos) const {
  // A centred window lies around the frame position; other frames end at it.
  if (centred()) return std::llrint(pos - (mWindowLength - 1) / 2.0);
  return std::llrint(pos) - mWindowLength;
}

int64_t Module_Canal::frameEnd() const { return frameStart() + mWindowLength; }

void Module_Canal::copyFromRing(int64_t first, int n, float* out) const {
  Globals const& g = *mGlobals;
  float const* ring = g.mInputRing[mCanal].data();
  int const ch = mNumChannels;
  int64_t const L = mRingFrames;
  // Ring slot of the first frame: the write index holds the oldest stored frame.
  int64_t slot = (first - storedFrames() + g.mRingWritePos[mCanal] / ch) % L;
  if (slot < 0) slot += L;
  // At most two runs (more only for n > L): up to the ring's end, then on from its start.
  for (int64_t left = n; left > 0; slot = 0) {
    int64_t const run = std::min(left, L - slot);
    float const* src = ring + slot * ch + mTrack;
    if (ch == 1) out = std::copy_n(src, run, out);
    else if (ch == 2) out = takeEveryOther(src, run, out);
    else
      for (int64_t i = 0; i < run; ++i, src += ch) *out++ = *src;
    left -= run;
  }
}

void Module_Canal::copyFromBlock(int n, float* out) const {
  float const* ring = mGlobals->mInputRing[mCanal].data();
  int const ch = mNumChannels;
  int const L = mRingFrames;
  int const first = centred() ? (L - n) / 2 : L - n;
  float const* src = ring + static_cast<int64_t>(first) * ch + mTrack;
  for (int i = 0; i < n; ++i, src += ch) out[i] = *src;
}

void Module_Canal::storeZeros(int n) {
  Globals& g = *mGlobals;
  std::vector<float>& ring = g.mInputRing[mCanal];
  int const size = static_cast<int>(ring.size());
  int& at = g.mRingWritePos[mCanal];
  for (int left = n * mNumChannels; left > 0;) {
    int const run = std::min(left, size - at);
    std::fill_n(ring.begin() + at, run, 0.0f);
    at += run;
    left -= run;
    if (at == size) {
      at = 0;
      ++g.mRingWraps[mCanal];
    }
  }
}

void Module_Canal::markInputEnd() {
  int64_t const end = storedFrames();
  auto mark = [end](Module_Canal& c) {
    if (c.mEndSample != kUnknownSample) return;
    c.mEndSample = end;
    c.mEndTime = end / c.mSampleRate;
  };
  mark(*this);
  for (Module* m : mGlobals->mInputShared[mCanal])
    if (Module* c = m ? m->matchesType(mCanalID) : nullptr) mark(*static_cast<Module_Canal*>(c));
}

void Module_Canal::requireNextFrame() {
  // Backward or zero moves need no new frames: the count never goes below 0.
  int64_t const need = std::max<int64_t>(0, frameEnd() - storedFrames());
  requiredFrames() = std::max<int32_t>(requiredFrames(), static_cast<int32_t>(need));
}

QLN_END_NAMESPACE
