// Frame insertion: refusals that change nothing, the hop's parity correction, the three
// forms of segment records with their degenerate spans, the skipping of too dense grains on
// unlocked input and the dropping of marked frames past their source span.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "insertion_fixture.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;

namespace {
struct State {
  double outTime, lastInTime, lastCentre;
  int segs, grains;
  bool operator==(State const& o) const {
    return outTime == o.outTime && lastInTime == o.lastInTime && lastCentre == o.lastCentre && segs == o.segs &&
           grains == o.grains;
  }
};
State state(Module_Synthese& s) {
  return {s.mOutTime, s.mLastInTime, s.mLastCentre, s.mSegQueue.size(), s.mFrameQueue.size()};
}

std::vector<SegInfo const*> segments(Module_Synthese& s) {
  std::vector<SegInfo const*> r;
  for (SegInfo const* x : s.mSegQueue) r.push_back(x);
  return r;
}

TEST(FrameInsertion, RefusalsChangeNothing) {
  struct Case {
    char const* name;
    void (*prepare)(InsertFixture&);
    char const* text;  // part of the message
    int code;
  };
  Case const cases[] = {
      {"empty time vector", [](InsertFixture& f) { f.in.fhead.origTimes.resize(0); }, "Empty time vector", -1},
      {"frame tag with -syntr",
       [](InsertFixture& f) {
         f.synthesisTransform();
         f.in.mFrameTag = eTagSynthFrame;
       },
       "input frame tag 4 cannot be cast to DataFrameAna", eTagSynthFrame},
      {"hop = M", [](InsertFixture& f) { f.plain(f.L / kRate + 1024 / kRate, f.L); }, "a hop of 1024 samples", -1},
      {"hop = M unlocked",
       [](InsertFixture& f) {
         f.plain(f.L / kRate + 1024 / kRate, f.L);
         f.synth().mInUnlocked = true;
       },
       "although the window size follows the step", -1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    InsertFixture f;
    f.plain(256 / kRate, 256);
    ASSERT_EQ(f.synth().insert(true, true), ISZERO);
    f.plain(512 / kRate, 256);
    c.prepare(f);
    State const before = state(f.synth());
    try {
      f.synth().insert(true, true);
      ADD_FAILURE() << "accepted";
    } catch (QLNError const& e) {
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      EXPECT_EQ(e.getCode(), c.code);
    }
    EXPECT_TRUE(state(f.synth()) == before);
  }
}

TEST(FrameInsertion, HopCarriesTheParityChangeOfTheWindow) {
  struct Case {
    int first, second;
    double hop;
  };
  for (Case c : {Case{1024, 1023, 255.5}, Case{1023, 1024, 256.5}, Case{1024, 1024, 256.0}}) {
    SCOPED_TRACE(c.second);
    InsertFixture f;
    f.frame(256 / kRate, 256, {0.0, 256 / kRate}, {1.0, 1.0}, {1.0}, c.first);
    f.synth().insert(true, true);
    f.frame(512 / kRate, 256, {256 / kRate, 512 / kRate}, {1.0, 1.0}, {1.0}, c.second);
    f.synth().insert(true, true);
    SynthFrame const* g = f.synth().mFrameQueue.back();
    // Odd after even: llrint(512) - llrint(256) - 0.5; even after odd: + 0.5.
    EXPECT_EQ(g->mDecodeValue, c.hop);
    EXPECT_EQ(g->mWinSize, c.second);
    // The grain is centred on the rounded output time, half a sample later for even lengths.
    EXPECT_EQ(g->mStartPos, std::llrint(512 + (c.second % 2 ? 0.0 : 0.5) - (c.second - 1) * 0.5));
  }
}

TEST(FrameInsertion, SingleRecordKeepsOrDropsThePitchByMode) {
  struct Case {
    int mode;
    double factor, grainDilation, pitch;
  };
  // At stretch 1.5: resampling (0) leaves the pitch to the resampler, the grain dilated by
  // the stretch over the factor; spectral (2) keeps neither; automatic (1) is spectral for
  // an upward factor (mean dilation 0.5 below 1) and resampling for a downward one.
  Case const cases[] = {{0, 2.0, 0.75, 2.0}, {2, 2.0, 1.5, 1.0}, {1, 2.0, 1.5, 1.0}, {1, 0.5, 3.0, 0.5}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.factor);
    InsertFixture f;
    f.synth().mTransMode = c.mode;
    f.synth().mOutTime = 1000.0;
    f.synth().mLastInTime = 0.1;
    f.frame(0.1 + 100 / kRate, 100, {0.2, 0.2 + 100 / kRate}, {c.factor, c.factor}, {1.5});
    f.synth().insert(true, true);
    auto s = segments(f.synth());
    ASSERT_EQ(s.size(), 1u);
    EXPECT_DOUBLE_EQ(s[0]->mBegin, 1000.0);
    EXPECT_DOUBLE_EQ(s[0]->mEnd, 1150.0);
    EXPECT_NEAR(s[0]->mOriToVSegFactor, 1.0, 1e-12);
    EXPECT_EQ(s[0]->mHeader.mTransposition[0], c.pitch);
    EXPECT_DOUBLE_EQ(f.synth().mFrameQueue.back()->mStretch, c.grainDilation);
    EXPECT_DOUBLE_EQ(f.synth().mOutTime, 1150.0);
  }
}

TEST(FrameInsertion, SubdividedRecordsFollowTheSpanOverTheLimit) {
  // Limit L = M / (synsub * oversampling) / SR seconds.
  double const limit = 1024.0 / (4 * 4.0) / kRate;
  struct Case {
    double spans;  // span in limits
    int records;
  };
  for (Case c : {Case{2.5, 3}, Case{10.0, 4}, Case{0.5, 1}}) {
    SCOPED_TRACE(c.spans);
    InsertFixture f;
    f.synth().mSynSub = 4;
    double const span = c.spans * limit;
    f.synth().mLastInTime = 1.0;
    f.frame(1.0 + span, span * kRate, {2.0, 2.0 + span}, {1.0, 1.5}, {1.0});
    f.synth().insert(true, true);
    auto s = segments(f.synth());
    ASSERT_EQ(static_cast<int>(s.size()), c.records);
    double const dist = span * kRate;
    EXPECT_EQ(s.front()->mBegin, 0.0);
    EXPECT_NEAR(s.back()->mEnd, dist, 1e-9);
    for (size_t i = 0; i < s.size(); ++i) {
      FrameHeaderBase const& h = s[i]->mHeader;
      double const a = double(i) / c.records, b = double(i + 1) / c.records;
      if (i > 0) {
        EXPECT_NEAR(s[i]->mBegin, s[i - 1]->mEnd, 1e-9);
      }
      EXPECT_NEAR(h.origTimes[0], 2.0 + a * span, 1e-12);
      EXPECT_NEAR(h.origTimes[1], 2.0 + b * span, 1e-12);
      // Resampling keeps the pitch, interpolated along the span.
      EXPECT_NEAR(h.mTransposition[0], 1.0 + 0.5 * a, 1e-12);
      EXPECT_NEAR(h.mTransposition[1], 1.0 + 0.5 * b, 1e-12);
      EXPECT_EQ(h.mWinLength, -1);
    }
  }
}

TEST(FrameInsertion, PerIntervalRecordsSkipEqualNeighboursAndZeroSpansMakeOneRecord) {
  InsertFixture f;
  f.synth().mLastInTime = 1.0;
  double const u = 100 / kRate;
  // Intervals of 1 and 2 units around a jump at a repeated time; the second at dilation 2.
  f.frame(1.0 + 3 * u, 300, {0.0, u, u, 3 * u}, {1.0, 1.0, 2.0, 2.0}, {1.0, 1.0, 2.0});
  f.synth().insert(true, true);
  auto s = segments(f.synth());
  ASSERT_EQ(s.size(), 2u);
  // Lengths (t1 - t0) * A / span * dilation: 100 and 400 samples; the last ends at dist.
  EXPECT_NEAR(s[0]->mEnd - s[0]->mBegin, 100.0, 1e-9);
  EXPECT_NEAR(s[1]->mBegin, s[0]->mEnd, 1e-9);
  // The frame's mean dilation is 5/3: dist = 300 * 5/3 = 500 = 100 + 400.
  EXPECT_NEAR(s[1]->mEnd, 500.0, 1e-9);
  EXPECT_EQ(s[1]->mHeader.mTransposition[0], 2.0);

  // A span of zero: one record with factor 1, whatever the form.
  for (int sub : {0, 4}) {
    for (bool three : {false, true}) {
      SCOPED_TRACE(sub * 10 + three);
      InsertFixture z;
      z.synth().mSynSub = sub;
      z.synth().mLastInTime = 1.0;
      if (three)
        z.frame(1.0 + u, 100, {0.5, 0.5, 0.5}, {1.0, 2.0, 0.5}, {1.0, 1.0});
      else
        z.frame(1.0 + u, 100, {0.5, 0.5}, {1.0, 2.0}, {1.0});
      z.synth().insert(true, true);
      auto r = segments(z.synth());
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0]->mOriToVSegFactor, 1.0);
      EXPECT_TRUE(std::isfinite(r[0]->mEnd));
      EXPECT_NEAR(r[0]->mEnd, 100.0, 1e-9);
    }
  }
}

TEST(FrameInsertion, EqualVirtualTimesMakeNoRecordButAGrain) {
  InsertFixture f;
  f.synth().mLastInTime = 0.5;
  f.frame(0.5, 256, {0.4, 0.5}, {1.0, 1.0}, {1.0});
  f.synth().insert(true, true);
  EXPECT_EQ(f.synth().mSegQueue.size(), 0);
  EXPECT_EQ(f.synth().mFrameQueue.size(), 1);
  EXPECT_EQ(f.synth().mOutTime, 256.0);
}

TEST(FrameInsertion, UnlockedInputSkipsTooDenseGrains) {
  struct Case {
    int code;
    bool grain, adds;
  };
  for (Case c : {Case{eComplex, false, false}, Case{eLinAmpPhase, false, false}, Case{eLinAmpFreq, true, false},
                 Case{eLinAmpFreqPS, true, false}}) {
    SCOPED_TRACE(c.code);
    InsertFixture f;
    f.synth().mInUnlocked = true;
    f.in.mCode = c.code;
    f.plain(128 / kRate, 128);
    f.synth().insert(true, true);  // the first is far from any grain
    ASSERT_EQ(f.synth().mFrameQueue.size(), 1);
    double const centre = f.synth().mLastCentre;
    // 128 samples on: closer than M / 2 to the last centre, long after any transient.
    f.plain(256 / kRate, 128);
    EXPECT_EQ(f.synth().insert(true, true), ISZERO);
    EXPECT_EQ(f.synth().mFrameQueue.size(), c.grain ? 2 : 1);
    if (c.grain) {
      EXPECT_EQ(f.synth().mFrameQueue.back()->mAddsToOutput, c.adds);
    }
    EXPECT_EQ(f.synth().mLastCentre, centre);  // a skipped grain does not move the centre
    EXPECT_EQ(f.synth().mOutTime, 256.0);
    EXPECT_EQ(f.synth().mSegQueue.size(), 2);
  }
  // A transient frame is never skipped, and marks its position.
  InsertFixture t;
  t.synth().mInUnlocked = true;
  t.in.mCode = eLinAmpFreqPS;
  t.plain(128 / kRate, 128);
  t.synth().insert(true, true);
  t.in.mTransientBins.resize(4);
  t.plain(256 / kRate, 128);
  t.synth().insert(true, true);
  EXPECT_TRUE(t.synth().mFrameQueue.back()->mAddsToOutput);
  EXPECT_EQ(t.synth().mLastMarker, 256.0);
}

TEST(FrameInsertion, MarkedFramePastItsSpanIsDroppedAfterItsRecords) {
  InsertFixture f;
  f.plain(256 / kRate, 256);
  f.in.fhead.mSegFlag = true;
  f.in.fhead.mInTime = 1.0;  // after the last source time
  EXPECT_EQ(f.synth().insert(true, true), ISZERO);
  EXPECT_EQ(f.synth().mFrameQueue.size(), 0);
  ASSERT_EQ(f.synth().mSegQueue.size(), 1);
  EXPECT_TRUE(f.synth().mSegQueue.back()->mHeader.mSegFlag);
  EXPECT_EQ(f.synth().mOutTime, 256.0);
}

TEST(FrameInsertion, ShapeInvariantFrameTakesTwoCallsAndPublishesItsStampedDelay) {
  InsertFixture f;
  f.plain(256 / kRate, 256);
  f.synth().insert(true, true);
  f.synth().mShapeInv = 1;
  f.synth().mICPSNumBins = 1;  // the delay step runs for frames under inter-channel locking
  f.in.fhead.mShapeMaster = true;
  f.plain(512 / kRate, 256);
  f.in.fhead.mInTime = 0.25;
  State const before = state(f.synth());
  EXPECT_EQ(f.synth().insert(true, true), ISSYNC);
  EXPECT_TRUE(state(f.synth()) == before);  // no record, no grain, the output time kept
  EXPECT_TRUE(f.synth().mShapeDelayPending);
  ShapeDelayShared const& shared = f.fx.globals.mShapeDelayShared;
  EXPECT_EQ(shared.mInTime, 0.25);
  double delay = 0.0;
  std::memcpy(&delay, &shared.mWords[0], sizeof delay);
  EXPECT_EQ(delay, 256.0);  // no sinusoidal reference yet: the nominal delay, the hop
  EXPECT_TRUE(shared.mSwitches[0]);  // no estimate
  EXPECT_TRUE(shared.mSwitches[1]);  // valid

  EXPECT_EQ(f.synth().insert(true, false), ISZERO);
  EXPECT_FALSE(f.synth().mShapeDelayPending);
  EXPECT_EQ(f.synth().mOutTime, 512.0);
  EXPECT_EQ(f.synth().mFrameQueue.size(), 2);
}
}  // namespace
