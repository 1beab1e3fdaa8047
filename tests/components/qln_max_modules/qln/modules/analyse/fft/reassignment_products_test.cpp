// The front module's per-bin products four (or eight) at a time: bit for bit the one-bin
// formulas on random spectra with zeros, signed zeros, infinities and NaN, at sizes around the
// groups.
#include "qln/modules/analyse/fft/reassignment_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace QLN_NAMESPACE;

namespace {

float const kSentinel = -12345.0f;

std::vector<float> spectrum(int values, std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  std::uniform_int_distribution<int> pick(0, 19);
  float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  float const special[] = {0.0f, -0.0f, inf, -inf, nan, 1e-40f, 3e19f};
  std::vector<float> s(static_cast<size_t>(values));
  for (float& v : s) {
    int const p = pick(rng);
    v = p < 7 ? special[p] : u(rng);
  }
  return s;
}

// NaN against NaN of any sign: which operand's NaN a product passes on is the compiler's
// choice of operand order, in the reference loop as in the code.
bool sameBits(float a, float b) { return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameBits(std::vector<float> const& got, std::vector<float> const& want, char const* what) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k)
    ASSERT_TRUE(sameBits(got[k], want[k])) << what << " bin " << k << ": " << got[k] << " against " << want[k];
}

}  // namespace

TEST(ReassignmentProducts, EqualTheOneBinFormulasBitForBit) {
  std::mt19937 rng(5);
  for (int M : {2, 3, 5, 6, 7, 9, 10, 13, 14, 17, 18, 21, 129, 1025}) {
    SCOPED_TRACE("M " + std::to_string(M));
    int const N = 2 * (M - 1);
    std::vector<float> const X = spectrum(N, rng), T = spectrum(N, rng);
    float const halfL = 0.5f * static_cast<float>(N - 3);
    std::vector<float> time(M, kSentinel), dd(M, kSentinel), freq(M, kSentinel);
    std::vector<float> wantTime(M, kSentinel), wantDd(M, kSentinel), wantFreq(M, kSentinel);
    for (int k = 1; k < M - 1; ++k) {
      float const xr = X[2 * k], xi = X[2 * k + 1], tr = T[2 * k], ti = T[2 * k + 1];
      float const r = xr * tr + xi * ti;
      wantTime[k] = std::fabs(r) <= std::fabs((xr * xr + xi * xi) * halfL) ? r : 0.0f;
      float const i = xr * ti - xi * tr;
      wantDd[k] = r * r + i * i;
      wantFreq[k] = xr * ti - xi * tr;
    }
    timeReassignment(X.data(), T.data(), M, halfL, time.data(), dd.data());
    freqReassignment(X.data(), T.data(), M, freq.data());
    expectSameBits(time, wantTime, "time");
    expectSameBits(dd, wantDd, "cross power");
    expectSameBits(freq, wantFreq, "frequency");

    // Either output alone gives the same values.
    std::vector<float> only(M, kSentinel);
    timeReassignment(X.data(), T.data(), M, halfL, only.data(), nullptr);
    expectSameBits(only, wantTime, "time alone");
    only.assign(M, kSentinel);
    timeReassignment(X.data(), T.data(), M, halfL, nullptr, only.data());
    expectSameBits(only, wantDd, "cross power alone");
  }
}

TEST(ReassignmentProducts, WindowProductIsTheSampleBySampleProductAlsoInPlace) {
  std::mt19937 rng(9);
  // Lengths around the four- and eight-sample groups; offset 1 starts every array off the
  // vector alignment.
  for (int offset : {0, 1}) {
    for (int L : {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 15, 16, 17, 23, 2048, 2051}) {
      SCOPED_TRACE("L " + std::to_string(L) + " offset " + std::to_string(offset));
      std::vector<float> const w = spectrum(L + offset, rng);
      std::vector<float> x = spectrum(L + offset, rng);
      std::vector<float> want(L), got(L + offset + 1, kSentinel);
      for (int n = 0; n < L; ++n) want[n] = w[n + offset] * x[n + offset];
      windowProduct(got.data() + offset, w.data() + offset, x.data() + offset, L);
      EXPECT_TRUE(sameBits(got[L + offset], kSentinel)) << "nothing written past L";
      got.erase(got.begin(), got.begin() + offset);
      got.resize(L);
      expectSameBits(got, want, "product");
      windowProduct(x.data() + offset, w.data() + offset, x.data() + offset, L);
      x.erase(x.begin(), x.begin() + offset);
      expectSameBits(x, want, "in place");
    }
  }
}
