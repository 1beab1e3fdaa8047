// The memory sound input channel and the engine state it shares: the channel count and the
// published start channel, the input's silence, a repositioning request, the user data and
// the envelope-warp points every frame carries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "MemoryInput.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr double kRate = 44100.0;

// Input frame f carries f + 1: no input sample is 0, and each says where it came from.
std::vector<float> numbered(int n) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i + 1);
  return x;
}

// Feeds `frames` input frames of a mono 1024-sample input in blocks of 700, calling
// `step(s)` for step s of the channel; `step` runs the channel.
template <class Step>
void feedMono(Globals& g, int frames, Step step) {
  int s = 0;
  qln_test::RingFeeder feeder(g, [&] { return step(s++); });
  std::vector<float> x = numbered(frames);
  for (int i = 0; i < frames; i += 700) feeder.process(x.data() + i, std::min(700, frames - i));
}

TEST(CanalNumMemEngine, ChannelsAreCountedAndChannelZeroPublishesItsStart) {
  Globals g;
  qln_test::setMemoryInput(g, 2, 1024);
  EXPECT_EQ(g.mStartSample, nullptr);
  auto ch0 = std::make_unique<Canal_Num_Mem>(&g, &g.mCanal[0], 0, 0);
  auto ch1 = std::make_unique<Canal_Num_Mem>(&g, &g.mCanal[0], 1, 0);
  EXPECT_EQ(g.mSoundInputCount, 2);
  ASSERT_NE(g.mStartSample, nullptr);
  EXPECT_EQ(*g.mStartSample, ch0->startSample());
  EXPECT_EQ(*g.mStartSample, 0);

  // Any destruction clears the count; the start stays readable while channel 0 lives.
  ch1.reset();
  EXPECT_EQ(g.mSoundInputCount, 0);
  EXPECT_EQ(*g.mStartSample, ch0->startSample());
  ch0.reset();
  EXPECT_EQ(g.mStartSample, nullptr) << "a destroyed channel is not left published";
}

TEST(CanalNumMemEngine, SilentInputGivesZeroFramesAndTheRingKeepsFilling) {
  Globals g;
  qln_test::setMemoryInput(g, 1, 1024);
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  int silent = 0, checked = 0;
  feedMono(g, 12000, [&](int s) {
    bool const quiet = s >= 30 && s < 35;
    g.mInputSilent[0] = quiet;
    EXPECT_EQ(ch.run(true), ISZERO);
    DataFrame const& f = *ch.mOutput;
    EXPECT_EQ(f.size(), 1024);
    if (quiet) {
      ++silent;
      EXPECT_TRUE(f.mIsZero);
      for (int i = 0; i < f.size(); ++i) EXPECT_EQ(f.mBD[i], 0.0f) << "step " << s << " sample " << i;
      return true;
    }
    // Outside the silence every sample is the input's, the silent steps' frames included.
    int const a = static_cast<int>(std::lrint(f.fhead.mInTime * kRate - 511.5));
    if (a < 0) return true;
    ++checked;
    EXPECT_FALSE(f.mIsZero);
    for (int i = 0; i < f.size(); ++i)
      if (f.mBD[i] != static_cast<float>(a + i + 1)) {
        ADD_FAILURE() << "step " << s << " sample " << i << ": " << f.mBD[i];
        return false;
      }
    return true;
  });
  EXPECT_EQ(silent, 5);
  EXPECT_GT(checked, 40);
}

TEST(CanalNumMemEngine, RepositioningMovesTheFrameAndCountsTheJumpAsItsStep) {
  // The jump is the frame's displacement: a short step back (more than -1024/3) is flagged.
  struct Case {
    double jump;  // requested position minus the previous frame's
    bool shortBack;
  };
  for (Case const c : {Case{1000.0, false}, Case{-100.0, true}, Case{-400.0, false}}) {
    SCOPED_TRACE(c.jump);
    Globals g;
    qln_test::setMemoryInput(g, 1, 1024);
    Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
    double previous = 0.0, target = 0.0;
    bool seen = false, after = false;
    feedMono(g, 12000, [&](int s) {
      if (s == 20) {
        target = previous + c.jump;
        g.mRepositionRequested[0] = true;
        g.mRepositionFramePos[0] = target;
      }
      EXPECT_EQ(ch.run(true), ISZERO);
      g.mRepositionRequested[0] = false;  // as the next process call does
      FrameHeader const& h = ch.mOutput->fhead;
      double const pos = h.mInTime * kRate;
      if (s == 20) {
        seen = true;
        EXPECT_DOUBLE_EQ(pos, target);
        EXPECT_DOUBLE_EQ(h.mInFrameStep, c.jump);
        EXPECT_EQ(h.mSmallBackStep, c.shortBack);
      } else if (s == 21) {
        // Reading goes on from the new position.
        after = true;
        EXPECT_DOUBLE_EQ(pos - h.mInFrameStep, target);
        EXPECT_GT(h.mInFrameStep, 0.0);
      }
      previous = pos;
      return s < 21;
    });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(after);
  }
}

TEST(CanalNumMemEngine, FramesCarryTheUserDataOfTheEndOfTheStepBefore) {
  Globals g;
  qln_test::setMemoryInput(g, 1, 1024);
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  int steps = 0;
  // Before step s the host sets 1 + s % 3 values of s (the size changes too).
  feedMono(g, 8000, [&](int s) {
    g.mUserData.resize(1 + s % 3);
    for (int i = 0; i < g.mUserData.size(); ++i) g.mUserData[i] = s;
    EXPECT_EQ(ch.run(true), ISZERO);
    LorvekVectorDC<double> const& u = ch.mOutput->fhead.mUserData;
    if (s == 0) {
      // No step ended before the first: it carries what was set before it.
      EXPECT_EQ(u.size(), 1);
      if (u.size() == 1) {
        EXPECT_EQ(u[0], 0.0);
      }
    } else {
      EXPECT_EQ(u.size(), 1 + (s - 1) % 3) << "step " << s;
      for (int i = 0; i < u.size(); ++i) EXPECT_EQ(u[i], s - 1) << "step " << s;
    }
    ++steps;
    return true;
  });
  EXPECT_GT(steps, 20);
}

TEST(CanalNumMemEngine, FramesCarryACopyOfTheEnvelopeWarpPointsOfTheirStep) {
  Globals g;
  qln_test::setMemoryInput(g, 1, 1024);
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  // Before step s the host writes entry 1 with 2 + 2 * (s / 10) points of value s (so the
  // entry grows, and moves behind entry 0, every 10 steps); entry 0 keeps 4 points.
  g.mEnvWarpArrays.init(0, 4);
  for (int k = 0; k < 4; ++k) g.mEnvWarpArrays[0][k] = -1.0f - k;
  long steadyAllocations = 0;
  int steps = 0;
  feedMono(g, 20000, [&](int s) {
    int const n = 2 + 2 * (s / 10);
    g.mEnvWarpArrays.init(1, n);
    for (int k = 0; k < n; ++k) g.mEnvWarpArrays[1][k] = static_cast<float>(s);
    qln_test::AllocationCounter counter;
    EXPECT_EQ(ch.run(true), ISZERO);
    if (s % 10 != 0) steadyAllocations += counter.count();
    RtParamVectors const& w = ch.mOutput->fhead.mRtParamVectors;
    EXPECT_EQ(w.size(), 2);
    EXPECT_EQ(w.length(0), 4);
    EXPECT_EQ(w.length(1), n) << "step " << s;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(w[0][k], -1.0f - k);
    for (int k = 0; k < w.length(1); ++k) EXPECT_EQ(w[1][k], static_cast<float>(s)) << "step " << s;
    ++steps;
    return true;
  });
  EXPECT_GT(steps, 30);
  // Once a size has been seen the copy reuses the frame's storage.
  EXPECT_EQ(steadyAllocations, 0);

  // The frame's copy is its own: the host's next change does not reach it.
  float const before = ch.mOutput->fhead.mRtParamVectors[1][0];
  g.mEnvWarpArrays[1][0] = 1e6f;
  EXPECT_EQ(ch.mOutput->fhead.mRtParamVectors[1][0], before);
}

}  // namespace
