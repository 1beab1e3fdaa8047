// The transient strength evaluators: which exponents select the square form, both refusals,
// and the shares they give against a direct computation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qln/modules/analyse/fft/EvalStrength.h"

using namespace QLN_NAMESPACE;

namespace {
// Amplitudes fill the even slots of data and the odd slots stay at -1, so an evaluator that steps
// through the wrong slots misses the expected sums. amp() is a stride-2 view into data and must
// not outlive the Spectrum.
struct Spectrum {
  LorvekVector<float> data;
  LorvekVector<unsigned char> mask;
  VectorSlice<float> amp() { return VectorSlice<float>(data.data(), data.size() / 2, 2); }
  // Amplitudes a (the phases between them are never read) and the mask of the given bins.
  Spectrum(std::vector<float> const& a, std::vector<int> const& masked) {
    data.resize(2 * static_cast<int>(a.size()), -1.0f);
    for (size_t i = 0; i < a.size(); ++i) data[2 * static_cast<int>(i)] = a[i];
    mask.resize(static_cast<int>(a.size()), 0);
    for (int i : masked) mask[i] = 1;
  }
};

// Builds an evaluator just to run its constructor check. An empty string means the exponent was
// accepted; an exception of another type passes through and fails the calling test.
std::string errorOf(float e, bool square) {
  try {
    if (square) EvalStrengthNorm2{e};
    else
      EvalStrengthPow{e};
  } catch (InternalError const& x) {
    return x.what();
  }
  return "";
}
}  // namespace

TEST(EvalStrength, OnlyTwoItselfSelectsTheSquareForm) {
  // These are the floats directly beside 2, so a tolerance inside isNorm2Exponent would show up in
  // the loop below.
  float const below = std::nextafter(2.0f, 0.0f), above = std::nextafter(2.0f, 3.0f);
  EXPECT_FLOAT_EQ(below, 1.9999999f);
  EXPECT_FLOAT_EQ(above, 2.0000002f);
  EXPECT_TRUE(isNorm2Exponent(2.0f));
  for (float e : {below, above, 2.5f, 1.0f}) {
    EXPECT_FALSE(isNorm2Exponent(e)) << e;
    EXPECT_EQ(errorOf(e, false), "") << "the power form takes " << e;
  }
  EXPECT_EQ(errorOf(2.0f, true), "");
  EXPECT_NE(errorOf(2.5f, true).find("EvalStrength::evExp is not close to 2 which is inconsistent with norm2 template parameter"),
            std::string::npos);
  EXPECT_NE(errorOf(2.0f, false).find("EvalStrength::evExp is  close to 2 so norm2 template parameter should be set"),
            std::string::npos);
}

TEST(EvalStrength, SharesOfTheMaskedNormOverTheRanges) {
  // Bins 1 and 3 are masked, so 4 and 12 form the numerators. Ranges include both ends: {0, 2} and
  // {3, 5} cover the six bins.
  Spectrum s({3, 4, 0, 12, 5, 0}, {1, 3});
  EvalStrengthNorm2 const sq(2.0f);
  EvalStrengthPow const p1(1.0f), p3(3.0f);
  std::vector<lorvek::Range<int>> const all = {{0, 2}, {3, 5}};
  // Square form: sqrt((16 + 144) / (9 + 16 + 144 + 25)).
  EXPECT_FLOAT_EQ(sq(s.mask, s.amp(), all), std::sqrt(160.0f / 194.0f));
  EXPECT_FLOAT_EQ(p1(s.mask, s.amp(), all), 16.0f / 24.0f);
  EXPECT_NEAR(p3(s.mask, s.amp(), all), std::cbrt((64.0 + 1728.0) / (27.0 + 64.0 + 1728.0 + 125.0)), 1e-6);
  // One range alone: sqrt(16 / (9 + 16)) = 0.8.
  EXPECT_FLOAT_EQ(sq(s.mask, s.amp(), lorvek::Range<int>(0, 2)), 0.8f);
  // Excess over a reference: only the masked bins lose it, the total keeps the amplitudes.
  LorvekVector<float> ref;
  ref.resize(6, 1.0f);
  EXPECT_FLOAT_EQ(sq(s.mask, s.amp(), all, &ref), std::sqrt((9.0f + 121.0f) / 194.0f));

  for (auto const* name : {"empty list", "silent band", "full band", "empty range"}) {
    SCOPED_TRACE(name);
    std::string const n = name;
    // With each bin masked, the result depends on the range alone. The silent band has a total of
    // 0 and must give 0 instead of 0 / 0; {2, 1} ends before it starts, so it counts as empty
    // although bin 2 is masked and nonzero.
    Spectrum z({0, 0, 2, 2}, {0, 1, 2, 3});
    std::vector<lorvek::Range<int>> r;
    float expected = 0.0f;
    if (n == "silent band") r = {{0, 1}};
    if (n == "full band") {
      r = {{2, 3}};
      expected = 1.0f;
    }
    if (n == "empty range") r = {{2, 1}};
    EXPECT_FLOAT_EQ(sq(z.mask, z.amp(), r), expected);
    EXPECT_FLOAT_EQ(p3(z.mask, z.amp(), r), expected);
  }
}
