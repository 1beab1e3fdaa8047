// The resampler's inner loop in each form of the sums: one loop body, instantiated with the
// plain, SSE, AVX and fused dot products, each vector one built for its instructions so that
// its sums inline.
#include "qln/modules/resample/resample_span.h"

#include <algorithm>
#include <cmath>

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

struct FmaDot {
  __attribute__((target("avx,fma"))) static float one(float const* a, float const* x, int n) {
    return resample_dot::fma(a, x, n);
  }
  __attribute__((target("avx,fma"))) static void two(float const* a, float const* b, float const* x, int n, float& sa,
                                                     float& sb) {
    resample_dot::fma2(a, b, x, n, sa, sb);
  }
};
#endif

// The output centred on cache position idx + d + N + 1: row 0 at a whole position, else the
// two phases around it, weighted in double.
template <class Dot>
__attribute__((always_inline)) inline float value(Source const& src, int idx, double d) {
  int const n = src.taps, L = src.filterOver;
  float const* x = src.cache + idx;
  if (d < kEps) return Dot::one(src.table, x, n);
  double const pos = d < 1.0 ? (1.0 - d) * L : 0.0;
  int const p = static_cast<int>(pos);  // pos >= 0: the truncation is the floor
  double const alpha = pos - p;
  float const* rowA = src.table + p * src.rowLen;
  // Phase L is phase 0 one input sample on.
  float const* rowB = p + 1 == L ? src.table + 1 : rowA + src.rowLen;
  float a, b;
  Dot::two(rowA, rowB, x + 1, n, a, b);
  return static_cast<float>((1.0 - alpha) * a + alpha * b);
}

template <class Dot>
__attribute__((always_inline)) inline bool readSpan(State& s, Source const& src) {
  double K = s.K, step = s.step, count = s.count;
  int idx = s.idx, w = s.w;
  bool ended;
  for (;;) {
    float const y = value<Dot>(src, idx, K - idx);
    if (w >= src.bufLen) MessageDie("\n*** ERROR: %s\n", LookupMessage("resampler:bufsize"));
    src.out[w++] = y;
    count += 1.0;
    K += step;
    step += src.twoA;
    if (count >= src.segOutLen) {
      ended = true;
      break;
    }
    idx = std::clamp(static_cast<int>(std::trunc(K)), 0, src.cacheFill);
    if (idx + src.margin >= src.cacheFill) {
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
__attribute__((target("avx,fma"))) bool readFma(State& s, Source const& src) { return readSpan<FmaDot>(s, src); }
#else
bool readAvx(State& s, Source const& src) { return readSse(s, src); }
bool readFma(State& s, Source const& src) { return readSse(s, src); }
#endif

}  // namespace resample_span

QLN_END_NAMESPACE
