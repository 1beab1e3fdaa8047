// Synthesis modules of one engine instance connected from several threads at once: the
// instance's transient compensation table and peak-shape models are each built once.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/peaks/PeakSLInfo2.h"
#include "qln/modules/synthese/Module_Synthese.h"

using namespace QLN_NAMESPACE;

// Four modules, one per channel, share a single Globals whose window set is filled by hand, while
// each thread connects its own module to its own frame. The threads therefore meet only in the
// Globals, where both shared tables must come out whole. Results are read after every join, so the
// checks themselves need no locking.
TEST(SynthConnectThreads, SharedTablesAreBuiltOnce) {
  Globals g;
  int const lengths[] = {512, 1024};
  g.mWindows[0].resize(2);
  for (int i = 0; i < 2; ++i) {
    g.mWindows[0][i].init("hanning", lengths[i], 0.0f);
    g.mWindowSizes[0].push_back(lengths[i]);
  }
  g.mMinWindowSize[0] = 512;
  g.mMaxWindowSize[0] = 1024;
  g.mPeakShapes[0].resize(2);
  g.mWindowsReady[0] = true;
  g.mNumChannels = 4;
  g.mAnalyse[0].mSynTr = true;
  g.mAnalyse[0].mTransMode = 2;
  g.mAnalyse[0].mPhaseModeOn = true;  // transient remix: the compensation table is needed

  std::vector<std::unique_ptr<Module_Synthese>> modules;
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  for (int c = 0; c < 4; ++c) {
    modules.emplace_back(Module_Synthese::make(&g, c));
    frames.push_back(std::make_unique<DataFrameAna>(2050, eLinAmpFreq));
    frames.back()->fhead.mSampleRate = 44100.0;
  }
  std::vector<std::thread> threads;
  // The channel index is captured by value because the loop changes it while earlier threads may
  // still be running.
  for (int c = 0; c < 4; ++c) threads.emplace_back([&, c] { modules[c]->connect(frames[c].get()); });
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(g.mTransCompA.size(), 24);
  EXPECT_EQ(g.mTransCompB.size(), 24);
  ASSERT_EQ(g.mPeakShapes[0].size(), 2u);
  for (auto const& shape : g.mPeakShapes[0]) {
    ASSERT_TRUE(shape);
    ASSERT_FALSE(shape->mTemplates.empty());
    // A half spectrum of size n belongs to a transform of 2n - 2 points: 1025 values give 2048.
    EXPECT_EQ((2 * shape->mTemplates[0].size() - 2) % 2048, 0);
  }
}
