// The resampler's inner loop in each form of the sums: one loop body, instantiated with the
// plain, SSE, AVX and fused dot products, each vector one built for its instructions so that
// its sums inline.
#include "qln/modules/resample/resample_span.h"

#include <algorithm>

#include "qln/foundations/QLNMessages.h"

QLN_BEGIN_NAMESPACE

namespace resample_span {

namespace {

constexpr double kEps = 2.220446049250313e-16;

struct PlainDot {
  static float one(float const* a, float const* x, int n) { return resample_dot::scalar(a, x, n); }
  static void two(float const* a, float const* b, float const* x, int n, float& sa, float& sb) {
    resample_dot::scalar2(a, b, x, n, sa, sb);
  }
};

#ifdef QLN_RESAMPLE_SSE
struct SseDot {
  static float one(float const* a, float const* x, int n) { return resample_dot::sse(a, x, n); }
  static void two(float const* a, float const* b, float const* x, int n, float& sa, float& sb) {
    resample_dot::sse2(a, b, x, n, sa, sb);
  }
};
#endif

#ifdef QLN_RESAMPLE_AVX
struct AvxDot {
  __attribute__((target("avx"))) static float one(float const* a, float const* x, int n) {
    return resample_dot::avx(a, x, n);
  }
  __attribute__((target("avx"))) static void two(float const* a, float const* b, float const* x, int n, float& sa,
                                                 float& sb) {
    resample_dot::avx2(a, b, x, n, sa, sb);
  }
};

// The fused sums in the form the span's row length takes, decided once a span.
template <bool Unrolled>
struct FmaDot {
  __attribute__((target("avx,fma"))) static float one(float const* a, float const* x, int n) {
    return resample_dot::fma(a, x, n);
  }
  __attribute__((target("avx,fma"))) static void two(float const* a, float const* b, float const* x, int n, float& sa,
                                                     float& sb) {
    if (Unrolled)
      resample_dot::fma2Unrolled(a, b, x, n, sa, sb);
    else
      resample_dot::fma2Loop(a, b, x, n, sa, sb);
  }
};
#endif

// Outputs until the segment's end or the cache's, each centred on cache position
// idx + d + N + 1: row 0 at a whole position, else the two phases around it, weighted in
// double. Every field the loop reads is held in a local: the output stores could otherwise
// alias the source and force a reload each sample.
template <class Dot>
__attribute__((always_inline)) inline bool readSpan(State& s, Source const& src) {
  float const* const cache = src.cache;
  float const* const table = src.table;
  float const* const wrapRow = src.table + 1;  // phase L is phase 0 one input sample on
  float* const out = src.out;
  double const segOutLen = src.segOutLen, twoA = src.twoA, fL = src.filterOver;
  int const n = src.taps, L = src.filterOver, rowLen = src.rowLen, cacheFill = src.cacheFill, bufLen = src.bufLen;
  // Past this index the kernel's margin reaches the cache's end (a clamped index is past it too).
  int const idxEnd = cacheFill - src.margin;
  double K = s.K, step = s.step, count = s.count;
  int idx = s.idx, w = s.w;
  bool ended;
  for (;;) {
    double const d = K - idx;
    float const* const x = cache + idx;
    float y;
    if (d < kEps) {
      y = Dot::one(table, x, n);
    } else {
      // Below one but for a clamped index.
      double const pos = __builtin_expect(d < 1.0, 1) ? (1.0 - d) * fL : 0.0;
      int const p = static_cast<int>(pos);  // pos >= 0: the truncation is the floor
      double const alpha = pos - p;
      float const* const rowA = table + p * rowLen;
      float const* const rowB = p + 1 == L ? wrapRow : rowA + rowLen;
      float a, b;
      Dot::two(rowA, rowB, x + 1, n, a, b);
      y = static_cast<float>((1.0 - alpha) * a + alpha * b);
    }
    if (w >= bufLen) MessageDie("\n*** ERROR: %s\n", LookupMessage("resampler:bufsize"));
    out[w++] = y;
    count += 1.0;
    K += step;
    step += twoA;
    if (count >= segOutLen) {
      ended = true;
      break;
    }
    // The conversion truncates: K stays well inside the int range of a cache index.
    int const t = static_cast<int>(K);
    idx = t > 0 ? t : 0;
    if (idx >= idxEnd) {
      idx = std::min(idx, cacheFill);
      ended = false;
      break;
    }
  }
  s.K = K;
  s.step = step;
  s.count = count;
  s.idx = idx;
  s.w = w;
  return ended;
}

}  // namespace

bool readPlain(State& s, Source const& src) { return readSpan<PlainDot>(s, src); }

bool readSse(State& s, Source const& src) {
#ifdef QLN_RESAMPLE_SSE
  return readSpan<SseDot>(s, src);
#else
  return readSpan<PlainDot>(s, src);
#endif
}

#ifdef QLN_RESAMPLE_AVX
__attribute__((target("avx"))) bool readAvx(State& s, Source const& src) { return readSpan<AvxDot>(s, src); }
// The weighting of the two phases stays in separate double multiplies and adds (the file is
// built without contraction): only the sums are fused.
__attribute__((target("avx,fma"))) bool readFma(State& s, Source const& src) {
  return src.taps <= resample_dot::kUnrolledTaps ? readSpan<FmaDot<true>>(s, src) : readSpan<FmaDot<false>>(s, src);
}
#else
bool readAvx(State& s, Source const& src) { return readSse(s, src); }
bool readFma(State& s, Source const& src) { return readSse(s, src); }
#endif

}  // namespace resample_span

QLN_END_NAMESPACE
