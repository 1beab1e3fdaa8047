// The synthesis run step on a stream of zero frames (their grains decode into silence): the
// first grain's place for odd and even windows, silent pre-roll grains, the end-of-input
// statuses with the blocks that complete the queued segments, and the ramp's gain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "insertion_fixture.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;

namespace {
int32_t run(InsertFixture& f, bool newInput) { return f.synth().Module_Synthese::run(newInput); }

TEST(SynthesisRun, FirstGrainIsCentredOnTheStart) {
  for (int L : {1023, 1024}) {
    SCOPED_TRACE(L);
    InsertFixture f(L);
    f.synth().mStartPos = 100;
    f.plain(256 / kRate, 256);
    EXPECT_EQ(run(f, true), ISZERO);
    ASSERT_EQ(f.synth().mFrameQueue.size(), 1);
    EXPECT_EQ(f.synth().mSegQueue.size(), 0);
    SynthFrame const* g = f.synth().mFrameQueue.back();
    // Odd: 100 - (L - 1)/2; even: 100 - L/2 + 1, the centre half a sample after 100.
    EXPECT_EQ(g->mStartPos, L % 2 ? 100 - (L - 1) / 2 : 100 - L / 2 + 1);
    EXPECT_EQ(f.synth().mLastCentre, L % 2 ? 100.0 : 100.5);
    EXPECT_EQ(g->mAddedCount, 100 - g->mStartPos);  // the part before the output start is never added
    EXPECT_EQ(f.synth().mOutput->size(), 0);
  }
}

TEST(SynthesisRun, LateFirstFrameGetsSilentPreRollGrains) {
  InsertFixture f;
  f.synth().mSynFromStart = 0;
  // Last source time 4410 samples in; steps of 1024 / 4 = 256 source samples at stretch 1.
  f.plain(0.1, 256);
  EXPECT_EQ(run(f, true), ISZERO);
  // Pre-roll while 4410 > s + 1.1 * 256: s = 0, 256, .., 4096, seventeen silent grains.
  ASSERT_EQ(f.synth().mFrameQueue.size(), 18);
  ASSERT_EQ(f.synth().mSegQueue.size(), 18);
  double end = 0.0;
  int i = 0;
  for (SegInfo const* s : f.synth().mSegQueue) {
    EXPECT_EQ(s->mBegin, end);
    end = s->mEnd;
    EXPECT_EQ(s->mHeader.origTimes[0], std::min(i * 256.0, 17 * 256.0) / kRate);
    ++i;
  }
  EXPECT_EQ(end, 4410.0);
  EXPECT_EQ(f.synth().mOutTime, 4410.0);
  i = 0;
  for (SynthFrame const* g : f.synth().mFrameQueue) {
    if (i < 17) {
      EXPECT_TRUE(g->mIsZero);
      EXPECT_EQ(g->mCode, eTimeSignal);
      EXPECT_EQ(g->mStartPos, std::llrint(i * 256 - 511.5));
    }
    ++i;
  }
  EXPECT_EQ(f.synth().mFrameQueue.back()->mStartPos, std::llrint(4410 - 511.5));
}

// The first step reads the first factor and the last source time: a frame without either
// stops with the message before the step changes anything, for either start.
TEST(SynthesisRun, FirstStepRefusesAnEmptyTimeVector) {
  struct Case {
    char const* name;
    bool fromStart, noTimes;
  };
  Case const cases[] = {{"no source times, start-centred", true, true},
                        {"no factors, start-centred", true, false},
                        {"no source times, pre-roll", false, true},
                        {"no factors, pre-roll", false, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    InsertFixture f;
    f.synth().mSynFromStart = c.fromStart;
    f.synth().mRamp = true;
    f.plain(0.1, 256);
    if (c.noTimes)
      f.in.fhead.origTimes.resize(0);
    else
      f.in.fhead.mTransposition.resize(0);
    try {
      run(f, true);
      ADD_FAILURE() << "accepted";
    } catch (QLNError const& e) {
      EXPECT_NE(std::string(e.what()).find("<<Module_Synthese::run()>>\nEmpty time vector\n"), std::string::npos)
          << e.what();
      EXPECT_EQ(e.getCode(), -1);
    }
    EXPECT_TRUE(f.synth().mFirstRun);
    EXPECT_EQ(f.synth().mFrameQueue.size(), 0);
    EXPECT_EQ(f.synth().mSegQueue.size(), 0);
    EXPECT_EQ(f.synth().mRampPos, 0.0f);
    EXPECT_EQ(f.synth().mRampStep, 0.0f);
  }
}

TEST(SynthesisRun, EndOfInputBeforeTheFirstGrain) {
  InsertFixture f;
  f.plain(256 / kRate, 256);
  f.in.fhead.mEndOfInput = true;
  EXPECT_EQ(run(f, true), ISEOF);
  EXPECT_TRUE(f.synth().mOutput->fhead.mEndOfInput);
  EXPECT_EQ(f.synth().mFrameQueue.size(), 0);
}

// Runs a stream of `frames` zero frames `step` samples apart and the end of input; returns
// the statuses and adds the block lengths to `samples`. Steps of 400 make segments that no
// block merges in pairs (800 > 1 + (L - 1) / 2), so the end leaves several blocks to write.
constexpr int kStep = 400;
std::vector<int> stream(InsertFixture& f, int frames, long long& samples, std::vector<float>* gains = nullptr) {
  std::vector<int> status;
  samples = 0;
  for (int i = 1; i <= frames; ++i) {
    f.plain(i * kStep / kRate, kStep);
    status.push_back(run(f, true));
    samples += f.synth().mOutput->size();
    if (gains) gains->push_back(f.synth().mRampPos);
  }
  f.in.fhead.mEndOfInput = true;
  bool fresh = true;
  for (int k = 0; k < 200 && (status.empty() || status.back() != ISEOF); ++k) {
    status.push_back(run(f, fresh));
    fresh = false;
    samples += f.synth().mOutput->size();
    if (gains) gains->push_back(f.synth().mRampPos);
  }
  return status;
}

TEST(SynthesisRun, EndOfInputCompletesTheQueuedSegmentsThenStays) {
  InsertFixture f;
  long long samples = 0;
  std::vector<int> const s = stream(f, 40, samples);
  ASSERT_EQ(s.back(), ISEOF);
  // Before the end: a block per step once the grains cover it, never ISSKIP (no limit yet).
  for (int i = 1; i < 40; ++i) EXPECT_TRUE(s[i] == ISZERO || s[i] == ISACTIV) << i;
  // After it: the remaining segments come out in blocks without new input.
  bool skipped = false;
  for (size_t i = 40; i + 1 < s.size(); ++i) skipped |= s[i] == ISSKIP;
  EXPECT_TRUE(skipped);
  // The first frame gives the start grain only, the 39 later ones a segment each.
  EXPECT_EQ(samples, 39 * kStep);
  EXPECT_EQ(f.synth().mSegQueue.size(), 0);
  EXPECT_TRUE(f.synth().mOutput->fhead.mEndOfInput);
  EXPECT_EQ(run(f, false), ISEOF);
  EXPECT_EQ(f.synth().mOutput->size(), 0);
}

TEST(SynthesisRun, RampRisesFromZeroAndFallsBackToZero) {
  InsertFixture f;
  f.synth().mRamp = true;
  long long samples = 0;
  std::vector<float> gains;
  std::vector<int> const s = stream(f, 40, samples, &gains);
  ASSERT_EQ(s.back(), ISEOF);
  EXPECT_EQ(gains.front(), 0.0f);  // after the first step, before any block
  // Rising by 2 / L per sample to 1, then, once the input has ended, falling to 0.
  size_t top = 0;
  while (top + 1 < gains.size() && gains[top + 1] >= gains[top]) ++top;
  EXPECT_EQ(gains[top], 1.0f);
  for (size_t i = top + 1; i < gains.size(); ++i) EXPECT_LE(gains[i], gains[i - 1]) << i;
  EXPECT_EQ(gains.back(), 0.0f);
}

// The ramp-down divides by the output still queued; when the last queued segment ends at or
// before the output start there is none, and the gain drops to 0 at once instead of taking a
// step of the wrong sign (or of infinite size).
TEST(SynthesisRun, RampDownWithNoOutputLeftDropsToZero) {
  for (double past : {0.0, 30.0}) {
    SCOPED_TRACE(past);
    InsertFixture f;
    f.synth().mRamp = true;
    f.synth().mMaxSegsPerBlock = 1;  // one record a block, so that several stay queued
    int const step = 100;
    for (int i = 1; i <= 20; ++i) {
      f.plain(i * step / kRate, step);
      run(f, true);
    }
    ASSERT_GE(f.synth().mSegQueue.size(), 3);
    ASSERT_GT(f.synth().mRampStep, 0.0f);  // risen, not yet falling
    // The last record now ends where the next block ends, or before; the input ends.
    f.synth().mSegQueue.back()->mEnd = f.synth().mSegQueue.front()->mEnd - past;
    f.in.fhead.mEndOfInput = true;
    run(f, true);
    ASSERT_GE(f.synth().mSegQueue.size(), 1);
    EXPECT_EQ(f.synth().mRampPos, 0.0f);
    EXPECT_LT(f.synth().mRampStep, 0.0f);
    EXPECT_TRUE(std::isfinite(f.synth().mRampStep));
  }
}
}  // namespace
