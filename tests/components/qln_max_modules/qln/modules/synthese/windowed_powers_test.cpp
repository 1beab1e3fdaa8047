// The window-loss gain's inner walk: the vector form gives the plain form's powers bit for bit,
// and the plain form the windowed power computed directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "float_bits.h"
#include "qln/modules/synthese/windowed_powers.h"

using namespace QLN_NAMESPACE;

namespace {

struct Grain {
  std::vector<float> synRe, synIm, anaRe, anaIm;
  std::vector<unsigned char> free;
  std::vector<std::uint32_t> mask;
  GrainBins bins() const { return {synRe.data(), synIm.data(), anaRe.data(), anaIm.data()}; }
};

// A grain of K bins with values over many octaves, some exact zeros, and a free pattern of runs.
Grain randomGrain(int K, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_int_distribution<int> octave(-30, 10);
  Grain g;
  for (auto* v : {&g.synRe, &g.synIm, &g.anaRe, &g.anaIm}) {
    v->resize(K);
    for (float& x : *v) x = (rng() % 17 == 0) ? 0.0f : std::ldexp(u(rng), octave(rng));
  }
  g.free.resize(K);
  unsigned char f = 1;
  for (int k = 0; k < K; ++k) {
    if (rng() % 5 == 0) f = !f;
    g.free[k] = f;
  }
  g.mask.resize(K);
  for (int k = 0; k < K; ++k) g.mask[k] = g.free[k] ? 0xffffffffu : 0u;
  return g;
}

// Four powers a bin, side by side; -1 where nothing was written.
struct Powers {
  std::vector<float> v;
  explicit Powers(int K) : v(size_t(kPowersPerBin) * K, -1.0f) {}
  float* out() { return v.data(); }
  float at(int k, int kind) const { return v[size_t(kPowersPerBin) * k + kind]; }
};

}  // namespace

TEST(WindowedPowers, TheVectorWalkGivesThePlainPowersBitForBit) {
#ifdef QLN_WINDOWED_POWERS_AVX
  if (!windowedPowersAvxAvailable()) GTEST_SKIP() << "no AVX on this processor";
  // Spectra of several sizes, tap counts from one to the most a window keeps, interior spans
  // that do and do not fill the last group of four.
  struct Case {
    int bins, T;
  } const cases[] = {{9, 1}, {17, 3}, {129, 2}, {513, 5}, {1025, 16}, {1025, 7}, {258, 4}};
  unsigned seed = 1;
  for (Case const& c : cases) {
    int const K = c.bins;
    Grain g = randomGrain(K, seed++);
    // A free bin holding a NaN and one holding an infinity, both inside the interior: the vector
    // walk's masking must keep them out of the free sums exactly as the plain one does.
    if (K > 40) {
      g.synRe[K / 2] = std::numeric_limits<float>::quiet_NaN();
      g.free[K / 2] = 0;
      g.mask[K / 2] = 0u;
      g.anaIm[K / 3] = std::numeric_limits<float>::infinity();
      g.free[K / 3] = 0;
      g.mask[K / 3] = 0u;
    }
    std::vector<float> taps(c.T + 1);
    for (int m = 0; m <= c.T; ++m) taps[m] = static_cast<float>(std::pow(-0.37, m) / (1 + m));
    Powers plain(K), vec(K);
    windowedPowersPlain(g.bins(), g.free.data(), taps.data(), c.T, K, K, 0, K, plain.out());
    int const end = c.T + (K - 2 * c.T) / 4 * 4;
    windowedPowersAvx(g.bins(), g.mask.data(), taps.data(), c.T, c.T, end, vec.out());
    for (int k = c.T; k < end; ++k) {
      SCOPED_TRACE(testing::Message() << "bins " << K << " taps " << c.T << " bin " << k);
      for (int kind = 0; kind < kPowersPerBin; ++kind)
        EXPECT_EQ(qlntest::bits(plain.at(k, kind)), qlntest::bits(vec.at(k, kind)))
            << kind << ": " << plain.at(k, kind) << " " << vec.at(k, kind);
    }
    // The walk writes its span only.
    for (int k = 0; k < c.T; ++k) EXPECT_EQ(vec.at(k, kSynPower), -1.0f);
    for (int k = end; k < K; ++k) EXPECT_EQ(vec.at(k, kFreeAnaPower), -1.0f);
    // The span sums over those powers, in both forms (spans wider and narrower than the grain).
    for (int span : {1, 32, K + 3}) {
      std::vector<double> sumsPlain(size_t(kPowersPerBin) * K), sumsVec(size_t(kPowersPerBin) * K);
      spanSumsPlain(plain.out(), K, span, sumsPlain.data());
      spanSumsAvx(plain.out(), K, span, sumsVec.data());
      for (size_t i = 0; i < sumsPlain.size(); ++i)
        ASSERT_EQ(std::memcmp(&sumsPlain[i], &sumsVec[i], sizeof(double)), 0)
            << "span " << span << " value " << i << ": " << sumsPlain[i] << " " << sumsVec[i];
    }
  }
#else
  GTEST_SKIP() << "no vector walk in this build";
#endif
}

TEST(WindowedPowers, ThePlainWalkIsTheWindowedSpectrumsPower) {
  // The power at bin k is |sum_m t_|m| X_(k-m)|^2, the bins beyond either end read as the
  // conjugates of their mirrors; the free powers sum the free bins alone. A direct complex sum
  // in double agrees to the float rounding of the taps' products (about 2^-24 of the terms).
  int const K = 65, T = 4;
  Grain g = randomGrain(K, 99);
  std::vector<float> taps = {0.5f, -0.25f, 0.06f, -0.01f, 0.002f};
  Powers p(K);
  windowedPowersPlain(g.bins(), g.free.data(), taps.data(), T, K, K, 0, K, p.out());
  int const N = 2 * (K - 1);
  auto bin = [&](int j, bool syn) {
    bool mirrored = false;
    if (j < 0) {
      j = -j;
      mirrored = true;
    } else if (j >= K) {
      j = N - j;
      mirrored = true;
    }
    std::complex<double> z(syn ? g.synRe[j] : g.anaRe[j], syn ? g.synIm[j] : g.anaIm[j]);
    return std::make_pair(j, mirrored ? std::conj(z) : z);
  };
  for (int k = 0; k < K; ++k) {
    std::complex<double> s, a, fs, fa;
    double scale = 0.0;
    for (int m = -T; m <= T; ++m) {
      double const c = taps[m < 0 ? -m : m];
      auto [j, zs] = bin(k - m, true);
      auto za = bin(k - m, false).second;
      s += c * zs;
      a += c * za;
      if (g.free[j]) {
        fs += c * zs;
        fa += c * za;
      }
      scale += std::abs(c) * (std::abs(zs) + std::abs(za));
    }
    double const tol = 4 * scale * scale * std::ldexp(1.0, -24) + 1e-30;
    EXPECT_NEAR(p.at(k, kSynPower), std::norm(s), tol) << k;
    EXPECT_NEAR(p.at(k, kAnaPower), std::norm(a), tol) << k;
    EXPECT_NEAR(p.at(k, kFreeSynPower), std::norm(fs), tol) << k;
    EXPECT_NEAR(p.at(k, kFreeAnaPower), std::norm(fa), tol) << k;
  }
}

TEST(WindowedPowers, SpanSumsHoldEachBinsNeighbourhood) {
  // Powers 1, 2, 4, ... (exact in double): bin k's sum is over the bins within the span of it.
  int const K = 12, span = 3;
  std::vector<float> powers(size_t(kPowersPerBin) * K);
  for (int k = 0; k < K; ++k)
    for (int kind = 0; kind < kPowersPerBin; ++kind) powers[size_t(kPowersPerBin) * k + kind] = std::ldexp(1.0f, k) * (kind + 1);
  std::vector<double> sums(powers.size());
  spanSumsPlain(powers.data(), K, span, sums.data());
  for (int k = 0; k < K; ++k) {
    double want = 0.0;
    for (int j = std::max(0, k - span); j <= std::min(K - 1, k + span); ++j) want += std::ldexp(1.0, j);
    for (int kind = 0; kind < kPowersPerBin; ++kind)
      EXPECT_EQ(sums[size_t(kPowersPerBin) * k + kind], want * (kind + 1)) << k << " " << kind;
  }
}
