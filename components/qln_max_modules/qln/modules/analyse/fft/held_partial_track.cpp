// A partial held steady until a new component joins its spectral region: its steady frequency
// and level, when it is held, and the region's frequencies rescaled about it while it is.
#include "qln/modules/analyse/fft/held_partial_track.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

QLN_BEGIN_NAMESPACE

namespace {
constexpr float kSteadyBins = 0.1f;  // a steady partial's frequency, within this of its mean
constexpr float kSteadyLevel = 1.12f;  // and its level within 1 dB of its mean
constexpr float kRise = 1.4f;  // a component joins: the level rises 3 dB within a window
constexpr int kMeanWindows = 8;  // the mean frequency and level over up to this many windows

bool near(float f, float a, float freq, float amp, float tol) {
  return std::fabs(f - freq) < tol && a < amp * kSteadyLevel && a * kSteadyLevel > amp;
}
}  // namespace

void HeldPartialTrack::prepare(int bins, double binHz) {
  mTracks.assign(static_cast<size_t>(std::max(bins, 0)), Track{});
  mBinHz = static_cast<float>(binHz);
  reset();
}

void HeldPartialTrack::reset() {
  std::fill(mTracks.begin(), mTracks.end(), Track{});
  mFrame = 0;
}

bool HeldPartialTrack::holding(int master) const {
  if (master < 0 || master >= static_cast<int>(mTracks.size())) return false;
  Track const& t = mTracks[static_cast<size_t>(master)];
  return t.frame == mFrame && t.held;
}

inline void HeldPartialTrack::advance(Track& t, float f, float a, int window) const {
  float const tol = kSteadyBins * mBinHz;
  if (!t.held) {
    if (near(f, a, t.freq, t.amp, tol)) {
      ++t.steady;
      t.away = 0;
      float const w = 1.0f / static_cast<float>(std::min(t.steady, kMeanWindows * window));
      t.freq += w * (f - t.freq);
      t.amp += w * (a - t.amp);
    } else if (t.steady >= window && t.away < window) {
      ++t.away;
      if (a > t.amp * kRise) {
        t.held = true;
        t.steady = t.away = 0;
      }
    } else {
      t = Track{f, a, f, t.frame, 0, 0, false};
    }
    t.last = f;
    return;
  }
  bool const back = near(f, a, t.freq, t.amp, tol);
  bool const still = t.away > 0 && std::fabs(f - t.last) < 0.5f * tol;
  t.steady = back ? t.steady + 1 : 0;
  t.away = back ? 0 : still ? t.away + 1 : 1;
  if (t.away == 1) t.last = f;
  if (t.steady >= window || t.away >= window) t = Track{f, a, f, t.frame, 0, 0, false};
}

inline int HeldPartialTrack::binOf(float freq) const {
  // Beyond any spectrum's bins (or not finite) the partial lies in no region.
  float const b = freq / mBinHz;
  if (!(std::fabs(b) < 1e9f)) return -1;
  // Rounds half away from zero without a library call: a float below 2^30 plus one half is
  // exact in double, so truncating the sum rounds as lround does.
  double const d = b;
  return static_cast<int>(d + std::copysign(0.5, d));
}

inline int HeldPartialTrack::find(int pos, int off, int master, int size) const {
  if (pos > off) return -1;
  Track const* const T = mTracks.data();
  long const last = mFrame - 1;
  // pos >= 0 and bin >= -1, so the difference cannot overflow; as unsigned it tests both bounds.
  unsigned const width = static_cast<unsigned>(off - pos);
  int j = -1;
  // A region spans some ten bins of which one or two hold a track: unrolled, the walk spends
  // its instructions on the tests rather than on the loop.
#pragma GCC unroll 4
  for (int c = std::max(pos - 2, 0), end = std::min(off + 2, size - 1); c <= end; ++c) {
    Track const& t = T[c];
    if (t.frame != last || static_cast<unsigned>(t.bin - pos) > width) continue;
    Track const* b = j < 0 ? nullptr : &T[j];
    if (!b || (t.held && !b->held) || (t.held == b->held && std::abs(c - master) < std::abs(j - master))) j = c;
  }
  return j;
}

void HeldPartialTrack::keep(int pos, int off, int master) {
  int const K = static_cast<int>(mTracks.size());
  if (!(mBinHz > 0.0f) || pos > off) return;
  int const j = find(std::max(pos, 0), std::min(off, K - 1), master, K);
  if (j >= 0) mTracks[static_cast<size_t>(j)].frame = mFrame;
}

void HeldPartialTrack::follow(float* freq, float const* amp, int ampStride, int size, int master, int pos, int off,
                              double analysisStep, double synthesisStep, int windowSize) {
  int const K = std::min(size, static_cast<int>(mTracks.size()));
  pos = std::max(pos, 0);
  off = std::min(off, K - 1);
  if (master < pos || master > off || !(analysisStep > 0.0) || !(synthesisStep > 0.0) || !(mBinHz > 0.0f)) return;
  if (windowSize != mWindowSize || analysisStep != mWindowStep) {
    // Every region of a frame, and most frames, share one window and step.
    mWindowSize = windowSize;
    mWindowStep = analysisStep;
    mWindowFrames = static_cast<int>(std::min(std::max(std::ceil(windowSize / analysisStep), 1.0), 1048576.0));
  }
  int const window = mWindowFrames;
  int const j = find(pos, off, master, K);
  float const f = freq[master], a = amp[static_cast<std::ptrdiff_t>(master) * ampStride];
  // The track moves to the master's bin; the one it came from stays as the last frame left it.
  Track& t = mTracks[static_cast<size_t>(master)];
  if (j < 0) {
    t = Track{f, a, f, 0, 0, 0, false};
  } else {
    if (j != master) t = mTracks[static_cast<size_t>(j)];
    advance(t, f, a, window);
  }
  t.frame = mFrame;
  t.bin = binOf(t.freq);
  if (!t.held || analysisStep == synthesisStep) return;
  float const r = static_cast<float>(analysisStep / synthesisStep);
  for (int k = pos; k <= off; ++k) freq[k] = t.freq + (freq[k] - t.freq) * r;
}

QLN_END_NAMESPACE
