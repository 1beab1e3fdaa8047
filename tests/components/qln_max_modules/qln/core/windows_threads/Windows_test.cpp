// The per-input windows of an engine instance: built once per input for the rate of its
// first connection, also when several threads connect at once, and refused below two samples.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

TEST(EngineWindows, EachInputIsBuiltOnceWhateverTheNumberOfThreads) {
  Globals g;
  g.mWindowLength[0] = 0.02;
  g.mWindowLength[1] = 0.05;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&g, t] { g.initWindows(t % 2, t < 2 ? 44100.0 : 8000.0 * t); });
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(g.windowsBuilt(0));
  ASSERT_TRUE(g.windowsBuilt(1));
  ASSERT_EQ(g.mWindowSizes[0].size(), 1);
  ASSERT_EQ(g.mWindowSizes[1].size(), 1);
  // Whichever thread came first fixed the rate: the size is one of the rates' sizes.
  int const s0 = g.mWindowSizes[0][0];
  EXPECT_TRUE(s0 == 882 || s0 == 320 || s0 == 640 || s0 == 960) << s0;
  // Real windows of the input's type and that size.
  EXPECT_EQ(g.mAnaWindow[0].size(), s0);
  EXPECT_EQ(g.mSynWindow[0].size(), s0);
  EXPECT_STREQ(g.mAnaWindow[0].name(), "hanning");
  EXPECT_NEAR(g.mAnaWindow[0].window()[s0 / 2], 1.0f, 1e-4f);  // the Hann peak, one sample off centre
  EXPECT_GT(g.mAnaWindow[0].normfact(), 0.0f);
  EXPECT_EQ(g.mAnaWindow[1].size(), g.mWindowSizes[1][0]);
  g.initWindows(0, 1.0);  // already built: nothing changes
  EXPECT_EQ(g.mWindowSizes[0][0], s0);
}

TEST(EngineWindows, TheAnalysisWindowNameSelectsTheType) {
  Globals g;
  g.mWindowLength[1] = 0.01;
  g.mAnalyse[1].mWindowName = "blackman";
  g.initWindows(1, 8000.0);
  EXPECT_STREQ(g.mAnaWindow[1].name(), "blackman");
  EXPECT_STREQ(g.mSynWindow[1].name(), "blackman");
  EXPECT_EQ(g.mAnaWindow[1].size(), 80);
  EXPECT_FALSE(g.windowsBuilt(0));
}

TEST(EngineWindows, TooShortWindowsAndUnknownInputsAreRefused) {
  Globals g;
  g.mWindowLength[1] = 1.0 / 44100.0;
  EXPECT_THROW(g.initWindows(1, 44100.0), ParameterError);
  EXPECT_FALSE(g.windowsBuilt(1));
  EXPECT_THROW(g.initWindows(2, 44100.0), InternalError);
  EXPECT_FALSE(g.windowsBuilt(2));
}
