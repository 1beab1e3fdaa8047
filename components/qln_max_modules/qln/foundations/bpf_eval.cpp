// Breakpoint records as functions: one bisection serves evaluation, the interval mean and
// point removal; all arithmetic in single precision, as the stored points are.

#include "qln/foundations/bpf_eval.h"

#include <cmath>
#include <cstring>

QLN_BEGIN_NAMESPACE

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;

// Where x falls among the points of a record of at least two: an exact hit at `hit`, or the
// pair lo < hi around it. The first probe is the record's middle, later ones the bracket's.
struct Bracket {
  int lo, hi, hit;
};

Bracket bisect(BreakPoint const* r, float x) {
  Bracket b{0, r->count - 1, -1};
  int m = r->count / 2;
  while (b.hi - b.lo >= 2) {
    if (x > r->x[m]) {
      b.lo = m;
    } else if (x == r->x[m]) {
      b.hit = m;
      return b;
    } else {
      b.hi = m;
    }
    m = (b.lo + b.hi) / 2;
  }
  return b;
}

float interpolate(BreakPoint const* r, Bracket const& b, float x) {
  float const t = (x - r->x[b.lo]) / (r->x[b.hi] - r->x[b.lo]);
  return t * r->y[b.hi] + (1.f - t) * r->y[b.lo];
}

bool usable(BreakPoint const* r) { return r && r->count > 0; }

template <bool kKeepZeros>
float evaluate(BreakPoint const* r, float x) {
  if (!usable(r)) return 0.f;
  int const n = r->count;
  if (r->x[0] >= x) return r->y[0];
  if (x >= r->x[n - 1]) return r->y[n - 1];
  Bracket const b = bisect(r, x);
  if (b.hit >= 0) return r->y[b.hit];
  if (kKeepZeros && (r->y[b.lo] == 0.f || r->y[b.hi] == 0.f)) return 0.f;
  return interpolate(r, b, x);
}

void removePoint(BreakPoint* r, int i) {
  int const after = r->count - i - 1;
  std::memmove(r->x + i, r->x + i + 1, static_cast<size_t>(after) * sizeof(float));
  std::memmove(r->y + i, r->y + i + 1, static_cast<size_t>(after) * sizeof(float));
  --r->count;
}

}  // namespace

float bpf_EvalBreakPoint(BreakPoint const* record, float x) { return evaluate<false>(record, x); }

float bpf_EvalBreakPointForceZeros(BreakPoint const* record, float x) { return evaluate<true>(record, x); }

float bpf_EvalMeanBreakPoint(BreakPoint const* record, float a, float b) {
  if (!usable(record)) return 0.f;
  BreakPoint const* r = record;
  int const n = r->count;
  float const lo = a < b ? a : b, hi = a < b ? b : a;
  if (r->x[0] >= hi) return r->y[0];
  if (lo >= r->x[n - 1]) return r->y[n - 1];

  // The value at each bound and the first (last) point strictly inside the interval.
  float vLo, vHi;
  int iLo, iHi;
  if (lo < r->x[0]) {
    vLo = r->y[0];
    iLo = 0;
  } else {
    Bracket const k = bisect(r, lo);
    vLo = k.hit >= 0 ? r->y[k.hit] : interpolate(r, k, lo);
    iLo = k.hit >= 0 ? k.hit + 1 : k.hi;
  }
  if (hi > r->x[n - 1]) {
    vHi = r->y[n - 1];
    iHi = n - 1;
  } else {
    Bracket const k = bisect(r, hi);
    vHi = k.hit >= 0 ? r->y[k.hit] : interpolate(r, k, hi);
    iHi = k.hit >= 0 ? k.hit - 1 : k.lo;
  }
  if (iLo > iHi) return (vLo + vHi) * 0.5f;
  if (hi - lo < std::fmax(std::fabs(lo), std::fabs(hi)) * kFloatEpsilon) return (vLo + vHi) * 0.5f;

  float area = (r->x[iLo] - lo) * (vLo + r->y[iLo]) * 0.5f;
  for (int k = iLo; k < iHi; ++k) area += (r->x[k + 1] - r->x[k]) * (r->y[k] + r->y[k + 1]) * 0.5f;
  area += (hi - r->x[iHi]) * (vHi + r->y[iHi]) * 0.5f;
  return area / (hi - lo);
}

void bpf_ExtractBreakPoint(BreakPoint* record, float x) {
  if (!usable(record)) return;
  int const n = record->count;
  if (record->x[0] >= x) return removePoint(record, 0);
  if (x >= record->x[n - 1]) return removePoint(record, n - 1);
  Bracket const b = bisect(record, x);
  if (b.hit >= 0) return removePoint(record, b.hit);
  removePoint(record, record->x[b.hi] - x <= x - record->x[b.lo] ? b.hi : b.lo);
}

bool bpf_GetBreakPoint(BreakPoint const* record, int index, float* x, float* y) {
  if (!record || index < 0 || index >= record->count) return false;
  if (x) *x = record->x[index];
  if (y) *y = record->y[index];
  return true;
}

QLN_END_NAMESPACE
