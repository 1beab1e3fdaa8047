// The window ladder of an engine input: its sizes from the window-size function, parity,
// geometric steps, the window type, refusals, and the look-up of the nearest rung.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "WindowRange.h"

using namespace QLN_NAMESPACE;

TEST(EngineWindows, RangeGivesAGeometricLadderOfTheLargestSizesParity) {
  Globals g;
  setWindowRange(g, BPT_WINSIZE0, 0.01, 0.04);
  g.initWindows(0, 44100.0);
  ASSERT_TRUE(g.mWindowsReady[0].load());
  // 441 and 1764 samples; the smallest takes the parity of the largest.
  EXPECT_EQ(g.mMinWindowSize[0], 442);
  EXPECT_EQ(g.mMaxWindowSize[0], 1764);
  float const step = (std::log(1764.0f) - std::log(442.0f)) / 10.0f;
  EXPECT_FLOAT_EQ(g.mWindowSizeLogStep[0], step);
  ASSERT_EQ(g.mWindowSizes[0].size(), 11);
  ASSERT_EQ(g.mWindows[0].size(), 11u);
  EXPECT_EQ(g.mWindowSizes[0][0], 442);
  EXPECT_EQ(g.mWindowSizes[0][10], 1764);
  for (int n = 0; n < 11; ++n) {
    SCOPED_TRACE(n);
    int const size = g.mWindowSizes[0][n];
    EXPECT_EQ(size % 2, 0);
    // Rounding and the parity step move a rung by at most 1.5 samples off the geometric one.
    EXPECT_NEAR(size, 442.0 * std::exp(n * step), 1.5);
    if (n > 0) {
      EXPECT_GT(size, g.mWindowSizes[0][n - 1]);
    }
    EXPECT_EQ(g.mWindows[0][n].size(), size);
    EXPECT_STREQ(g.mWindows[0][n].name(), "hanning");
  }
  EXPECT_EQ(g.mPeakShapes[0].size(), 11u);
  for (auto const& shape : g.mPeakShapes[0]) EXPECT_EQ(shape, nullptr);
  EXPECT_FALSE(g.mWindowsReady[1].load());
}

TEST(EngineWindows, ConstantSizeGivesOneWindowOfTheInputsType) {
  Globals g;
  g.mBreakPoints.initBP(BPT_WINSIZE1, 0.01);
  g.mAnalyse[1].mWindowName = "blackman";
  g.initWindows(1, 8000.0);
  ASSERT_EQ(g.mWindowSizes[1].size(), 1);
  EXPECT_EQ(g.mWindowSizes[1][0], 80);
  ASSERT_EQ(g.mWindows[1].size(), 1u);
  EXPECT_EQ(g.mWindows[1][0].size(), 80);
  EXPECT_STREQ(g.mWindows[1][0].name(), "blackman");
  EXPECT_EQ(g.mMinWindowSize[1], 80);
  EXPECT_EQ(g.mMaxWindowSize[1], 80);
  EXPECT_FALSE(g.mWindowsReady[0].load());
}

TEST(EngineWindows, RoundingTiesGoToEven) {
  Globals g;
  g.mBreakPoints.initBP(BPT_WINSIZE0, 0.5);
  g.initWindows(0, 45.0);  // 22.5 samples
  EXPECT_EQ(g.mWindowSizes[0][0], 22);
  Globals h;
  h.mBreakPoints.initBP(BPT_WINSIZE0, 0.5);
  h.initWindows(0, 47.0);  // 23.5 samples
  EXPECT_EQ(h.mWindowSizes[0][0], 24);
}

TEST(EngineWindows, RefusalsLeaveTheInputUnbuilt) {
  struct Case {
    char const* what;
    double seconds;
    char const* window;
    char const* text;  // empty: an error of another kind
  };
  Case const cases[] = {
      {"one sample", 1.0 / 44100.0, "hanning",
       "Quillon::Parameter Error::Globals::initWindowswindow size of less then a sample requested"},
      {"not given", -1.0, "hanning",
       "Quillon::Parameter Error::Globals::initWindowswindow size of less then a sample requested"},
      {"absurdly long", 1e6, "hanning",
       "Quillon::Parameter Error::Globals::initWindowswindow size of more than 2^30 samples requested"},
      {"unknown window", 0.02, "nowindow", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Globals g;
    g.mBreakPoints.initBP(BPT_WINSIZE0, c.seconds);
    g.mAnalyse[0].mWindowName = c.window;
    try {
      g.initWindows(0, 44100.0);
      ADD_FAILURE() << "no error";
    } catch (ParameterError const& e) {
      EXPECT_STREQ(e.what(), c.text);
    } catch (QLNError const&) {
      EXPECT_STREQ("", c.text);
    }
    EXPECT_FALSE(g.mWindowsReady[0].load());
    EXPECT_TRUE(g.mWindows[0].empty());
    EXPECT_TRUE(g.mWindowSizes[0].empty());
    // The lock was given back: a later call with a good size succeeds.
    g.mBreakPoints.initBP(BPT_WINSIZE0, 0.02);
    g.mAnalyse[0].mWindowName = "hanning";
    g.initWindows(0, 44100.0);
    EXPECT_TRUE(g.mWindowsReady[0].load());
  }
  Globals g;
  EXPECT_THROW(g.initWindows(2, 44100.0), InternalError);
}

TEST(EngineWindows, ReadyInputReturnsWithoutTakingTheLock) {
  Globals g;
  g.mBreakPoints.initBP(BPT_WINSIZE0, 0.02);
  g.initWindows(0, 44100.0);
  std::unique_lock<std::mutex> hold(g.mWindowMutex[0]);
  auto call = std::async(std::launch::async, [&g] { g.initWindows(0, 8000.0); });
  // Waiting on the lock would never end while it is held here; a generous bound, not a speed check.
  bool const returned = call.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  hold.unlock();
  call.get();
  EXPECT_TRUE(returned);
  EXPECT_EQ(g.mWindowSizes[0][0], 882);  // the first rate stays
}

TEST(EngineWindows, NearestRungWinsAndTheFirstOfATie) {
  Globals g;
  for (int s : {512, 1024, 2048}) g.mWindowSizes[1].push_back(s);
  struct Case {
    int size;
    int index;
  };
  for (Case const c : {Case{10, 0}, Case{768, 0}, Case{769, 1}, Case{1536, 1}, Case{100000, 2}}) {
    EXPECT_EQ(g.getWindowIndex(1, c.size), c.index) << c.size;
  }
}

TEST(EngineWindows, NearestWindowIsTheRungOfTheLookUpAndAnEmptyLadderThrows) {
  Globals g;
  // A descending ladder: the tie at 1536 goes to the first listed, the longer one.
  for (int s : {2048, 1024}) {
    g.mWindowSizes[0].push_back(s);
    g.mWindows[0].emplace_back();
    g.mWindows[0].back().init("hanning", s, 0.0f);
  }
  struct Case {
    int size, index;
  };
  for (Case const c : {Case{1536, 0}, Case{1535, 1}, Case{1, 1}, Case{5000, 0}}) {
    EXPECT_EQ(g.getWindowIndex(0, c.size), c.index) << c.size;
    EXPECT_EQ(&g.nearestWindow(0, c.size), &g.mWindows[0][c.index]) << c.size;
  }
  for (int size : {0, 512, 100000}) {
    EXPECT_THROW(g.getWindowIndex(1, size), lorvek::error) << size;
    try {
      g.nearestWindow(1, size);
      ADD_FAILURE() << "an empty ladder gave a window";
    } catch (lorvek::error const& e) {
      EXPECT_STREQ(e.what(), "lorvek error: min/max_elem called for empty expression \n");
    }
  }
}
