// The multi-analysis handle's setters, levels and frame output.
#include "qln/core/MultiAnalysisInterface.h"

#include <algorithm>

#include "qln/core/EngineInterface.h"
#include "qln/core/InterfaceGuard.h"
#include "qln/core/P_handle.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/RecordReaders.h"

// Writes the envelope and voicing controls of a multi-analysis handle and hands out its finished
// frames. The setters use slot indices stored on the handle. Both frame readers share frameOutput,
// which picks the instance to read from and trims the request to whole steps over all channels.
QLN_BEGIN_NAMESPACE

namespace {

using interface_guard::info;

// At least 1, because the result serves as a divisor.
int channelsOf(P_handle const* p) { return std::max(1, p->mNumChannels); }

// Whole steps of frames of `kind` (2 spectrum, 4 envelope): from the handle's own instance
// when it is an analysis of that kind, else from the post-processor of that kind.
int frameOutput(QLN_handleS* h, DataFrame** frames, int n, int kind, QLNConfigInfo::PostKind post) {
  if (!h || !frames || n <= 0) return 0;
  QLNConfigInfo& c = *info(h);
  if (!c.mInstance) return 0;
  P_handle* source = nullptr;
  // Without post-processors the handle's own instance is the only source, and its mode must equal
  // the requested kind. Otherwise the stored index picks the post-processor, and an index out of
  // range yields no steps.
  if (c.mPostProcessors.empty()) {
    if (c.mMode != kind) return 0;
    source = c.mInstance;
  } else {
    int const i = c.mPostIndex[post];
    if (i < 0 || i >= static_cast<int>(c.mPostProcessors.size())) return 0;
    source = c.mPostProcessors[i].mInstance;
  }
  int const C = channelsOf(c.mInstance);
  int const L = getOBufLevel(source);
  // A step is one frame per channel, so an incomplete step stays in the buffer: with 2 channels, a
  // level of 7 and n = 5, min(10, 6) = 6 frames are taken, which is 3 steps.
  int const want = std::min(n * C, L - L % C);
  if (want <= 0) return 0;
  return getOutput(source, frames, want, nullptr) / channelsOf(source);
}

}  // namespace

void setMEnvRescale(QLN_handleS* h, double a, double b) {
  if (!h) return;
  info(h)->setSlot(info(h)->mFilterEnvRescaleIdx0, a);
  info(h)->setSlot(info(h)->mFilterEnvRescaleIdx1, b);
}

void setMEnvF0Max(QLN_handleS* h, double f0) {
  if (h) info(h)->setSlot(info(h)->mFilterF0MaxIdx, f0);
}

void setMEnvLPCOrder(QLN_handleS* h, int order) {
  if (h) info(h)->setSlot(info(h)->mFilterLpcOrderIdx, order);
}

int setMEnvWarp(QLN_handleS* h, int n, double const* from, double const* to) {
  // Template argument 1 selects the envelope analysis's warp; 0 is the spectrum's.
  return h ? info(h)->setEnvWarpControlArray<1>(n, from, to) : -1;
}

void setMVufNoiseErrorLevel(QLN_handleS* h, double level) {
  if (h) info(h)->setSlot(info(h)->mVufErrLevIdx, std::clamp(level, 0.0, 1.0));
}

void getOBufSizes(QLN_handleS* h, BufferSizes& sizes) {
  sizes = BufferSizes{};
  if (h) info(h)->getOBufLevels(sizes);
}

int getSpectralOutput(QLN_handleS* h, DataFrame** frames, int n) {
  return frameOutput(h, frames, n, 2, QLNConfigInfo::ePostSpectrum);
}

int getEnvelopeOutput(QLN_handleS* h, DataFrame** frames, int n) {
  return frameOutput(h, frames, n, 4, QLNConfigInfo::ePostEnvelope);
}

QLN_END_NAMESPACE
