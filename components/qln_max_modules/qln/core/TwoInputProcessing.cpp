// Short-sample and two-input processing, as namespace functions and their C-linkage forms. Short input is
// converted block by block on the stack, so no call allocates.
#include "qln/core/TwoInputProcessing.h"

#include <algorithm>
#include <array>

#include "qln/core/EngineInterface.h"
#include "qln/core/ErrorStore.h"
#include "qln/core/InterfaceGuard.h"
#include "qln/core/P_handle.h"
#include "qln/core/QLNConfigInfo.h"

// Turns caller buffers into float input for a handle's engine instance and hands back the output
// level. One short input goes through the handle's own process, while two inputs go straight to
// mInstance, so that path runs applyPending first. Short samples pass through stack blocks in
// order, and a negative result from one block ends the call. The C forms at the end add the
// exception guard.
QLN_BEGIN_NAMESPACE

namespace {

using interface_guard::info;

// The inverse of the short output's x * 32767.
constexpr float kShortScale = 1.0f / 32767.0f;
// Counts samples over all channels, not frames: with 6 channels a block holds 4096 / 6 = 682
// frames, and 1500 frames go in as 682, 682 and 136.
constexpr int kBlockSamples = 4096;

// Swallows whatever applyPending throws, so callers return -1 before the instance receives input
// with its changes half made.
bool applied(QLNConfigInfo& c) {
  try {
    c.applyPending();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int process2(QLN_handleS* h, float const* in1, float const* in2, int frames) {
  if (!h || !info(h)->mInstance || !applied(*info(h))) return -1;
  return process<float const, float const>(info(h)->mInstance, in1, frames, in2, frames);
}

int process(QLN_handleS* h, short const* in, int frames) {
  if (!h || !info(h)->mInstance) return -1;
  QLNConfigInfo& c = *info(h);
  if (!in || frames <= 0) return c.process(nullptr, frames);
  int const channels = std::max(1, c.mInstance->mNumChannels);
  // Above 4096 channels blockFrames would be 0 and the loop would never advance.
  if (channels > kBlockSamples) {
    setErrorMessage("process: too many channels for short input");
    return -1;
  }
  int const blockFrames = kBlockSamples / channels;
  std::array<float, kBlockSamples> b;
  int r = 0;
  for (int done = 0; done < frames && r >= 0; done += blockFrames) {
    int const n = std::min(blockFrames, frames - done);
    short const* s = in + static_cast<long>(done) * channels;
    for (int i = 0; i < n * channels; ++i) b[i] = s[i] * kShortScale;
    r = c.process(b.data(), n);
  }
  // The level after the last block, not a sum over the blocks.
  return r;
}

int process2(QLN_handleS* h, short const* in1, short const* in2, int frames) {
  if (!h || !info(h)->mInstance || !applied(*info(h))) return -1;
  P_handle* const g = info(h)->mInstance;
  int const channels = std::max(1, g->mNumChannels);
  if (channels > kBlockSamples) {
    setErrorMessage("process2: too many channels for short input");
    return -1;
  }
  int const blockFrames = kBlockSamples / channels;
  std::array<float, kBlockSamples> b1, b2;
  // The casts give both returns one type, which the lambda's deduced return type requires.
  auto convert = [&](short const* in, int first, int n, float* out) {
    if (!in) return static_cast<float const*>(nullptr);  // a null input feeds zeros
    short const* s = in + static_cast<long>(first) * channels;
    for (int i = 0; i < n * channels; ++i) out[i] = s[i] * kShortScale;
    return static_cast<float const*>(out);
  };
  // The loop would not run for such a count, so the engine is called once and supplies the result.
  if (frames <= 0) return process<float const, float const>(g, nullptr, frames, nullptr, frames);
  int r = 0;
  for (int done = 0; done < frames; done += blockFrames) {
    int const n = std::min(blockFrames, frames - done);
    r = process<float const, float const>(g, convert(in1, done, n, b1.data()), n, convert(in2, done, n, b2.data()), n);
    if (r < 0) return r;
  }
  return r;
}

QLN_END_NAMESPACE

namespace qln = QLN_NAMESPACE;
using qln::interface_guard::guarded;

extern "C" {

int qln_process2_f(QLN_handleS* h, float const* in1, float const* in2, int frames) {
  return guarded("qln_process2_f", -1, [&] { return qln::process2(h, in1, in2, frames); });
}

int qln_process(QLN_handleS* h, short const* in, int frames) {
  return guarded("qln_process", -1, [&] { return qln::process(h, in, frames); });
}

int qln_process2(QLN_handleS* h, short const* in1, short const* in2, int frames) {
  return guarded("qln_process2", -1, [&] { return qln::process2(h, in1, in2, frames); });
}

}  // extern "C"
