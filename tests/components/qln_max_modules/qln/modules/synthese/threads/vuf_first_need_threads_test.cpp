// The voiced/unvoiced compensation tables needed first by several channels at once: the
// region passes of four modules of one instance build them once and read them complete.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/synthese/Module_Synthese.h"

using namespace QLN_NAMESPACE;

// Each channel gets its own module, analysed frame and grain, prepared on one thread so that the
// parallel part is just the region pass. That pass finds the tables absent from the shared
// Globals, and each module then derives its own curve from them. Comparing every curve with the
// finished table shows whether a channel read it half built.
TEST(VufCompensationThreads, FirstNeedOfSeveralChannelsBuildsTheTablesOnce) {
  int const L = 1024, N = 1024, M = N / 2 + 1, channels = 4;
  Globals g;
  g.mWindows[0].resize(1);
  g.mWindows[0][0].init("hanning", L, 0.0f);
  g.mWindowSizes[0].push_back(L);
  g.mMinWindowSize[0] = g.mMaxWindowSize[0] = L;
  g.mPeakShapes[0].resize(1);
  g.mWindowsReady[0] = true;
  g.mNumChannels = channels;

  std::vector<std::unique_ptr<Module_Synthese>> modules;
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<std::unique_ptr<SynthFrame>> grains;
  for (int c = 0; c < channels; ++c) {
    frames.push_back(std::make_unique<DataFrameAna>(N + 2, eLinAmpFreqPS));
    DataFrameAna& in = *frames.back();
    in.fhead.mSampleRate = 44100.0;
    modules.emplace_back(Module_Synthese::make(&g, c));
    Module_Synthese& s = *modules.back();
    s.connect(&in);
    // A first step, or randomisation that is not needed, would copy the phases through and never
    // reach the tables.
    s.mFirstRun = false;
    s.mRndForce = true;
    // A hop of 256 against a window of 1024 gives overlap 4.
    s.mGrainHop = L / 4.0;
    s.mPhases.resize(M, 0.5f);
    in.fhead.mVUF = 0.0;
    in.fhead.mFrameStep = in.fhead.mInFrameStep = L / 4.0;
    in.mFre.resize(M, 100.0f);
    in.mBinMask.resize(M, 0);
    // The grain is given the module's address, which stays valid as the vector grows because the
    // vector holds pointers.
    grains.push_back(std::make_unique<SynthFrame>(&s, L, L, N, 44100.0));
    SynthFrame& grain = *grains.back();
    grain.mVuf = 0.0;
    for (int k = 0; k < M; ++k) grain.mAmp[k] = 1.0f + k % 3;
  }
  // Connecting must leave the tables unbuilt, or the threads would have nothing to compete for.
  ASSERT_FALSE(g.mVufCompReady);
  std::vector<std::thread> threads;
  for (int c = 0; c < channels; ++c)
    threads.emplace_back([&, c] {
      Module_Synthese& s = *modules[c];
      grains[c]->post_process_unmapped_phases(*frames[c], s.mPhases, s.mShapePhases, s.mOutPhases);
    });
  for (std::thread& t : threads) t.join();

  EXPECT_TRUE(g.mVufCompReady);
  // One row per hundredth of alpha, from 0 to 1 inclusive.
  ASSERT_EQ(g.mVufCompTable.rows(), 101);
  for (int c = 0; c < channels; ++c) {
    Module_Synthese const& s = *modules[c];
    ASSERT_EQ(s.mVufCompCurve.size(), 101) << c;
    // Overlap 4: the second tabulated column, the same for every channel.
    for (int a = 0; a <= 100; ++a) ASSERT_EQ(s.mVufCompCurve[a], g.mVufCompTable(a, 1)) << c << " " << a;
  }
}
