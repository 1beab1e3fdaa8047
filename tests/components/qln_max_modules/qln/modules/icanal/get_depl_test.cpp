// The read-position rule: segment lengths chosen from stretch, transposition and
// oversampling, the stretch compensation of the transposition modes, the read position
// under a stretch breakpoint function, segments locked to breakpoint times, and segments
// read backward.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MemoryInput.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr double kRate = 44100.0;

// Window 2048, analysis oversampling 8, synthesis oversampling 6: a segment's stretched
// length is 2048 / 6 unless that takes fewer input samples than 2048 / 8.
void setSizing(Globals& g, int mode) {
  qln_test::setMemoryInput(g, 1, 2048);
  g.mOversamp = 8.0;
  g.mMinSyntOversamp = 6.0;
  g.mAnalyse[0].mTransMode = mode;
}

// Cuts the first frame (of silence), which ends the channel's first step.
Canal_Num_Mem& started(Globals& g, Canal_Num_Mem& ch) {
  int const n = g.mRequiredFrames[ch.mCanal];
  std::vector<float> zeros(static_cast<size_t>(n) * g.mNumChannels);
  qln_test::RingFeeder feeder(
      g,
      [&] {
        ch.run(true);
        return false;
      },
      ch.mCanal);
  feeder.process(zeros.data(), n);
  return ch;
}

// Advances the channel by one step as its run does, and returns the step's displacement.
double step(Canal_Num_Mem& ch) {
  double depl = 0.0;
  ch.get_depl(depl);
  ch.updatePosAndDis(depl, ch.segment().mDispl);
  return depl;
}

TEST(GetDepl, SegmentLengthKeepsTheOverlap) {
  // The sizing iteration stops once the length is within min(H / (3 A), 1) of its target H:
  // one sample.
  struct Case {
    char const* name;
    int mode;
    double stretch, cents, displ, subDilation, transposition;
  };
  Case const cases[] = {
      {"stretch 2", 1, 2.0, 0.0, 2048.0 / 12.0, 2.0, 1.0},
      {"stretch 0.5 is held by the analysis oversampling", 1, 0.5, 0.0, 2048.0 / 8.0, 0.5, 1.0},
      {"resampling, +1200 compensated to stretch 2", 0, 1.0, 1200.0, 2048.0 / 12.0, 2.0, 2.0},
      {"resampling, -1200 compensated to stretch 0.5", 0, 1.0, -1200.0, 2048.0 / 8.0, 0.5, 0.5},
      {"automatic, +1200 keeps the uncompensated sizing", 1, 1.0, 1200.0, 2048.0 / 8.0, 1.0, 2.0},
      {"automatic, -1200 is compensated", 1, 1.0, -1200.0, 2048.0 / 8.0, 0.5, 0.5},
      {"spectral domain, no compensation", 2, 2.0, 1200.0, 2048.0 / 12.0, 2.0, 2.0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Globals g;
    setSizing(g, c.mode);
    g.mBreakPoints.initBP(BPT_DILATION, c.stretch);
    g.mBreakPoints.initBP(BPT_TRANS, c.cents);
    Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
    started(g, ch);
    for (int k = 0; k < 20; ++k) {
      double const framePos = ch.framePos();
      double const depl = step(ch);
      SegDisplacement const& s = ch.segment();
      EXPECT_NEAR(s.mDispl, c.displ, 1.0);
      ASSERT_EQ(s.mSubDilation.size(), 1);
      EXPECT_NEAR(s.mSubDilation[0], c.subDilation, 1e-12);
      EXPECT_NEAR(s.mTransp[s.mTransp.size() - 1], c.transposition, 1e-12);
      EXPECT_EQ(depl, std::rint(depl)) << "the frame moves by whole samples";
      EXPECT_NEAR(ch.framePos() - framePos, s.mDispl, 1.0);
    }
  }
}

TEST(GetDepl, StretchRampGivesOutputSegmentsOfOneSynthesisStep) {
  // The stretch grows linearly from 2 to 4 over two seconds: every segment, stretched, lasts
  // one synthesis step 2048 / 6. The segment is sized for the mean stretch over it, within
  // a sample of input; stretched that is at most 4 samples.
  Globals g;
  setSizing(g, 1);
  qln_test::setBreakpoints(g, BPT_DILATION, {{0.0, 2.0}, {2.0, 4.0}});
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  started(g, ch);
  double input = 0.0, output = 0.0;
  int steps = 0;
  while (ch.readPos() < 2.0 * kRate) {
    double const before = ch.readPos();
    step(ch);
    SegDisplacement const& s = ch.segment();
    EXPECT_NEAR(ch.readPos() - before, s.mDispl, 1e-6);
    double const t = (before + s.mDispl / 2.0) / kRate;
    EXPECT_NEAR(s.mSubDilation[0], 2.0 + t, 0.01);
    EXPECT_NEAR(s.mDispl * s.mSubDilation[0], 2048.0 / 6.0, 4.0);
    input += s.mDispl;
    output += s.mDispl * s.mSubDilation[0];
    ++steps;
  }
  // Two seconds of input stretched by 3 on average: six seconds of output.
  EXPECT_NEAR(output / input, 3.0, 0.01);
  EXPECT_NEAR(output, steps * 2048.0 / 6.0, steps * 1.0);
}

TEST(GetDepl, StretchJumpChangesTheStepFromTheNextSegment) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked to breakpoints" : "free");
    Globals g;
    setSizing(g, 1);
    g.mCanal[0].mSyncPc = locked;
    qln_test::setBreakpoints(g, BPT_DILATION, {{0.0, 1.0}, {1.0, 1.0}, {1.0, 3.0}});
    Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
    started(g, ch);
    bool endsOnJump = false;
    while (ch.readPos() < 1.5 * kRate) {
      double const start = ch.readPos() / kRate;
      step(ch);
      SegDisplacement const& s = ch.segment();
      double const end = s.mTimes[s.mTimes.size() - 1] / kRate;
      bool const onJump = std::fabs(end - 1.0) <= 2.0 * std::numeric_limits<double>::epsilon();
      if (onJump) {
        // Cut short to end on the jump, and still read before it.
        endsOnJump = true;
        EXPECT_LE(s.mDispl, 257.0);
        EXPECT_DOUBLE_EQ(s.mSubDilation[0], 1.0);
      } else if (end < 1.0) {
        EXPECT_NEAR(s.mDispl, 256.0, 1.0);
        EXPECT_DOUBLE_EQ(s.mSubDilation[0], 1.0);
      } else if (start > 1.0) {
        EXPECT_NEAR(s.mDispl, 2048.0 / 18.0, 1.0);
        EXPECT_DOUBLE_EQ(s.mSubDilation[0], 3.0);
      }
    }
    EXPECT_EQ(endsOnJump, locked) << "with locking a segment ends on the jump";
  }
}

TEST(GetDepl, TransposedFrameCarriesTheSegmentFactors) {
  // Resampling mode: the uncompensated transposition multiplies the factors after the
  // compensation, so it leaves the stretch alone.
  Globals g;
  setSizing(g, 0);
  g.mBreakPoints.initBP(BPT_TRANS, 1200.0);
  g.mBreakPoints.initBP(BPT_TRANSNC, -1200.0);
  g.mBreakPoints.initBP(BPT_TRANSKE, 600.0);
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  started(g, ch);
  SegDisplacement const& s = ch.segment();
  EXPECT_NEAR(s.mDispl, 2048.0 / 12.0, 1.0);
  EXPECT_DOUBLE_EQ(s.mSubDilation[0], 2.0);
  for (int i = 0; i < s.mTransp.size(); ++i) EXPECT_DOUBLE_EQ(s.mTransp[i], 1.0);
  EXPECT_NEAR(1.0 / getMeanDilate(s.mTimes, s.mPointEnvFactor), std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(s.mMeanFactor, 2.0 * 2.0, 1e-12) << "mean stretch times the mean inverse uncompensated factor";
}

TEST(GetDepl, SecondInputFollowsTheFirst) {
  // The second input copies the first input's segment, or only its length under a
  // multiplying mixer.
  for (int mixer : {0x300, 0x302}) {
    SCOPED_TRACE(mixer);
    Globals g;
    setSizing(g, 1);
    g.mParams.mMixerType = mixer;
    ParametresCanal& q = g.mCanal[1];
    q.mReadMode = "num-mem";
    q.mSampleRate = kRate;
    q.mWinSamples = 512;
    g.mBreakPoints.initBP(BPT_DILATION, 1.0);
    Canal_Num_Mem first(&g, &g.mCanal[0], 0, 0);
    started(g, first);
    // The second input's first step reads a transposition the first input's segment has not.
    g.mBreakPoints.initBP(BPT_TRANS, 700.0);
    Canal_Num_Mem second(&g, &q, 0, 1);
    started(g, second);
    SegDisplacement const& a = first.segment();
    SegDisplacement const& b = second.segment();
    EXPECT_EQ(b.mDispl, a.mDispl);
    if (mixer == 0x300) {
      ASSERT_EQ(b.mTimes.size(), a.mTimes.size());
      for (int i = 0; i < a.mTimes.size(); ++i) EXPECT_EQ(b.mTimes[i], a.mTimes[i]);
      EXPECT_EQ(b.mTransp[0], a.mTransp[0]);
    } else {
      EXPECT_NE(b.mTransp[0], a.mTransp[0]) << "kept its own factors";
    }
  }
}

// Segments built one after the other from `from` towards `to` seconds in direction `dir`;
// each holds its start time, length and stretch (seconds, samples, factor).
struct Piece {
  double start, length, stretch;
};
std::vector<Piece> readOver(Canal_Num_Mem& ch, double from, double to, Module_Canal::Direction dir) {
  std::vector<Piece> pieces;
  SegDisplacement seg(4);
  double const o = dir == Module_Canal::forward ? 1.0 : -1.0;
  for (double b = from; (to - b) * o > 1e-9 && pieces.size() < 10000;) {
    ch.adapt_segdisplacement(seg, 0, nullptr, b, dir, to);
    double const end = seg.mTimes[seg.mTimes.size() - 1] / kRate;
    pieces.push_back({b, (end - b) * o * kRate, seg.mSubDilation[0]});
    b = end;
  }
  return pieces;
}

TEST(GetDepl, AReversedRampReadBackwardMirrorsTheForwardReading) {
  // The stretch 2 + t over [0, 2] s read forward, and its reversal 4 - t read backward from
  // 2 s to 0: the same segments, mirrored in time. Both do the same arithmetic on mirrored
  // times, so only the rounding of times near 88200 samples (about 1e-11) separates them.
  std::vector<Piece> forward, backward;
  for (bool reversed : {false, true}) {
    Globals g;
    setSizing(g, 1);
    qln_test::setBreakpoints(g, BPT_DILATION, {{0.0, reversed ? 4.0 : 2.0}, {2.0, reversed ? 2.0 : 4.0}});
    Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
    (reversed ? backward : forward) =
        reversed ? readOver(ch, 2.0, 0.0, Module_Canal::backward) : readOver(ch, 0.0, 2.0, Module_Canal::forward);
  }
  ASSERT_GT(forward.size(), 100u);
  ASSERT_EQ(backward.size(), forward.size());
  double inF = 0.0, outF = 0.0, inB = 0.0, outB = 0.0;
  for (size_t k = 0; k < forward.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_GT(backward[k].length, 0.0) << "every backward segment moves down";
    EXPECT_NEAR(backward[k].length, forward[k].length, 1e-6);
    EXPECT_NEAR(backward[k].stretch, forward[k].stretch, 1e-9);
    EXPECT_NEAR((2.0 - backward[k].start) * kRate, forward[k].start * kRate, 1e-6);
  }
  for (Piece const& p : forward) inF += p.length, outF += p.length * p.stretch;
  for (Piece const& p : backward) inB += p.length, outB += p.length * p.stretch;
  // Both cover the two seconds exactly, stretched by 3 on average.
  EXPECT_NEAR(inF, 2.0 * kRate, 1e-6);
  EXPECT_NEAR(inB, 2.0 * kRate, 1e-6);
  EXPECT_NEAR(outB / inB, 3.0, 0.01);
  EXPECT_NEAR(outB, outF, 1e-3);
}

TEST(GetDepl, SegmentsReadEachValueOnTheSideTheyMeetItFrom) {
  // A stretch jump at 1 s, from 1 to 3. A segment takes its start value on the side it
  // leaves towards and its end value on the side it arrives from.
  Globals g;
  setSizing(g, 1);
  qln_test::setBreakpoints(g, BPT_DILATION, {{0.0, 1.0}, {1.0, 1.0}, {1.0, 3.0}, {2.0, 3.0}});
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  SegDisplacement seg(4);
  struct Case {
    char const* name;
    double start, limit;
    Module_Canal::Direction dir;
    double stretch;
  };
  Case const cases[] = {
      {"forward from the jump: after it", 1.0, 2.0, Module_Canal::forward, 3.0},
      {"backward from the jump: before it", 1.0, 0.0, Module_Canal::backward, 1.0},
      {"backward onto the jump: after it", 1.0 + 50.0 / kRate, 1.0, Module_Canal::backward, 3.0},
      {"forward onto the jump: before it", 1.0 - 50.0 / kRate, 1.0, Module_Canal::forward, 1.0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ch.adapt_segdisplacement(seg, 0, nullptr, c.start, c.dir, c.limit);
    ASSERT_EQ(seg.mSubDilation.size(), 1);
    EXPECT_DOUBLE_EQ(seg.mSubDilation[0], c.stretch);
    double const end = seg.mTimes[1] / kRate;
    EXPECT_EQ(end < c.start, c.dir == Module_Canal::backward);
    EXPECT_TRUE(c.dir == Module_Canal::forward ? end <= c.limit : end >= c.limit) << "never past the limit";
  }
}

TEST(GetDepl, NextBreakpointTimeInBothDirections) {
  // Stretch points at 0.5 and 1.5 s, transposition points at 0.8 and 1.2 s, the two other
  // functions' single points at 0: the next time is the nearest point met in the reading
  // direction; none gives 2^62 forward, -2^62 backward.
  struct Case {
    double x;
    bool forward;
    double next;
  };
  double const none = Module_Canal::kUnknownTime;
  Case const cases[] = {{0.0, true, 0.5},   {0.5, true, 0.8},   {1.0, true, 1.2},    {1.5, true, none},
                        {2.0, false, 1.5},  {1.3, false, 1.2},  {1.0, false, 0.8},   {0.8, false, 0.5},
                        {0.5, false, 0.0},   {0.0, false, -none}, {0.9, false, 0.8}, {0.9, true, 1.2}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << (c.forward ? " forward" : " backward"));
    Globals g;
    setSizing(g, 1);
    BPF& d = qln_test::setBreakpoints(g, BPT_DILATION, {{0.5, 1.0}, {1.5, 2.0}});
    BPF& t = qln_test::setBreakpoints(g, BPT_TRANS, {{0.8, 0.0}, {1.2, 100.0}});
    Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
    EXPECT_EQ(ch.getNextBPFTime(c.x, c.forward, false), c.next);
    // Consuming while reading backward keeps the points the reading is heading for.
    ch.getNextBPFTime(c.x, c.forward, true);
    if (!c.forward) {
      EXPECT_EQ(d.size(), 2);
      EXPECT_EQ(t.size(), 2);
    }
  }
}

TEST(GetDepl, MeanInverseFactor) {
  using V = lorvek::LorvekVector<double>;
  EXPECT_EQ(getMeanDilate(V(), V()), 0.0);
  EXPECT_DOUBLE_EQ(getMeanDilate(V{0.0}, V{4.0}), 0.25);
  EXPECT_DOUBLE_EQ(getMeanDilate(V{0.0, 10.0, 30.0}, V{2.0, 2.0, 2.0}), 0.5);
  // Spans weighted by length: 10 at 2/(1+3), 30 at 2/(3+1).
  EXPECT_DOUBLE_EQ(getMeanDilate(V{0.0, 10.0, 40.0}, V{1.0, 3.0, 1.0}), 0.5);
}

}  // namespace
