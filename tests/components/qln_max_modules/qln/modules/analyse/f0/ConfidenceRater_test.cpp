// The confidence rater's set-up: its window length for an f0, the band-window table for the
// f0 range, and the checks of its settings.
#include "qln/modules/analyse/f0/ConfidenceRater.h"

#include <gtest/gtest.h>

#include "../../../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

namespace {
class Catalogue : public testing::Environment {
  void SetUp() override {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
  }
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new Catalogue);
}  // namespace

TEST(ConfidenceRater, RatingWindowAndBandTable) {
  ConfidenceRater r(nullptr);
  r.prepare(50, 1000, "hanning");
  EXPECT_EQ(r.ratingLength(44100, 100), 1764);  // 4 periods of 100 Hz
  EXPECT_EQ(r.bandSlots(), 16);                   // rint(ln 20 / ln 1.2)
  r.mSettings.quantStep = 2;
  r.prepare(50, 1000, "hanning");
  EXPECT_EQ(r.bandSlots(), 4);
  r.prepare(500, 510, "hanning");
  EXPECT_EQ(r.bandSlots(), 1);  // at least one slot
}

TEST(ConfidenceRater, SettingsAreChecked) {
  struct Case {
    F0RaterSettings s;
    char const* text;
  };
  Case const cases[] = {
      {{1.2f, 0, 10, false}, "window factor 0"},
      {{1.2f, 4, 0, true}, "partial count 0"},
      {{1.0f, 4, 10, false}, "window step 1.0"},
  };
  for (Case const& c : cases) {
    ConfidenceRater r(nullptr);
    r.mSettings = c.s;
    try {
      r.prepare(50, 1000, "hanning");
      ADD_FAILURE() << c.text;
    } catch (KernelExitError const& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}
