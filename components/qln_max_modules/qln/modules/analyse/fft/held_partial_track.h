// A partial held steady until a new component joins its spectral region: the region's bins go on
// along the partial's phase track rather than stretching the beat of the two as one sinusoid.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qln/foundations/qln_namespace.h"

// The track is followed once per region: a call costs more than most regions' work.
#if defined(__GNUC__)
#define QLN_HELD_TRACK_INLINE inline __attribute__((always_inline))
#else
#define QLN_HELD_TRACK_INLINE inline
#endif

QLN_BEGIN_NAMESPACE

// Two components within one main lobe form one region locked to one master, whose instantaneous
// frequency then wanders with their beat; stretched as it stands, the beat is slowed and the held
// partial's energy leaves its frequency. While a region holds a partial that was steady for a
// window before its level rose, each of its bins keeps the partial's frequency and only its own
// analysed deviation from it: its synthesis phase is its analysis phase carried along the
// partial's track, so the partial keeps its level and phase and the beat its rate. The hold ends
// once the region is back at the partial's frequency and level, or steady elsewhere, for a window.
class HeldPartialTrack {
 public:
  // Main thread: room for spectra of `bins` bins `binHz` apart.
  void prepare(int bins, double binHz);
  // Any thread: no partial is tracked, as before the first frame.
  void reset();
  // A new frame, read `analysisStep` samples after the last one and synthesised `synthesisStep`
  // after it, through a window of `windowSize`: the tracks of the last frame are the ones that go on.
  void beginFrame(double analysisStep, double synthesisStep, int windowSize);
  // The region [pos, off] locked to `master` of this frame with instantaneous frequencies `freq`
  // (Hz) and amplitudes `amp` (`ampStride` values apart), `size` bins: takes up the track of the
  // last frame's partial in the region and, while it is held, rescales the region's deviations
  // from its frequency by the analysis step over the synthesis step. Inline: a frame has some
  // hundreds of regions of a few bins each.
  void follow(float* freq, float const* amp, std::ptrdiff_t ampStride, int size, int master, int pos, int off);
  // follow() for a caller that knows following() and 0 <= pos <= master <= off < size <= bins().
  void followInside(float* freq, float const* amp, std::ptrdiff_t ampStride, int size, int master, int pos, int off);
  // Whether this frame's steps let the tracks go on, and the bins they are kept for.
  bool following() const { return mSteps; }
  int bins() const { return mBins; }
  // The region [pos, off] around `master` of a frame that carries its partial from before an
  // attack: the partial's track goes on unchanged.
  void keep(int pos, int off, int master);
  // Whether the region around `master` was held in the last frame followed.
  bool holding(int master) const;

 private:
  static constexpr float kSteadyBins = 0.1f;    // a steady partial's frequency, within this of its mean
  static constexpr float kSteadyLevel = 1.12f;  // and its level within 1 dB of its mean
  static constexpr float kRise = 1.4f;          // a component joins: the level rises 3 dB within a window
  static constexpr int kMeanWindows = 8;        // the mean frequency and level over up to this many windows

  struct Track {
    float freq = 0.0f, amp = 0.0f;  // the partial's steady frequency and level
    float last = 0.0f;              // the master's frequency when the region left the partial
    long frame = -2;                // the frame that last followed it
    int steady = 0;                 // frames in a row at the partial's frequency and level
    int away = 0;                   // frames in a row away from them
    bool held = false;
    int bin = -1;  // the bin nearest freq, -1 for none: a region holds the partial if it holds the bin
  };
  bool near(float f, float a, float freq, float amp) const {
    return std::fabs(f - freq) < mTol && a < amp * kSteadyLevel && a * kSteadyLevel > amp;
  }
  int binOf(float freq) const;
  void advance(Track& t, float f, float a) const;
  // The last frame's track whose partial lies in [pos, off], a held one first, then the one
  // nearest `master`; -1 when there is none.
  int find(int pos, int off, int master, int size) const;
  // Marks bin c's track as followed in this frame.
  void touch(int c);

  std::vector<Track> mTracks;  // per bin, the track whose master it was
  int mBins = 0;               // their number
  // One bit per bin, set where the last frame (mLastFollowed) or this one (mFollowed) left its
  // track, and a spare word: a region's search visits only those bins, not every bin around it.
  std::vector<std::uint64_t> mLastFollowed, mFollowed;
  float mBinHz = 0.0f;
  float mTol = 0.0f;  // kSteadyBins bins in Hz
  long mFrame = 0;
  // This frame's steps, worked out once for all its regions.
  bool mSteps = false;    // both steps positive and the bins known: the tracks go on
  bool mRescale = false;  // the steps differ: a held region's deviations are rescaled
  float mRatio = 1.0f;    // the analysis step over the synthesis step
  int mWindowFrames = 1;  // the frames in a window
  int mMeanFrames = 8;    // kMeanWindows windows of frames
};

inline void HeldPartialTrack::touch(int c) {
  std::uint64_t const bit = std::uint64_t{1} << (c & 63);
  std::size_t const w = static_cast<std::size_t>(c >> 6);
  mFollowed[w] |= bit;
  mLastFollowed[w] &= ~bit;
}

inline void HeldPartialTrack::advance(Track& t, float f, float a) const {
  int const window = mWindowFrames;
  if (!t.held) {
    if (near(f, a, t.freq, t.amp)) {
      ++t.steady;
      t.away = 0;
      float const w = 1.0f / static_cast<float>(std::min(t.steady, mMeanFrames));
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
  bool const back = near(f, a, t.freq, t.amp);
  bool const still = t.away > 0 && std::fabs(f - t.last) < 0.5f * mTol;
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
  int const lo = std::max(pos - 2, 0), hi = std::min(off + 2, size - 1);
  if (pos > off || lo > hi) return -1;
  Track const* const T = mTracks.data();
  std::uint64_t const* const L = mLastFollowed.data();
  // pos >= 0 and bin >= -1, so the difference cannot overflow; as unsigned it tests both bounds.
  unsigned const width = static_cast<unsigned>(off - pos);
  int j = -1;
  // Ascending, as a walk over the bins would meet them: the lower of two equally near wins.
  auto visit = [&](int c) {
    Track const& t = T[c];
    if (static_cast<unsigned>(t.bin - pos) > width) return;
    if (j < 0 || (t.held && !T[j].held) || (t.held == T[j].held && std::abs(c - master) < std::abs(j - master)))
      j = c;
  };
  unsigned const span = static_cast<unsigned>(hi - lo);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (span < 57) {
    // A region of a few bins: its bits in one load from the byte that holds bin lo (the row ends
    // on a spare word), the words' bytes in the row's order.
    std::uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<unsigned char const*>(L) + (lo >> 3), sizeof bits);
    bits = bits >> (lo & 7) & (~std::uint64_t{0} >> (63 - span));
    for (; bits != 0; bits &= bits - 1) visit(lo + __builtin_ctzll(bits));
    return j;
  }
#endif
  for (int w = lo >> 6, wEnd = hi >> 6; w <= wEnd; ++w) {
    std::uint64_t bits = L[w];
    if (w == lo >> 6) bits &= ~std::uint64_t{0} << (lo & 63);
    if (w == wEnd) bits &= ~std::uint64_t{0} >> (63 - (hi & 63));
    for (; bits != 0; bits &= bits - 1) visit((w << 6) + __builtin_ctzll(bits));
  }
  return j;
}

QLN_HELD_TRACK_INLINE void HeldPartialTrack::follow(float* freq, float const* amp, std::ptrdiff_t ampStride, int size,
                                                    int master, int pos, int off) {
  int const K = std::min(size, mBins);
  pos = std::max(pos, 0);
  off = std::min(off, K - 1);
  if (master < pos || master > off || !mSteps) return;
  followInside(freq, amp, ampStride, K, master, pos, off);
}

QLN_HELD_TRACK_INLINE void HeldPartialTrack::followInside(float* freq, float const* amp, std::ptrdiff_t ampStride,
                                                          int size, int master, int pos, int off) {
  int const j = find(pos, off, master, size);
  float const f = freq[master], a = amp[static_cast<std::ptrdiff_t>(master) * ampStride];
  // The track moves to the master's bin; the one it came from stays as the last frame left it.
  Track& t = mTracks[static_cast<std::size_t>(master)];
  if (j < 0) {
    t = Track{f, a, f, 0, 0, 0, false};
  } else {
    if (j != master) t = mTracks[static_cast<std::size_t>(j)];
    advance(t, f, a);
  }
  t.frame = mFrame;
  t.bin = binOf(t.freq);
  touch(master);
  if (!t.held || !mRescale) return;
  float const r = mRatio;
  for (int k = pos; k <= off; ++k) freq[k] = t.freq + (freq[k] - t.freq) * r;
}

QLN_END_NAMESPACE
