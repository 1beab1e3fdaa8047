// The analysis-data input channels allocate nothing per step once their frames have their
// sizes: spectra from memory, FFT frames and analysis frames handed in, merges included.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "qln/core/Globals.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/icanal/icanal_factories.h"
#include "qln/modules/module/Module.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr int kFft = 256;

void setInput(Globals& g) {
  g.mNumChannels = 1;
  ParametresCanal& p = g.mCanal[0];
  p.mSourceName = "-";
  p.mSampleRate = 44100.0;
  p.mWinSamples = kFft;
  p.mMaxWinSamples = kFft;
  g.mAnalyse[0].mFftSize = kFft;
  g.mRtParams.resize(3);
  g.mEnvWarpArrays.init(0, 4);
}

// Runs `step` a few times to give every vector its size, then counts over many steps.
template <class Step>
long allocationsOfSteps(Step step) {
  for (int s = 0; s < 4; ++s) step(s);
  qln_test::AllocationCounter counter;
  for (int s = 4; s < 200; ++s) step(s);
  return counter.count();
}

TEST(DataInputAllocation, SpectraFromMemory) {
  Globals g;
  setInput(g);
  std::unique_ptr<Module> ch(new_canal_data_mem(&g, &g.mCanal[0], &g.mAnalyse[0], 0, 0));
  EXPECT_EQ(allocationsOfSteps([&](int) { ch->run(true); }), 0);
}

TEST(DataInputAllocation, FftFramesHandedIn) {
  Globals g;
  setInput(g);
  std::unique_ptr<Module> ch(new_canal_specdata(&g, 0, 0, &g.mCanal[0]));
  FftFrame f(kFft + 2);
  f.mCplxStore.resize(kFft / 2);
  f.mAmpPhaStore.resize(kFft + 2);
  g.mInputFrames.resize(1);
  EXPECT_EQ(allocationsOfSteps([&](int) {
              g.mInputFrames[0] = &f;
              ch->run(true);
            }),
            0);
}

TEST(DataInputAllocation, AnalysisFramesHandedInAndMerged) {
  Globals g;
  setInput(g);
  std::unique_ptr<Module> ch(new_canal_analysisdata(&g, 0, 0, &g.mCanal[0]));
  g.mTransformFrames = true;
  DataFrame older(kFft + 2, eLinAmpFreqPS, true), newest(kFft + 2, eLinAmpFreqPS, true);
  for (DataFrame* f : {&older, &newest}) {
    for (int i = 0; i < f->mAmp.size(); ++i) f->mAmp[i] = 1.0f;
    f->mFre.fill(300.0f);
    f->fhead.mInFrameStep = 64.0;
    f->fhead.mFrameStep = 64.0;
  }
  g.mInputFrames.resize(2);
  // Every other step hands in two frames of the channel: a merge, or a restart on a silent one.
  EXPECT_EQ(allocationsOfSteps([&](int s) {
              older.mIsZero = s % 4 == 3;
              g.mInputFrames.resize(s % 2 == 0 ? 1 : 2);
              g.mInputFrames[0] = s % 2 == 0 ? &newest : &older;
              if (s % 2 == 1) g.mInputFrames[1] = &newest;
              ch->run(true);
            }),
            0);
}

}  // namespace
