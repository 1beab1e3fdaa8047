// The version banner and the build year taken from a build date.
#include <gtest/gtest.h>

#include <string>

#include "../../test_support/ErrfileCapture.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/module/show_version.h"

using namespace QLN_NAMESPACE;

// Checks the year picked from a compiler date string, with "2007" when no word qualifies, then the
// banner that prints this year.
TEST(ShowVersion, BuildYearIsTheFirstWordAbove2000) {
  EXPECT_EQ(buildYearOf("Apr 19 2017"), "2017");
  // The compiler pads a one-digit day with a space, so the doubled separator must not hide the
  // year.
  EXPECT_EQ(buildYearOf("Dec  8 2026"), "2026");
  EXPECT_EQ(buildYearOf("2031"), "2031");
  EXPECT_EQ(buildYearOf("Apr 19"), "2007");
  EXPECT_EQ(buildYearOf(""), "2007");
  EXPECT_EQ(buildYearOf("a b c d"), "2007");
}

TEST(ShowVersion, BannerHoldsRuleVersionStampAndPrecision) {
  initLibrary(true);
  qln_test::ErrfileCapture out;
  show_version();
  std::string const text = out.take();
  // Searching backwards from position 0 can match only there, so the text must open with the rule.
  EXPECT_EQ(text.rfind("\n" + std::string(70, '=') + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("-" + buildYearOf(__DATE__) + "\nversion : 2.99.139 (compiled by   on "), std::string::npos) << text;
  EXPECT_NE(text.find(" ) Prec=float\n"), std::string::npos) << text;
}
