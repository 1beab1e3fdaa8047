// A partial held steady until a new component joins its spectral region: the region's bins go on
// along the partial's phase track rather than stretching the beat of the two as one sinusoid.
#pragma once

#include <climits>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Entries a row of bins needs past its last one for forEachBinIn to read it four at a time.
constexpr std::size_t kBinRowPad = 3;

// Calls take(c), ascending, for every c in [from, to] whose row[c] lies in [lo, lo + width]
// (lo >= 0, each row[c] >= -1; with `vector`, kBinRowPad readable entries past `to`). A region's
// search rarely finds more than one such bin, so four at a time cost about a quarter.
template <class Take>
inline void forEachBinIn(int const* row, int from, int to, int lo, unsigned width, Take&& take, bool vector = true) {
  int c = from;
#if defined(__SSE2__)
  if (vector) {
    // As unsigned, row[c] - lo tests both bounds; offset by the sign bit, a signed compare does.
    __m128i const sign = _mm_set1_epi32(INT_MIN), base = _mm_set1_epi32(lo);
    __m128i const limit = _mm_set1_epi32(static_cast<int>(width ^ 0x80000000u));
    for (; c <= to; c += 4) {
      __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(row + c));
      __m128i const out = _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(v, base), sign), limit);
      unsigned in = ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(out))) & 0xfu;
      if (to - c < 3) in &= (1u << (to - c + 1)) - 1u;
      for (; in; in &= in - 1) take(c + __builtin_ctz(in));
    }
    return;
  }
#endif
  (void)vector;
  for (; c <= to; ++c)
    if (static_cast<unsigned>(row[c]) - static_cast<unsigned>(lo) <= width) take(c);
}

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
  // A new frame: the tracks of the last one are the ones that go on.
  void beginFrame();
  // The region [pos, off] locked to `master` of a frame with instantaneous frequencies `freq` (Hz)
  // and amplitudes `amp` (`ampStride` values apart), `size` bins, read `analysisStep` samples after the last frame and
  // synthesised `synthesisStep` after it, through a window of `windowSize`: takes up the track of
  // the last frame's partial in the region and, while it is held, rescales the region's
  // deviations from its frequency by analysisStep / synthesisStep.
  void follow(float* freq, float const* amp, int ampStride, int size, int master, int pos, int off, double analysisStep,
              double synthesisStep, int windowSize);
  // The region [pos, off] around `master` of a frame that carries its partial from before an
  // attack: the partial's track goes on unchanged.
  void keep(int pos, int off, int master);
  // Whether the region around `master` was held in the last frame followed.
  bool holding(int master) const;

 private:
  struct Track {
    float freq = 0.0f, amp = 0.0f;  // the partial's steady frequency and level
    float last = 0.0f;              // the master's frequency when the region left the partial
    long frame = -2;                // the frame that last followed it
    int steady = 0;                 // frames in a row at the partial's frequency and level
    int away = 0;                   // frames in a row away from them
    bool held = false;
    int bin = -1;  // the bin nearest freq, -1 for none: a region holds the partial if it holds the bin
  };
  int binOf(float freq) const;
  void advance(Track& t, float f, float a, int window) const;
  // The last frame's track whose partial lies in [pos, off], a held one first, then the one
  // nearest `master`; -1 when there is none.
  int find(int pos, int off, int master, int size) const;
  // The track at `bin` goes on in this frame: listed once, and no longer one of the last frame's.
  void touch(int bin) {
    Track& t = mTracks[static_cast<std::size_t>(bin)];
    if (t.frame != mFrame) mTouched[static_cast<std::size_t>(mTouchedCount++)] = bin;
    t.frame = mFrame;
    mLastBin[static_cast<std::size_t>(bin)] = -1;
  }

  std::vector<Track> mTracks;  // per bin, the track whose master it was
  // Per bin, the bin of its track's partial while that track is one the last frame followed,
  // else -1: a region's search reads this row alone.
  std::vector<int> mLastBin;
  // The bins whose tracks this frame and the last one followed, each listed once a frame (so at
  // most every bin): a new frame updates only their entries of mLastBin.
  std::vector<int> mTouched, mLastTouched;
  int mTouchedCount = 0, mLastTouchedCount = 0;
  float mBinHz = 0.0f;
  long mFrame = 0;
  // The frames in a window, for the window and analysis step they were last worked out for.
  int mWindowSize = -1;
  double mWindowStep = 0.0;
  int mWindowFrames = 1;
};

QLN_END_NAMESPACE
