// The band arithmetic of transient detection against plain one-value-at-a-time forms: Wilson
// limits and active bands, scaled counts, a column's largest count, the units' running counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "qln/modules/analyse/fft/td_band_statistics.h"

using namespace QLN_NAMESPACE;

namespace {
// The limits as the detection writes them, one band at a time.
float upperOf(float Sp, float Np, float z2) {
  float const z4 = z2 * z2;
  return (2 * Sp + z2 + std::sqrt(std::max(0.0f, z4 + 4 * z2 * Sp * (1 - Sp / Np)))) / (2 * (Np + z2));
}
float lowerOf(float Sa, float Na, float z2) {
  float const z4 = z2 * z2;
  return (2 * Sa + z2 - std::sqrt(std::max(0.0f, z4 + 4 * z2 * Sa * (1 - Sa / Na)))) / (2 * (Na + z2));
}

// The same bits (a NaN matches a NaN of the same bits only).
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

// Every lane computes the single-precision operations of the scalar form in its order, and
// division and square root round correctly in both: the results are the same bits, so the
// tolerance is zero. Counts above their norms (a negative root), zero norms (NaN limits),
// z = 0, lengths with and without tails of four and eight lanes, and starts off the vectors'
// alignment included; every form the processor runs is checked.
TEST(TdBandStatistics, WilsonLimitsAreTheScalarFormsBits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  using Form = void (*)(float const*, float const*, float const*, float const*, float, int, float*, float*,
                        LorvekVector<int>&);
  std::vector<Form> forms{td_band_statistics::wilsonLimits,
                          [](float const* Sp, float const* Np, float const* Sa, float const* Na, float z2, int n,
                             float* up, float* lo, LorvekVector<int>& active) {
                            td_band_statistics::wilsonLimitsSse(Sp, Np, Sa, Na, z2, n, up, lo, active);
                          }};
#ifdef QLN_TD_AVX
  if (td_band_statistics::avxAvailable()) forms.push_back(td_band_statistics::wilsonLimitsAvx);
#endif
  struct Case {
    int n;
    float z2;
    int offset;
  };
  for (Case const c : {Case{1, 6.25f, 0}, Case{3, 6.25f, 1}, Case{4, 0.0f, 0}, Case{7, 1.0f, 3}, Case{8, 1.0f, 1},
                       Case{13, 2.1f, 0}, Case{19, 2.1f, 2}, Case{468, 6.25f, 0}, Case{469, 6.25f, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.n << " from " << c.offset);
    int const m = c.n + c.offset;
    std::vector<float> Sp(m), Np(m), Sa(m), Na(m), up(m), lo(m);
    for (int b = 0; b < m; ++b) {
      Np[b] = b % 11 == 5 ? 0.0f : 40.0f * unit(rng);
      Na[b] = b % 13 == 6 ? 0.0f : 10.0f * unit(rng);
      Sp[b] = Np[b] * 1.2f * unit(rng);
      Sa[b] = b % 3 == 0 ? Na[b] * unit(rng) : Na[b] * (0.5f + unit(rng));
    }
    int const o = c.offset;
    std::vector<int> expected;
    for (int b = 0; b < c.n; ++b) {
      float const u = upperOf(Sp[o + b], Np[o + b], c.z2), l = lowerOf(Sa[o + b], Na[o + b], c.z2);
      if (l > u) expected.push_back(b);
    }
    for (Form form : forms) {
      LorvekVector<int> active;
      form(Sp.data() + o, Np.data() + o, Sa.data() + o, Na.data() + o, c.z2, c.n, up.data() + o, lo.data() + o, active);
      for (int b = 0; b < c.n; ++b) {
        float const u = upperOf(Sp[o + b], Np[o + b], c.z2), l = lowerOf(Sa[o + b], Na[o + b], c.z2);
        ASSERT_TRUE(sameBits(up[o + b], u)) << b << ": " << up[o + b] << " vs " << u;
        ASSERT_TRUE(sameBits(lo[o + b], l)) << b << ": " << lo[o + b] << " vs " << l;
      }
      EXPECT_EQ(std::vector<int>(active.begin(), active.end()), expected) << "in band order";
    }
  }
}

TEST(TdBandStatistics, ScaledAndLargestCountsOverEveryLength) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> count(0, 40);
  for (int n = 1; n <= 21; ++n) {
    SCOPED_TRACE(n);
    std::vector<float> v(n), out(n);
    for (float& x : v) x = count(rng) / 6.0f;
    float const s = 2.7f;
    td_band_statistics::scaled(out.data(), v.data(), s, n);
    for (int r = 0; r < n; ++r) EXPECT_EQ(out[r], v[r] * s) << r;
    EXPECT_EQ(td_band_statistics::largest(v.data(), n), *std::max_element(v.begin(), v.end()));
    v[n - 1] = 100.0f;
    EXPECT_EQ(td_band_statistics::largest(v.data(), n), 100.0f) << "the last value";
  }
}

// Bytes of any value, unit widths below, at and above the eight summed at once, units that run
// past the mask's end or start beyond it.
TEST(TdBandStatistics, UnitRunningCountsSumEachUnitsBytes) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  struct Case {
    int size, first, w, U;
  };
  for (Case const c : {Case{1025, 1, 6, 170}, Case{1025, 0, 1, 1025}, Case{100, 3, 8, 12}, Case{100, 1, 11, 9},
                       Case{50, 2, 9, 7}, Case{30, 1, 4, 12}, Case{7, 0, 3, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.first << " " << c.w << " " << c.U);
    std::vector<unsigned char> m(c.size);
    for (unsigned char& x : m) x = static_cast<unsigned char>(byte(rng) < 128 ? 0 : byte(rng));
    std::vector<int> C(c.U + 1, -1);
    td_band_statistics::unitRunningCounts(m.data(), c.size, c.first, c.w, c.U, C.data());
    int sum = 0;
    EXPECT_EQ(C[0], 0);
    for (int i = 0; i < c.U; ++i) {
      for (int b = c.first + i * c.w; b < c.first + (i + 1) * c.w && b < c.size; ++b) sum += m[b];
      EXPECT_EQ(C[i + 1], sum) << "unit " << i;
    }
  }
}

// Each form multiplies in double and rounds to float once, then adds in float, lane by lane as
// the plain loop does: the same bits (the wide forms run only where the processor has them).
TEST(TdBandStatistics, WeightedColumnsAddAsThePlainLoopDoes) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> value(0.0f, 30.0f);
  using Form = void (*)(float*, float const*, double, int);
  std::vector<Form> forms{td_band_statistics::addWeightedSse, td_band_statistics::addWeighted};
#ifdef QLN_TD_AVX
  if (td_band_statistics::avxAvailable()) forms.push_back(td_band_statistics::addWeightedAvx);
#endif
  for (int n : {1, 3, 4, 7, 8, 13, 468}) {
    SCOPED_TRACE(n);
    std::vector<float> column(n), start(n);
    for (int r = 0; r < n; ++r) {
      column[r] = value(rng) / 7.0f;
      start[r] = value(rng);
    }
    for (double w : {1.0, 0.3333333333333333, 0.01}) {
      std::vector<float> expected = start;
      td_band_statistics::addWeightedPlain(expected.data(), column.data(), w, n);
      for (Form form : forms) {
        std::vector<float> got = start;
        form(got.data(), column.data(), w, n);
        for (int r = 0; r < n; ++r) ASSERT_TRUE(sameBits(got[r], expected[r])) << r << " at weight " << w;
      }
    }
  }
}
