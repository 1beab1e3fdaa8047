// The run step of two channels under inter-channel phase locking, driven as the module chain
// drives them: dense frames on unlocked input give grains decoded only for their phases; the
// last channel's joint pass leaves no grain waiting in amplitude/phase form (a phase-only
// grain comes out cartesian), and a channel resumed without new input makes its block
// instead of waiting again, so a step can never wait for ever.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/module/RunStatus.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;
constexpr int kL = 1024, kN = 2048, kBins = kN / 2 + 1;
constexpr int kStep = 64;  // far closer than L / skip oversampling: most grains are skipped

struct ChannelSynth : Module_Synthese {
  ChannelSynth(Globals* g, int channel) : Module_Synthese(g, channel) {}
  int32_t run(bool) override { return ISZERO; }
};

// A steady analysed frame of encoding 2048 with intra-frame codes (bin 3 follows bin 2) and,
// on channel 1, inter-channel codes that tie bins 2 and 4 to channel 0.
std::unique_ptr<DataFrameAna> analysed(int channel) {
  auto f = std::make_unique<DataFrameAna>(kN + 2, eLinAmpFreqPS);
  f->mIsZero = false;
  FrameHeader& h = f->fhead;
  h.mSampleRate = kRate;
  h.mWindowSize = h.mWinLength = kL;
  h.mVUF = -1.0;
  for (int k = 0; k < kBins; ++k) {
    f->mAmp[k] = 1.0f;
    f->mFre[k] = static_cast<float>(k * kRate / kN);
    f->mPha[k] = 0.1f * k + 0.5f * channel;
  }
  f->mPhaseSyncMarks.resize(8, 0);
  f->mPhaseSyncMarks[3] = -1;
  f->mInterChannelMarks.resize(5, 0);
  if (channel == 1) f->mInterChannelMarks[2] = f->mInterChannelMarks[4] = 0xFF;  // -1: follow channel 0
  return f;
}

struct TwoChannels {
  TwoChannels() : conn(kN + 2, eComplex, false) {
    fx.globals.mOversamp = 4.0;
    fx.globals.mSyntSkip = 2.0;
    fx.globals.mNumChannels = 2;
    auto& list = fx.globals.mSynthModules;
    list.erase(list.begin());  // the fixture's own module takes no part
    conn.fhead.mSampleRate = kRate;
    for (int ch = 0; ch < 2; ++ch) {
      mods[ch]->connect(&conn);
      mods[ch]->mICPSNumBins = 5;
      mods[ch]->mInUnlocked = true;
      in[ch] = analysed(ch);
      mods[ch]->mInput = in[ch].get();
    }
    mods[1]->mICPSChannels.resize(2);
    mods[1]->mICPSChannels[0] = 0;
    mods[1]->mICPSChannels[1] = 1;
  }
  // Frame i of the stream: kStep source samples on, stretch 1.
  void frame(int i) {
    for (auto& f : in) {
      FrameHeader& h = f->fhead;
      double const virt = i * kStep / kRate;
      h.mOriTime = h.mInTime = virt;
      h.mFrameStep = h.mInFrameStep = kStep;
      h.origTimes.resize(2);
      h.origTimes[0] = virt - kStep / kRate;
      h.origTimes[1] = virt;
      h.mTransposition.resize(2);
      h.mTransposition = 1.0;
      h.mDilation.resize(1);
      h.mDilation[0] = 1.0;
    }
  }
  SynthFixture fx{kL};
  std::unique_ptr<ChannelSynth> mods[2] = {std::make_unique<ChannelSynth>(&fx.globals, 0),
                                           std::make_unique<ChannelSynth>(&fx.globals, 1)};
  DataFrame conn;
  std::unique_ptr<DataFrameAna> in[2];
};

TEST(InterChannelRun, NoChannelWaitsTwiceForOneStep) {
  TwoChannels t;
  int phaseOnly = 0, synthesised = 0;
  long long samples = 0;
  for (int i = 1; i <= 64; ++i) {
    SCOPED_TRACE(i);
    t.frame(i);
    // The chain runs every channel with the new frame, the last one last, then resumes
    // every channel that waited without new input.
    int32_t status[2];
    for (int ch = 0; ch < 2; ++ch) status[ch] = t.mods[ch]->Module_Synthese::run(true);
    if (i > 1) {
      EXPECT_EQ(status[0], ISSYNC);
      EXPECT_EQ(status[1], ISSYNC);
      SynthFrame const* g = t.mods[0]->mFrameQueue.back();
      (g->mAddsToOutput ? synthesised : phaseOnly) += 1;
      // After the joint pass no grain is left in amplitude/phase form.
      for (auto& m : t.mods) EXPECT_NE(m->mFrameQueue.back()->mCode & eMULTI_REP, eLinAmpPhase);
    }
    for (int ch = 0; ch < 2; ++ch) {
      if (status[ch] != ISSYNC) continue;
      int32_t const again = t.mods[ch]->Module_Synthese::run(false);
      EXPECT_NE(again, ISSYNC) << "channel " << ch;
      if (ch == 0) samples += t.mods[ch]->mOutput->size();
    }
  }
  EXPECT_GT(phaseOnly, synthesised);  // the input was dense: most grains only carried phases
  EXPECT_GT(synthesised, 0);
  EXPECT_GT(samples, 0);  // and the steps went on to make blocks
}
}  // namespace
