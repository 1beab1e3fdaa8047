// The envelope's per-bin kernels: the AVX2 resampling gives the plain form's floats, and the
// AVX2 gain is the exponential correctly rounded, clamped as the plain form clamps it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "qln/modules/envelope/envelope_kernels.h"

using namespace QLN_NAMESPACE;
namespace ek = envelope_kernels;

namespace {
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One float ulp at |x| (the subnormal spacing below FLT_MIN).
double ulpAt(double x) {
  float const f = static_cast<float>(std::fabs(x));
  if (f < FLT_MIN) return std::ldexp(1.0, -149);
  return std::nextafter(f, std::numeric_limits<float>::infinity()) - f;
}

struct SegmentCase {
  char const* what;
  int L;
  float o0, d, slope;
  int lo, hi;
};

TEST(EnvelopeKernels, ResamplingMatchesThePlainFormBitForBit) {
  if (!ek::avx2Available()) GTEST_SKIP() << "no AVX2 here";
  float const up = std::pow(2.0f, 0.25f), down = 1.0f / up;
  SegmentCase const cases[] = {
      {"transposed down, whole axis", 1025, 0.0f, 0.0f, down, 0, 1024},
      {"transposed up, runs past the last bin", 1025, 0.0f, 0.0f, up, 0, 1024},
      {"segment inside the axis, off-grid start", 1025, 37.25f, 0.4f, 0.93f, 41, 600},
      {"starts below bin 0", 513, -20.5f, 0.0f, 1.7f, 0, 512},
      {"falling positions", 300, 250.0f, 0.0f, -1.3f, 3, 290},
      {"whole-bin steps land within epsilon of bins", 257, 3.0f, 0.0f, 1.0f, 0, 256},
      {"two bins", 2, 0.0f, 0.0f, 0.3f, 0, 1},
      {"shorter than a vector", 6, 0.1f, 0.0f, 0.9f, 0, 5},
      {"not a number", 64, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 0, 63},
  };
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-30.0f, 5.0f);
  for (SegmentCase const& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> in(c.L);
    for (float& v : in) v = value(rng);
    std::vector<float> plain(c.L, -1.0f), avx(c.L, -1.0f);
    ek::resampleSegmentPlain(in.data(), c.L, c.o0, c.d, c.slope, c.lo, c.hi, plain.data());
    ek::resampleSegmentAvx2(in.data(), c.L, c.o0, c.d, c.slope, c.lo, c.hi, avx.data());
    int differing = 0;
    for (int k = 0; k < c.L; ++k) differing += !sameBits(plain[k], avx[k]);
    EXPECT_EQ(differing, 0);
  }
}

// The gains read back through a stride-1 spectrum of ones.
std::vector<float> gainsOf(std::vector<float> const& x) {
  std::vector<float> g(x.size(), 1.0f);
  ek::scaleByExpAvx2(g.data(), 1, x.data(), static_cast<int>(x.size()));
  return g;
}

TEST(EnvelopeKernels, GainIsTheExponentialCorrectlyRounded) {
  if (!ek::avx2Available()) GTEST_SKIP() << "no AVX2 here";
  // Computed in double to about 1e-15 relative, the gain is the exact value rounded to float
  // but within that distance of a midpoint: off by at most half an ulp and 1e-14 relative.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> logs(-103.0f, 88.0f);
  std::vector<float> x(4099);
  for (float& v : x) v = logs(rng);
  for (int i = 0; i < 200; ++i) x[i] = -0.35f + 0.0035f * i;  // around 0, where most ratios lie
  std::vector<float> const g = gainsOf(x);
  double worst = 0.0;
  for (size_t k = 0; k < x.size(); ++k) {
    double const exact = std::exp(static_cast<double>(x[k]));
    double const err = std::fabs(g[k] - exact) - 1e-14 * exact;
    worst = std::max(worst, err / ulpAt(exact));
  }
  EXPECT_LE(worst, 0.5);
}

TEST(EnvelopeKernels, GainClampsAsThePlainForm) {
  if (!ek::avx2Available()) GTEST_SKIP() << "no AVX2 here";
  float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Overflow to FLT_MAX, underflow through the subnormals to 0, NaN kept.
  std::vector<float> const x = {-inf, -200.0f, -104.0f, -103.5f, -95.0f, -87.4f, 0.0f,   88.5f,
                                88.8f, 89.0f,  1000.0f, inf,     nan,    -0.0f,  1e-30f, -1e-30f};
  std::vector<float> const g = gainsOf(x);
  for (size_t k = 0; k < x.size(); ++k) {
    SCOPED_TRACE(x[k]);
    float const want = std::min(std::exp(x[k]), FLT_MAX);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(g[k]));
    } else if (want == FLT_MAX || want == 0.0f) {
      EXPECT_EQ(g[k], want);
    } else {
      EXPECT_LE(std::fabs(g[k] - want), ulpAt(want));
    }
  }
}

TEST(EnvelopeKernels, InterleavedGainLeavesPhasesAndReadsNoFurther) {
  if (!ek::avx2Available()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> logs(-8.0f, 8.0f), amps(0.0f, 2.0f);
  for (int n : {1, 3, 4, 5, 8, 9, 13, 1025}) {
    SCOPED_TRACE(n);
    std::vector<float> x(n);
    for (float& v : x) v = logs(rng);
    // Amplitudes and phases interleaved, without a phase slot after the last amplitude: a
    // read past it is outside the buffer (the sanitizer build sees it).
    std::vector<float> spec(2 * n - 1);
    for (int k = 0; k < n; ++k) spec[2 * k] = amps(rng);
    for (int k = 0; k + 1 < n; ++k) spec[2 * k + 1] = k % 2 ? 1e-40f : -3.0f + 0.01f * k;  // subnormals too
    std::vector<float> const before = spec, g = gainsOf(x);
    ek::scaleByExpAvx2(spec.data(), 2, x.data(), n);
    int wrong = 0;
    for (int k = 0; k < n; ++k) wrong += !sameBits(spec[2 * k], before[2 * k] * g[k]);
    for (int k = 0; k + 1 < n; ++k) wrong += !sameBits(spec[2 * k + 1], before[2 * k + 1]);
    EXPECT_EQ(wrong, 0);
  }
}
}  // namespace

namespace {
bool sameValue(float a, float b) { return (std::isnan(a) && std::isnan(b)) || sameBits(a, b); }

TEST(EnvelopeKernels, LogRatioIsTheElementwiseDifferenceAlsoInPlace) {
  float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> logs(-40.0f, 10.0f);
  for (int n : {1, 3, 4, 7, 12, 1025}) {
    SCOPED_TRACE(n);
    std::vector<float> a(n), b(n);
    for (int k = 0; k < n; ++k) {
      a[k] = logs(rng);
      b[k] = logs(rng);
    }
    // Silent bins on both sides, on one side, and values no envelope should hold.
    float const specials[][2] = {{-inf, -inf}, {-inf, 1.0f}, {2.0f, -inf}, {inf, 0.5f}, {nan, 1.0f}, {-FLT_MAX, -inf}};
    for (int k = 0; k < n && k < 6; ++k) {
      a[n - 1 - k] = specials[k][0];
      b[n - 1 - k] = specials[k][1];
    }
    std::vector<float> want(n);
    for (int k = 0; k < n; ++k) want[k] = std::max(a[k], -FLT_MAX) - std::max(b[k], -FLT_MAX);
    std::vector<float> apart(n), onA = a, onB = b;
    ek::logRatio(a.data(), b.data(), n, apart.data());
    ek::logRatio(onA.data(), b.data(), n, onA.data());
    ek::logRatio(a.data(), onB.data(), n, onB.data());
    int wrong = 0;
    for (int k = 0; k < n; ++k)
      wrong += !sameValue(apart[k], want[k]) + !sameValue(onA[k], want[k]) + !sameValue(onB[k], want[k]);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(apart[n - 1], 0.0f);  // minus infinity in both: no change
  }
}
}  // namespace
