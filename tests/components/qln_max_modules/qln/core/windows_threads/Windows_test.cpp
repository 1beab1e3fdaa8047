// The per-input window ladders of an engine instance built from several threads at once:
// one ladder per input, for the rate of whichever connection came first.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "qln/core/Globals.h"
#include "../WindowRange.h"

using namespace QLN_NAMESPACE;

TEST(EngineWindowsThreads, EachInputIsBuiltOnceWhateverTheNumberOfThreads) {
  Globals g;
  setWindowRange(g, BPT_WINSIZE0, 0.01, 0.04);
  g.mBreakPoints.initBP(BPT_WINSIZE1, 0.05);
  double const rates[] = {44100.0, 48000.0, 32000.0, 22050.0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([&g, &rates, t] { g.initWindows(t % 2, rates[t / 2]); });
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(g.mWindowsReady[0].load());
  ASSERT_TRUE(g.mWindowsReady[1].load());

  // Input 0: one whole ladder of 11 rungs for a single one of the rates, never a mix.
  ASSERT_EQ(g.mWindowSizes[0].size(), 11);
  ASSERT_EQ(g.mWindows[0].size(), 11u);
  ASSERT_EQ(g.mPeakShapes[0].size(), 11u);
  int const top = g.mWindowSizes[0][10];
  bool fromOneRate = false;
  for (double rate : rates) fromOneRate |= top == static_cast<int>(std::lrint(0.04 * rate));
  EXPECT_TRUE(fromOneRate) << top;
  EXPECT_EQ(g.mMaxWindowSize[0], top);
  for (int n = 0; n < 11; ++n) EXPECT_EQ(g.mWindows[0][n].size(), g.mWindowSizes[0][n]) << n;

  // Input 1: a constant size gives one window.
  ASSERT_EQ(g.mWindowSizes[1].size(), 1);
  EXPECT_EQ(g.mWindows[1][0].size(), g.mWindowSizes[1][0]);
}
