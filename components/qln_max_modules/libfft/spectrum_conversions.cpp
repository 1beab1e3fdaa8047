// Spectrum conversions of the FFT analysis. The vector forms work on groups of four bins
// with lane-wise arithmetic written so that the compiler maps each group onto one vector
// register: an octant-reduced polynomial in place of atan2, wrapping with ties away from
// zero, and additively accumulated phase offsets per lane.

#include "libfft/spectrum_conversions.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qln/foundations/QLNMessages.h"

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

// Ties to even (the default rounding mode).
float wrapEven(float p) { return p - kTwoPiF * std::nearbyint(p * kInvTwoPiF); }

// Ties away from zero, exactly: the truncated value is corrected by the exact remainder.
float roundAway(float v) {
  float const t = std::trunc(v);
  return std::fabs(v - t) >= 0.5f ? t + std::copysign(1.0f, v) : t;
}
float wrapAway(float p) { return p - kTwoPiF * roundAway(p * kInvTwoPiF); }

// Octant reduction and an odd polynomial (error below 2.2e-8 on [-1, 1]).
float atanPoly(float r) {
  float const r2 = r * r;
  return r * (1.0f + r2 * (-0.33333018f + 0.0025736135f * r2 * ((r2 + 1.1907636f) * r2 + 2.4787807f) *
                                             ((r2 - 4.877095f) * r2 + 6.6592264f) *
                                             ((r2 - 2.154753f) * r2 + 4.70582f)));
}

float atan2Vector(float im, float re) {
  float const tiny = 1.17549435e-38f;  // 2^-126, the smallest normal
  if (std::fabs(re) <= tiny) re = std::copysign(tiny, re);
  float const h = std::copysign(kHalfPiF, im);
  if (std::fabs(im) <= std::fabs(re)) return h - std::copysign(kHalfPiF, re * im) + atanPoly(im / re);
  return h + atanPoly(-re / im);
}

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

// Four bins of a packed (or complex-pair) buffer split into real and imaginary lanes.
struct Group {
  float re[kLanes], im[kLanes];
  void load(float const* p) {
    for (int j = 0; j < kLanes; ++j) {
      re[j] = p[2 * j];
      im[j] = p[2 * j + 1];
    }
  }
};

void storePairs(float* p, float const* a, float const* b) {
  for (int j = 0; j < kLanes; ++j) {
    p[2 * j] = a[j];
    p[2 * j + 1] = b[j];
  }
}

// Lane offsets k x for bins 4g ... 4g+3, kept in [0, 2pi) by one subtraction per group.
struct LaneOffsets {
  LaneOffsets(float step, bool reduce) : mReduce(reduce) {
    for (int j = 0; j < kLanes; ++j) v[j] = reduced(static_cast<float>(j) * step);
    mStep = reduced(kLanes * step);
  }
  void advance() {
    for (int j = 0; j < kLanes; ++j) {
      v[j] += mStep;
      if (mReduce && v[j] >= kTwoPiF) v[j] -= kTwoPiF;
    }
  }
  float reduced(float a) const { return mReduce ? a - kTwoPiF * std::floor(a * kInvTwoPiF) : a; }
  float v[kLanes];

 private:
  bool mReduce;
  float mStep;
};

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

bool cartofreqVSVector(int L, int N, double sr, float const* spec, double hop, float* ampPh, float* freq,
                       float* state) {
  float const x = detrendStep(L, N);
  float const dc = spec[0], nyquist = spec[1];
  float const omega = static_cast<float>(kTwoPi * hop / N);
  float const c1 = static_cast<float>(sr / (kTwoPi * hop)), c2 = static_cast<float>(kTwoPi * hop / sr);
  LaneOffsets delta(x, true), expected(omega, false);
  bool zero = false;
  for (int k0 = 0; k0 < N / 2; k0 += kLanes) {
    Group g;
    g.load(spec + 2 * k0);
    if (k0 == 0) g.im[0] = 0.f;  // the Nyquist slot; bin 0 is redone below
    float a[kLanes], ph[kLanes], f[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      a[j] = std::sqrt(g.re[j] * g.re[j] + g.im[j] * g.im[j]);
      float phi = atan2Vector(g.im[j], g.re[j]) + delta.v[j];
      if (phi >= kPiF) phi -= kTwoPiF;
      bool const silent = !(a[j] > 0.f);
      zero = zero || (silent && (k0 + j) > 0);
      if (silent) phi = delta.v[j];
      f[j] = (wrapAway(phi - state[k0 + j] - expected.v[j]) + expected.v[j]) * c1;
      ph[j] = wrapAway(state[k0 + j] + f[j] * c2);
    }
    for (int j = 0; j < kLanes; ++j) {
      freq[k0 + j] = f[j];
      state[k0 + j] = ph[j];
    }
    storePairs(ampPh + 2 * k0, a, ph);
    delta.advance();
    expected.advance();
  }
  realBinVector(dc, ampPh);
  freq[0] = 0.f;
  state[0] = ampPh[1];
  realBinVector(nyquist, ampPh + N);
  freq[N / 2] = nyquistFrequency(sr, ampPh[N + 1], state[N / 2], wrapAway);
  state[N / 2] = ampPh[N + 1];
  return zero;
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
    Group g;
    g.load(spec + 2 * k0);
    if (k0 == 0) g.im[0] = 0.f;  // DC goes through atan2 with a zero imaginary part
    float a[kLanes], ph[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      a[j] = std::sqrt(g.re[j] * g.re[j] + g.im[j] * g.im[j]);
      float const t = atan2Vector(g.im[j], g.re[j]);
      ph[j] = (a[j] == 0.f && (k0 + j) > 0) ? 0.f : t;
    }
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
  float const zeros[kLanes] = {0.f, 0.f, 0.f, 0.f};
  for (int k0 = 0; k0 < N / 2; k0 += kLanes) {
    Group g;
    g.load(spec + 2 * k0);
    float a[kLanes];
    for (int j = 0; j < kLanes; ++j) a[j] = std::sqrt(g.re[j] * g.re[j] + g.im[j] * g.im[j]);
    storePairs(ampPh + 2 * k0, a, zeros);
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
    Group g;
    g.load(pairs + 2 * k0);
    for (int j = 0; j < kLanes; ++j) amp[k0 + j] = std::sqrt(g.re[j] * g.re[j] + g.im[j] * g.im[j]);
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
  return cartofreqVSVector(L, N, sr, spec, hop, ampPh, freq, state);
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
