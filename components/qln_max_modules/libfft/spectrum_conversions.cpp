// Spectrum conversions of the FFT analysis. The vector forms work on groups of four bins in
// 16-byte vectors: an octant-reduced polynomial in place of atan2, wrapping with ties away
// from zero, and additively accumulated phase offsets per lane.

#include "libfft/spectrum_conversions.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/cpu_features.h"

QLN_BEGIN_NAMESPACE

namespace {

float const kPiF = 3.1415927f;
float const kHalfPiF = 1.5707964f;
float const kTwoPiF = 6.2831855f;
float const kInvTwoPiF = 0.15915494f;
double const kTwoPi = 6.283185307179586476925;
int const kLanes = 4;

// Phase step per bin of a delay of (L-1)/2 samples, the window centre.
float detrendStep(int L, int N) { return static_cast<float>((L - 1) * kTwoPi / (2.0 * N)); }

// Nearest integer, ties to even, by the default rounding of an addition: exact for
// |v| < 2^22, far beyond any phase divided by 2 pi here.
float nearestEven(float v) {
  float const shift = 12582912.0f;  // 1.5 * 2^23
  return (v + shift) - shift;
}
float wrapEven(float p) { return p - kTwoPiF * nearestEven(p * kInvTwoPiF); }

// Ties away from zero, exactly: the truncated value is corrected by the exact remainder.
float roundAway(float v) {
  float const t = std::trunc(v);
  return std::fabs(v - t) >= 0.5f ? t + std::copysign(1.0f, v) : t;
}
float wrapAway(float p) { return p - kTwoPiF * roundAway(p * kInvTwoPiF); }

// DC and Nyquist. Scalar: phase 0 when v >= 0, else pi, so a NaN gets pi. Vector: pi only
// for v < 0, so a NaN gets 0.
void realBinScalar(float v, float* out) {
  out[0] = std::fabs(v);
  out[1] = v >= 0.f ? 0.f : kPiF;
}
void realBinVector(float v, float* out) {
  out[0] = std::fabs(v);
  out[1] = v < 0.f ? kPiF : 0.f;
}

float nyquistFrequency(double sr, float phase, float previous, float (*wrap)(float)) {
  return std::fabs(wrap(phase - previous)) < 0.1f ? static_cast<float>(sr / 2) : static_cast<float>(sr / 2 - 0.1);
}

// The vector forms' preconditions; other sizes take the scalar form.
bool vectorSize(int N) { return N >= 8 && N % 8 == 0; }

// Four lanes of floats, and the lane operations the vector forms are made of.
typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

#if defined(__clang__)
#define QLN_SHUFFLE2(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
#define QLN_SHUFFLE2(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, I4{i0, i1, i2, i3})
#endif

F4 splat(float v) { return F4{v, v, v, v}; }
I4 splatI(int v) { return I4{v, v, v, v}; }
F4 load(float const* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
// Same-size vector casts reinterpret the lanes' bits.
F4 bits(I4 v) { return (F4)v; }  // NOLINT: the vector cast is the bit cast
I4 bits(F4 v) { return (I4)v; }  // NOLINT
F4 vabs(F4 x) { return bits(bits(x) & splatI(0x7fffffff)); }
F4 vcopysign(F4 magnitude, F4 sign) {
  return bits((bits(magnitude) & splatI(0x7fffffff)) | (bits(sign) & splatI(static_cast<int>(0x80000000u))));
}
// Lanes of a where the mask is set, of b elsewhere.
F4 vselect(I4 mask, F4 a, F4 b) { return bits((bits(a) & mask) | (bits(b) & ~mask)); }

F4 vsqrt(F4 x) {
#if defined(__SSE2__)
  return _mm_sqrt_ps(x);
#else
  for (int j = 0; j < kLanes; ++j) x[j] = std::sqrt(x[j]);
  return x;
#endif
}

// Truncation toward zero; a lane out of the int range (or NaN) gives a value whose
// correction below leaves NaN or the lane's own huge value, as the vector unit does.
F4 vtrunc(F4 x) {
#if defined(__SSE2__)
  return _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
#else
  for (int j = 0; j < kLanes; ++j) x[j] = std::trunc(x[j]);
  return x;
#endif
}

F4 vroundAway(F4 v) {
  F4 const t = vtrunc(v);
  return vselect(vabs(v - t) >= splat(0.5f), t + vcopysign(splat(1.0f), v), t);
}
F4 vwrapAway(F4 p) { return p - splat(kTwoPiF) * vroundAway(p * splat(kInvTwoPiF)); }

// The odd polynomial of atan on [-1, 1] (error below 2.2e-8).
F4 vatanPoly(F4 r) {
  F4 const r2 = r * r;
  return r * (splat(1.0f) + r2 * (splat(-0.33333018f) + splat(0.0025736135f) * r2 *
                                                            ((r2 + splat(1.1907636f)) * r2 + splat(2.4787807f)) *
                                                            ((r2 - splat(4.877095f)) * r2 + splat(6.6592264f)) *
                                                            ((r2 - splat(2.154753f)) * r2 + splat(4.70582f))));
}

// atan2 by octant reduction: re of magnitude at most 2^-126 becomes 2^-126 with its sign;
// |im| <= |re| takes atan(im/re) about 0 or +-pi, otherwise atan(-re/im) about +-pi/2.
// Both quotients are formed and one is kept.
F4 vatan2(F4 im, F4 re) {
  F4 const tiny = splat(1.17549435e-38f);
  re = vselect(vabs(re) <= tiny, vcopysign(tiny, re), re);
  F4 const halfPi = splat(kHalfPiF);
  F4 const h = vcopysign(halfPi, im);
  I4 const near = vabs(im) <= vabs(re);
  F4 const r = vselect(near, im / re, -re / im);
  return vselect(near, h - vcopysign(halfPi, re * im), h) + vatanPoly(r);
}

// Four bins of a packed (or complex-pair) buffer split into real and imaginary lanes.
struct Group {
  explicit Group(float const* p) {
    F4 const a = load(p), b = load(p + kLanes);
    re = QLN_SHUFFLE2(a, b, 0, 2, 4, 6);
    im = QLN_SHUFFLE2(a, b, 1, 3, 5, 7);
  }
  F4 re, im;
};

void storePairs(float* p, F4 a, F4 b) {
  store(p, QLN_SHUFFLE2(a, b, 0, 4, 1, 5));
  store(p + kLanes, QLN_SHUFFLE2(a, b, 2, 6, 3, 7));
}

// Lane offsets k x for bins 4g ... 4g+3, advanced by 4x per group; with `reduce` they stay
// in [0, 2pi) by one subtraction per group.
struct LaneOffsets {
  LaneOffsets(float step, bool reduce) : mReduce(reduce) {
    for (int j = 0; j < kLanes; ++j) v[j] = reduced(static_cast<float>(j) * step);
    mStep = splat(reduced(kLanes * step));
  }
  void advance() {
    v += mStep;
    if (mReduce) v = vselect(v >= splat(kTwoPiF), v - splat(kTwoPiF), v);
  }
  float reduced(float a) const { return mReduce ? a - kTwoPiF * std::floor(a * kInvTwoPiF) : a; }
  F4 step() const { return mStep; }
  bool reduces() const { return mReduce; }
  F4 v;

 private:
  bool mReduce;
  F4 mStep;
};

// Every lane but the DC lane of the first group.
I4 binLanes(int k0) { return k0 == 0 ? I4{0, -1, -1, -1} : splatI(-1); }

bool cartofreqVSScalar(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq,
                       float* state) {
  float const x = detrendStep(L, N);
  float const dc = spec[0], nyquist = spec[1];
  float const omega = static_cast<float>(kTwoPi * hop / N);
  float const c1 = static_cast<float>(sr / (kTwoPi * hop)), c2 = static_cast<float>(kTwoPi * hop / sr);
  bool zero = false;
  float delta = 0.f, expected = 0.f;
  for (int k = 1; k < N / 2; ++k) {
    float const re = spec[2 * k], im = spec[2 * k + 1];
    delta += x;
    if (delta > kTwoPiF) delta -= kTwoPiF;
    expected += omega;
    float const a = std::sqrt(re * re + im * im);
    ampPh[2 * k] = a;
    float phi = delta;
    if (a > 0.f)
      phi += std::atan2(im, re);
    else
      zero = true;
    float const f = (wrapEven(phi - state[k] - expected) + expected) * c1;
    freq[k] = f;
    state[k] = wrapEven(state[k] + f * c2);
    ampPh[2 * k + 1] = state[k];
  }
  realBinScalar(dc, ampPh);
  freq[0] = 0.f;
  realBinScalar(nyquist, ampPh + N);
  freq[N / 2] = nyquistFrequency(sr, ampPh[N + 1], state[N / 2], wrapEven);
  state[N / 2] = ampPh[N + 1];
  return zero;
}

// The phase-vocoder state of one frame's vector pass, shared by its four- and eight-bin groups:
// the lane offsets advance by four bins at a time whatever the group width, so both widths
// add them in the same order.
struct PvPass {
  PvPass(int L, int N, double sr, double hop)
      : c1(splat(static_cast<float>(sr / (kTwoPi * hop)))),
        c2(splat(static_cast<float>(kTwoPi * hop / sr))),
        delta(detrendStep(L, N), true),
        expected(static_cast<float>(kTwoPi * hop / N), false) {}
  F4 const c1, c2;
  LaneOffsets delta, expected;
  I4 silentBins = splatI(0);
};

void fourBins(PvPass& s, int k0, float const* spec, float* ampPh, float* freq, float* state) {
  Group g(spec + 2 * k0);
  if (k0 == 0) g.im[0] = 0.f;  // the Nyquist slot; bin 0 is redone below
  F4 const a = vsqrt(g.re * g.re + g.im * g.im);
  F4 phi = vatan2(g.im, g.re) + s.delta.v;
  phi = vselect(phi >= splat(kPiF), phi - splat(kTwoPiF), phi);
  I4 const silent = ~(a > splat(0.f));
  s.silentBins |= silent & binLanes(k0);
  phi = vselect(silent, s.delta.v, phi);
  F4 const previous = load(state + k0);
  F4 const f = (vwrapAway(phi - previous - s.expected.v) + s.expected.v) * s.c1;
  F4 const ph = vwrapAway(previous + f * s.c2);
  store(freq + k0, f);
  store(state + k0, ph);
  storePairs(ampPh + 2 * k0, a, ph);
  s.delta.advance();
  s.expected.advance();
}

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QLN_SPECTRUM_AVX 1

// The eight-bin groups: each operation of fourBins on eight lanes, in the same order and
// with the same roundings (no operation fuses), so every lane gets the four-bin value.
#define QLN_AVX __attribute__((target("avx"), always_inline)) inline

QLN_AVX __m256 splat8(float v) { return _mm256_set1_ps(v); }
QLN_AVX __m256 abs8(__m256 x) { return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }
QLN_AVX __m256 copysign8(__m256 magnitude, __m256 sign) {
  __m256 const signBit = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
  return _mm256_or_ps(_mm256_andnot_ps(signBit, magnitude), _mm256_and_ps(sign, signBit));
}
// Lanes of a where the mask is set, of b elsewhere; every mask here is a comparison's, all
// ones or all zeros per lane, so the sign bit the blend reads decides as the whole lane would.
// Written out because the compiler turns the blend intrinsic into a sign test that AVX
// without AVX2 has no 256-bit integer form for, and then blends lane by lane.
QLN_AVX __m256 select8(__m256 mask, __m256 a, __m256 b) {
  __m256 r;
  __asm__("vblendvps %3, %2, %1, %0" : "=x"(r) : "x"(b), "x"(a), "x"(mask));
  return r;
}
QLN_AVX __m256 pair8(F4 low, F4 high) { return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1); }

QLN_AVX __m256 roundAway8(__m256 v) {
  __m256 const t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(v));
  __m256 const far = _mm256_cmp_ps(abs8(_mm256_sub_ps(v, t)), splat8(0.5f), _CMP_GE_OQ);
  return select8(far, _mm256_add_ps(t, copysign8(splat8(1.0f), v)), t);
}
QLN_AVX __m256 wrapAway8(__m256 p) {
  return _mm256_sub_ps(p, _mm256_mul_ps(splat8(kTwoPiF), roundAway8(_mm256_mul_ps(p, splat8(kInvTwoPiF)))));
}

QLN_AVX __m256 atanPoly8(__m256 r) {
  __m256 const r2 = _mm256_mul_ps(r, r);
  __m256 const p1 = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(r2, splat8(1.1907636f)), r2), splat8(2.4787807f));
  __m256 const p2 = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(r2, splat8(4.877095f)), r2), splat8(6.6592264f));
  __m256 const p3 = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(r2, splat8(2.154753f)), r2), splat8(4.70582f));
  __m256 t = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(splat8(0.0025736135f), r2), p1), p2), p3);
  t = _mm256_add_ps(splat8(-0.33333018f), t);
  return _mm256_mul_ps(r, _mm256_add_ps(splat8(1.0f), _mm256_mul_ps(r2, t)));
}

QLN_AVX __m256 atan28(__m256 im, __m256 re) {
  __m256 const tiny = splat8(1.17549435e-38f);
  re = select8(_mm256_cmp_ps(abs8(re), tiny, _CMP_LE_OQ), copysign8(tiny, re), re);
  __m256 const halfPi = splat8(kHalfPiF);
  __m256 const h = copysign8(halfPi, im);
  __m256 const near = _mm256_cmp_ps(abs8(im), abs8(re), _CMP_LE_OQ);
  __m256 const minusRe = _mm256_xor_ps(re, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u))));
  // One quotient of the operands each lane keeps: the same value as forming both.
  __m256 const r = _mm256_div_ps(select8(near, im, minusRe), select8(near, re, im));
  __m256 const base = select8(near, _mm256_sub_ps(h, copysign8(halfPi, _mm256_mul_ps(re, im))), h);
  return _mm256_add_ps(base, atanPoly8(r));
}

// The lane offsets of two consecutive four-bin groups, each half advanced as LaneOffsets
// advances its four lanes, so the halves keep the four-bin values bit for bit. kReduce is the
// four-lane offsets' own choice, fixed here so that the loop holds no test of it.
template <bool kReduce>
struct EightOffsets {
  QLN_AVX explicit EightOffsets(LaneOffsets& four) : mStep(pair8(four.step(), four.step())) {
    assert(four.reduces() == kReduce);
    F4 const first = four.v;
    four.advance();
    v = pair8(first, four.v);
  }
  QLN_AVX void advance() {
    v = _mm256_add_ps(v, mStep);
    if (kReduce) v = select8(_mm256_cmp_ps(v, splat8(kTwoPiF), _CMP_GE_OQ), _mm256_sub_ps(v, splat8(kTwoPiF)), v);
  }
  // The four-bin offsets of the group after the last eight-bin group.
  QLN_AVX F4 lowHalf() const { return _mm256_castps256_ps128(v); }

  __m256 v;

 private:
  __m256 mStep;
};

// Bins k0 ... k0+7 (k0 > 0): the halves are loaded so that one shuffle leaves the real and
// the imaginary parts in bin order.
__attribute__((target("avx"))) void eightBins(PvPass const& s, EightOffsets<true>& deltas,
                                              EightOffsets<false>& expecteds, int k0, float const* spec,
                                              float* ampPh, float* freq, float* state, __m256& silentBins) {
  float const* p = spec + 2 * k0;
  __m256 const u = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 8), 1);
  __m256 const v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)), _mm_loadu_ps(p + 12), 1);
  __m256 const re = _mm256_shuffle_ps(u, v, _MM_SHUFFLE(2, 0, 2, 0));
  __m256 const im = _mm256_shuffle_ps(u, v, _MM_SHUFFLE(3, 1, 3, 1));
  __m256 const delta = deltas.v, expected = expecteds.v;
  // Each half two groups on: the next eight bins.
  deltas.advance();
  deltas.advance();
  expecteds.advance();
  expecteds.advance();

  __m256 const a = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im)));
  __m256 phi = _mm256_add_ps(atan28(im, re), delta);
  phi = select8(_mm256_cmp_ps(phi, splat8(kPiF), _CMP_GE_OQ), _mm256_sub_ps(phi, splat8(kTwoPiF)), phi);
  __m256 const silent = _mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_NGT_UQ);
  silentBins = _mm256_or_ps(silentBins, silent);
  phi = select8(silent, delta, phi);
  __m256 const previous = _mm256_loadu_ps(state + k0);
  __m256 const f = _mm256_mul_ps(
      _mm256_add_ps(wrapAway8(_mm256_sub_ps(_mm256_sub_ps(phi, previous), expected)), expected), splat8(s.c1[0]));
  __m256 const ph = wrapAway8(_mm256_add_ps(previous, _mm256_mul_ps(f, splat8(s.c2[0]))));
  _mm256_storeu_ps(freq + k0, f);
  _mm256_storeu_ps(state + k0, ph);
  __m256 const low = _mm256_unpacklo_ps(a, ph), high = _mm256_unpackhi_ps(a, ph);
  // low holds the pairs of bins 0, 1 | 4, 5 and high those of 2, 3 | 6, 7.
  float* q = ampPh + 2 * k0;
  _mm256_storeu_ps(q, _mm256_permute2f128_ps(low, high, 0x20));
  _mm256_storeu_ps(q + 8, _mm256_permute2f128_ps(low, high, 0x31));
}

__attribute__((target("avx"))) bool eightBinGroups(PvPass& s, int k0, int end, float const* spec, float* ampPh,
                                                   float* freq, float* state) {
  __m256 silentBins = _mm256_setzero_ps();
  if (k0 + 8 > end) return false;
  EightOffsets<true> deltas(s.delta);
  EightOffsets<false> expecteds(s.expected);
  for (; k0 + 8 <= end; k0 += 8) eightBins(s, deltas, expecteds, k0, spec, ampPh, freq, state, silentBins);
  s.delta.v = deltas.lowHalf();
  s.expected.v = expecteds.lowHalf();
  return _mm256_movemask_ps(silentBins) != 0;
}
#undef QLN_AVX

// Decided once as the library loads, never in the audio thread.
bool const kAvx = cpu_features::avx();
bool avxOnce() { return kAvx; }
#endif

bool cartofreqVSVector(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq,
                       float* state, bool eightLanes) {
  float const dc = spec[0], nyquist = spec[1];
  PvPass s(L, N, sr, hop);
  int const half = N / 2;
  fourBins(s, 0, spec, ampPh, freq, state);
  int k0 = kLanes;
  bool silent = false;
#if defined(QLN_SPECTRUM_AVX)
  if (eightLanes) {
    silent = eightBinGroups(s, k0, half, spec, ampPh, freq, state);
    k0 += (half - k0) / 8 * 8;
  }
#else
  (void)eightLanes;
#endif
  for (; k0 < half; k0 += kLanes) fourBins(s, k0, spec, ampPh, freq, state);
  realBinVector(dc, ampPh);
  freq[0] = 0.f;
  state[0] = ampPh[1];
  realBinVector(nyquist, ampPh + N);
  freq[N / 2] = nyquistFrequency(sr, ampPh[N + 1], state[N / 2], wrapAway);
  state[N / 2] = ampPh[N + 1];
  I4 const b = s.silentBins;
  return silent || (b[0] | b[1] | b[2] | b[3]) != 0;
}

// DC and Nyquist of carToPol: (v, 0) for v > 0, else (-v, pi), so exactly 0 gets pi.
void polarRealBin(float v, float* out) {
  out[0] = v > 0.f ? v : -v;
  out[1] = v > 0.f ? 0.f : kPiF;
}

void carToPolScalar(int N, float const* spec, float* ampPh) {
  float const dc = spec[0], nyquist = spec[1];
  for (int k = 1; k < N / 2; ++k) {
    float const re = spec[2 * k], im = spec[2 * k + 1];
    float const a = std::sqrt(re * re + im * im);
    ampPh[2 * k] = a;
    ampPh[2 * k + 1] = a == 0.f ? 0.f : std::atan2(im, re);
  }
  polarRealBin(dc, ampPh);
  polarRealBin(nyquist, ampPh + N);
}

void carToPolVector(int N, float const* spec, float* ampPh) {
  float const nyquist = spec[1];
  for (int k0 = 0; k0 < N / 2; k0 += kLanes) {
    Group g(spec + 2 * k0);
    if (k0 == 0) g.im[0] = 0.f;  // DC goes through atan2 with a zero imaginary part
    F4 const a = vsqrt(g.re * g.re + g.im * g.im);
    F4 const ph = vselect((a == splat(0.f)) & binLanes(k0), splat(0.f), vatan2(g.im, g.re));
    storePairs(ampPh + 2 * k0, a, ph);
  }
  polarRealBin(nyquist, ampPh + N);
}

void carToAmpP0Scalar(int N, float const* spec, float* ampPh) {
  float const dc = spec[0], nyquist = spec[1];
  for (int k = 1; k < N / 2; ++k) {
    float const re = spec[2 * k], im = spec[2 * k + 1];
    ampPh[2 * k] = std::sqrt(re * re + im * im);
    ampPh[2 * k + 1] = 0.f;
  }
  ampPh[0] = std::fabs(dc);
  ampPh[1] = 0.f;
  ampPh[N] = std::fabs(nyquist);
  ampPh[N + 1] = 0.f;
}

void carToAmpP0Vector(int N, float const* spec, float* ampPh) {
  float const dc = spec[0], nyquist = spec[1];
  for (int k0 = 0; k0 < N / 2; k0 += kLanes) {
    Group g(spec + 2 * k0);
    storePairs(ampPh + 2 * k0, vsqrt(g.re * g.re + g.im * g.im), splat(0.f));
  }
  ampPh[0] = std::fabs(dc);
  ampPh[N] = std::fabs(nyquist);
  ampPh[N + 1] = 0.f;
}

void carToAmpNPScalar(int n, float const* pairs, float* amp) {
  if (n < 1) return;
  amp[0] = std::fabs(pairs[0]);
  for (int k = 1; k < n; ++k) amp[k] = std::sqrt(pairs[2 * k] * pairs[2 * k] + pairs[2 * k + 1] * pairs[2 * k + 1]);
}

// The single bins after the last group: a reciprocal square root refined once by Newton's
// step, as the vector unit computes it; squares below 2^-126 give 0.
float magnitudeByRsqrt(float re, float im) {
  float const s = re * re + im * im;
  if (!(s >= 1.17549435e-38f)) return s != s ? s : 0.f;
  float const r0 = 1.0f / std::sqrt(s);
  float const r = r0 * (1.5f - 0.5f * s * r0 * r0);
  return s * r;
}

void carToAmpNPVector(int n, float const* pairs, float* amp) {
  float const dc = pairs[0];
  int const groups = n / kLanes * kLanes;
  for (int k0 = 0; k0 < groups; k0 += kLanes) {
    Group g(pairs + 2 * k0);
    store(amp + k0, vsqrt(g.re * g.re + g.im * g.im));
  }
  for (int k = groups; k < n; ++k) amp[k] = magnitudeByRsqrt(pairs[2 * k], pairs[2 * k + 1]);
  amp[0] = std::fabs(dc);
}

}  // namespace

bool cartofreqR(int L, int N, double sr, float const* spec, float* ampPh, float* freq, float const* num) {
  float const x = detrendStep(L, N);
  float const dc = spec[0], nyquist = spec[1];
  float const binHz = static_cast<float>(sr / N);
  float const radToHz = static_cast<float>(sr / kTwoPi);
  bool zero = false;
  float delta = 0.f;
  for (int k = 1; k < N / 2; ++k) {
    float const re = spec[2 * k], im = spec[2 * k + 1];
    delta = wrapEven(delta + x);
    float const power = re * re + im * im;
    float const a = std::sqrt(power);
    float const f = static_cast<float>(k) * binHz;
    ampPh[2 * k] = a;
    if (a <= 0.f) {
      ampPh[2 * k + 1] = delta;
      freq[k] = f;
      zero = true;
    } else {
      ampPh[2 * k + 1] = wrapEven(std::atan2(im, re) + delta);
      freq[k] = f - num[k] / power * radToHz;
    }
  }
  realBinScalar(dc, ampPh);
  freq[0] = 0.f;
  realBinScalar(nyquist, ampPh + N);
  // Read after the Nyquist phase is written: in place this is that phase itself.
  float const s = spec[N + 1];
  freq[N / 2] = nyquistFrequency(sr, ampPh[N + 1], s, wrapEven);
  return zero;
}

template <>
bool cartofreqVS(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq, float* state,
                 lorvek::false_tag) {
  if (hop == 0) MessageDie("\n*** ERROR: %s\n", LookupMessage("analyse-fft:inputstep0"));
  return cartofreqVSScalar(L, N, sr, spec, hop, ampPh, freq, state);
}

template <>
bool cartofreqVS(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq, float* state,
                 lorvek::true_tag) {
  if (hop == 0) MessageDie("\n*** ERROR: %s\n", LookupMessage("analyse-fft:inputstep0"));
  if (!vectorSize(N)) return cartofreqVSScalar(L, N, sr, spec, hop, ampPh, freq, state);
#if defined(QLN_SPECTRUM_AVX)
  return cartofreqVSVector(L, N, sr, spec, hop, ampPh, freq, state, avxOnce());
#else
  return cartofreqVSVector(L, N, sr, spec, hop, ampPh, freq, state, false);
#endif
}

bool cartofreqVSGroups(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq,
                       float* state, bool eightBinGroups) {
  if (hop == 0) MessageDie("\n*** ERROR: %s\n", LookupMessage("analyse-fft:inputstep0"));
  if (!vectorSize(N)) return cartofreqVSScalar(L, N, sr, spec, hop, ampPh, freq, state);
  return cartofreqVSVector(L, N, sr, spec, hop, ampPh, freq, state, eightBinGroups && eightBinGroupsAvailable());
}

bool eightBinGroupsAvailable() {
#if defined(QLN_SPECTRUM_AVX)
  return avxOnce();
#else
  return false;
#endif
}

void carToPolDetrend(int L, int N, float const* spec, float* ampPh) {
  float const x = detrendStep(L, N);
  float const dc = spec[0], nyquist = spec[1];
  float delta = 0.f;
  for (int k = 1; k < N / 2; ++k) {
    float const re = spec[2 * k], im = spec[2 * k + 1];
    delta = wrapEven(delta + x);
    float const a = std::sqrt(re * re + im * im);
    ampPh[2 * k] = a;
    ampPh[2 * k + 1] = a <= 0.f ? 0.f : wrapEven(std::atan2(im, re) + delta);
  }
  realBinScalar(dc, ampPh);
  realBinScalar(nyquist, ampPh + N);
}

template <>
void carToPol(int N, float const* spec, float* ampPh, lorvek::false_tag) {
  carToPolScalar(N, spec, ampPh);
}
template <>
void carToPol(int N, float const* spec, float* ampPh, lorvek::true_tag) {
  if (vectorSize(N))
    carToPolVector(N, spec, ampPh);
  else
    carToPolScalar(N, spec, ampPh);
}

template <>
void carToAmpP0(int N, float const* spec, float* ampPh, lorvek::false_tag) {
  carToAmpP0Scalar(N, spec, ampPh);
}
template <>
void carToAmpP0(int N, float const* spec, float* ampPh, lorvek::true_tag) {
  if (vectorSize(N))
    carToAmpP0Vector(N, spec, ampPh);
  else
    carToAmpP0Scalar(N, spec, ampPh);
}

template <>
void carToAmpNP(int n, float const* pairs, float* amp, lorvek::false_tag) {
  carToAmpNPScalar(n, pairs, amp);
}
template <>
void carToAmpNP(int n, float const* pairs, float* amp, lorvek::true_tag) {
  if (n >= kLanes)
    carToAmpNPVector(n, pairs, amp);
  else
    carToAmpNPScalar(n, pairs, amp);
}

bool cartofreqVS(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq, float* state,
                 bool vectorSwitch) {
  return vectorSwitch ? cartofreqVS(L, N, sr, spec, hop, ampPh, freq, state, lorvek::true_tag())
                      : cartofreqVS(L, N, sr, spec, hop, ampPh, freq, state, lorvek::false_tag());
}
void carToPol(int N, float const* spec, float* ampPh, bool vectorSwitch) {
  if (vectorSwitch)
    carToPol(N, spec, ampPh, lorvek::true_tag());
  else
    carToPol(N, spec, ampPh, lorvek::false_tag());
}
void carToAmpP0(int N, float const* spec, float* ampPh, bool vectorSwitch) {
  if (vectorSwitch)
    carToAmpP0(N, spec, ampPh, lorvek::true_tag());
  else
    carToAmpP0(N, spec, ampPh, lorvek::false_tag());
}
void carToAmpNP(int n, float const* pairs, float* amp, bool vectorSwitch) {
  if (vectorSwitch)
    carToAmpNP(n, pairs, amp, lorvek::true_tag());
  else
    carToAmpNP(n, pairs, amp, lorvek::false_tag());
}

QLN_END_NAMESPACE
