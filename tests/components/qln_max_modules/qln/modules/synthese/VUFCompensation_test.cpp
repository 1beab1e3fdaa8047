// Compensation curves: the polynomial of one coefficient column evaluated on the
// normalised alpha axis into the matching column of the table.
#include <gtest/gtest.h>

#include <string>

#include "lorvek/lorvek_error.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/synthese/Module_Synthese.h"

using namespace QLN_NAMESPACE;

namespace {
// Makes the module directly constructible for channel 0. Its run does no work, since the tests
// call the curve builder alone.
struct Synth : Module_Synthese {
  explicit Synth(Globals* g) : Module_Synthese(g, 0) {}
  int32_t run(bool) override { return ISZERO; }
};

struct VUFCompensation : ::testing::Test {
  // One row for each alpha from 0 to 1 in steps of 0.01. The fill of -7 marks entries that were
  // not written.
  void SetUp() override { globals.mVufCompTable.resize(101, 3, -7.0f); }
  Globals globals;
  // Declared after globals, whose address it takes, so it is also destroyed before them.
  Synth synth{&globals};
};
}  // namespace

TEST_F(VUFCompensation, IdentityPolynomialGivesTheAxis) {
  LorvekMatrix<double> C(2, 3, 0.0);
  C(0, 1) = 1.0;  // column 1: x
  // A centre of 0 and a scale of 1 leave the axis unnormalised.
  LorvekVector<double> const mu{0.0, 1.0};
  synth.initVUFCompensationFromPoly(1, C, mu);
  EXPECT_EQ(synth.mWork3.size(), 101);
  EXPECT_TRUE(synth.mWork3.is_column());
  for (int k = 0; k <= 100; ++k) {
    EXPECT_EQ(globals.mVufCompTable(k, 1), static_cast<float>(k) * 0.01f) << k;
    EXPECT_EQ(globals.mVufCompTable(k, 0), -7.0f);
    EXPECT_EQ(globals.mVufCompTable(k, 2), -7.0f);
  }
}

TEST_F(VUFCompensation, NormalisedAxisAndHornerRounding) {
  LorvekMatrix<double> C(3, 3, 0.0);
  // Rows run from the highest power down: 0.3 x^2 - 1.25 x + 2. At alpha 1, x is about 1.28 and
  // the curve about 0.89.
  C(0, 2) = 0.3;
  C(1, 2) = -1.25;
  C(2, 2) = 2.0;
  LorvekVector<double> const mu{0.5826446180624, 0.3260694395169};
  synth.initVUFCompensationFromPoly(2, C, mu);
  for (int k = 0; k <= 100; ++k) {
    float const a = static_cast<float>(k) * 0.01f;
    float const x = static_cast<float>((static_cast<double>(a) - mu[0]) / mu[1]);
    float y = static_cast<float>(0.3);
    // The product is rounded to float before the sum is formed in double and rounded again.
    // Another order could change the last bit and fail the exact comparison.
    y = static_cast<float>(static_cast<double>(x * y) - 1.25);
    y = static_cast<float>(static_cast<double>(x * y) + 2.0);
    EXPECT_EQ(synth.mWork3[k], x) << k;
    EXPECT_EQ(globals.mVufCompTable(k, 2), y) << k;
  }
}

TEST_F(VUFCompensation, EmptyCoefficientColumnRaisesThePolynomialError) {
  LorvekMatrix<double> C(0, 3, 0.0);
  LorvekVector<double> const mu{0.0, 1.0};
  try {
    synth.initVUFCompensationFromPoly(0, C, mu);
    FAIL();
  } catch (lorvek::error const& e) {
    EXPECT_STREQ(e.what(), "lorvek error: polyval:InvalidP -- P  must be a vector.\n");
  }
  // The error comes before the first write, so the table keeps its fill.
  EXPECT_EQ(globals.mVufCompTable(0, 0), -7.0f);
}

TEST_F(VUFCompensation, TableOfAnotherLengthThanTheAxisIsRefused) {
  // 50 rows cannot take the 101 axis values, and the mismatch must be found before any row is
  // written.
  globals.mVufCompTable.resize(50, 3, -7.0f);
  LorvekMatrix<double> C(2, 3, 0.0);
  C(0, 0) = 1.0;
  LorvekVector<double> const mu{0.0, 1.0};
  EXPECT_THROW(synth.initVUFCompensationFromPoly(0, C, mu), InternalError);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(globals.mVufCompTable(k, 0), -7.0f) << k;
}
