// The confidence rater's set-up: its window length for an f0, the band-window table for the
// f0 range, and the checks of its settings.
#include "qln/modules/analyse/f0/ConfidenceRater.h"

#include <gtest/gtest.h>

#include <memory>

#include "../../../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/RunStatus.h"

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
      {{1.2f, 1001, 10, false}, "window factor 1001"},
      {{1.001f, 4, 10, false}, "at most 1000 f0 bands"},  // ln 20 / ln 1.001: 2997 bands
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

// Frames wait for their estimate by time: an estimate passes the earlier frames, which are
// then released with f0 0 and confidence 0, one a step, before its own; then -1.
TEST(ConfidenceRater, EstimatesAreMatchedToFramesByTime) {
  ConfidenceRater r(nullptr);
  r.prepare(50, 1000, "hanning");
  auto frame = [](double t) {
    auto f = std::unique_ptr<DataFrame>(new_connexion(0, 0, true));
    f->fhead.mSampleRate = 44100;
    f->fhead.mInTime = t;
    f->fhead.mWindowSize = 1024;
    f->mIsZero = true;
    return f;
  };
  std::unique_ptr<DataFrame> out(new_connexion(0, 0, true));
  auto estimate = [&](double t, float score, float amp) {
    out->fhead.mInTime = t;
    out->fhead.mSpecInfo.resize(4);
    out->fhead.mSpecInfo[0] = 0;  // no f0: the frame is not rated, so no analysis is needed
    out->fhead.mSpecInfo[1] = score;
    out->fhead.mSpecInfo[2] = amp;
    out->fhead.mSpecInfo[3] = 0.5f;
  };
  auto a = frame(0.1), b = frame(0.2), c = frame(0.3);
  EXPECT_EQ(r.run(ISSKIP, a.get(), out.get()), ISSKIP);
  EXPECT_EQ(r.run(ISSKIP, b.get(), out.get()), ISSKIP);
  estimate(0.3, 0.5f, 0.7f);
  struct Want {
    double time;
    float score, amp;
  };
  Want const wants[] = {{0.1, 0, 0}, {0.2, 0, 0}, {0.3, 0.5f, 0.7f}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.run(k == 0 ? ISACTIV : ISSKIP, k == 0 ? c.get() : nullptr, out.get()), ISACTIV);
    ASSERT_EQ(out->fhead.mSpecInfo.size(), 4);
    EXPECT_EQ(out->fhead.mInTime, wants[k].time);
    EXPECT_EQ(out->fhead.mSpecInfo[0], 0);
    EXPECT_EQ(out->fhead.mSpecInfo[1], wants[k].score);
    EXPECT_EQ(out->fhead.mSpecInfo[2], wants[k].amp);
    EXPECT_EQ(out->fhead.mSpecInfo[3], 0);
  }
  EXPECT_EQ(r.run(ISEOF, nullptr, out.get()), ISEOF);
}
