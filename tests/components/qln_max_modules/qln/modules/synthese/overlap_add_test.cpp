// Overlap-add into output blocks: grains of noise under the squared window, overlap-added at
// several hops, give the noise back, in blocks whose headers map them to the segments'
// source times; the block length rules, the window-sum checks and the factor runs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/FrameCodes.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kFar = 4611686018427387904.0;
constexpr double kRate = 44100.0;

struct OlaFixture {
  explicit OlaFixture(int L, char const* window = "hanning", int N = 1024)
      : fx(L, window), L(L), N(N), in(N + 2, eComplex, false) {
    in.fhead.mSampleRate = kRate;
    fx.synth.connect(&in);
  }

  // A decoded grain starting at `start`.
  void pushGrain(long long start) {
    auto* g = new SynthFrame(&fx.synth, L, L, N, kRate);
    g->mCode = eTimeSignal;
    g->mStartPos = start;
    fx.synth.mFrameQueue.push_back(g);
  }

  // A segment of the output line [begin, end) from source times t0 .. t1 (seconds) at one
  // transposition factor.
  void pushSegment(double begin, double end, double factor, double t0, double t1, double transp = 1.0,
                   bool backStep = false) {
    FrameHeaderBase h;
    h.origTimes.push_back(t0);
    h.origTimes.push_back(t1);
    h.mTransposition.push_back(transp);
    h.mTransposition.push_back(transp);
    h.mDilation.push_back(factor);
    h.mSmallBackStep = backStep;
    fx.synth.mSegQueue.push_back(new SegInfo(begin, end, factor, h));
  }

  SynthFixture fx;
  int L, N;
  DataFrame in;  // the analysed frame the module is connected to
};

std::vector<float> noise(int n) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = d(gen);
  return x;
}
}  // namespace

// Each output sample is sum x w^2 / sum w^2 = x; the float sums of at most L/h terms of size
// at most 1 round to within a few 1e-8, so 1e-6 of full scale bounds the error. The window
// is a hamming window: a hanning window ends on zeros, which leave the first sample of the
// first grain without window sum (refused), where the run step's first grain is centred on
// the start instead. Each block's header runs from the source time of its first segment to
// that of its last.
TEST(OverlapAdd, GrainsOfNoiseGiveTheNoiseBack) {
  int const L = 512;
  for (int hop : {L / 2, L / 4, L / 8}) {
    SCOPED_TRACE("hop " + std::to_string(hop));
    OlaFixture f(L, "hamming");
    Module_Synthese& s = f.fx.synth;
    int const grains = 40;
    std::vector<float> const x = noise(grains * hop + L);
    std::vector<float> out;
    out.reserve(grains * hop);
    long allocations = 0;  // by the output half of the steps, once the first blocks are out
    auto emit = [&] {
      long long const start = s.mOutStart;
      qln_test::AllocationCounter counter;
      int const d = s.blockLength(s.mInputEnded ? kFar : -kFar);
      if (d > 0) s.overlapAdd(d);
      if (d >= 0) s.normalise(d);
      int const merged = s.mBlockSegs;
      if (d >= 0) s.writeOutputHeader(d);
      if (start > 4 * L) allocations += counter.count();
      if (d < 0) return false;
      FrameHeader const& h = s.mOutput->fhead;
      EXPECT_EQ(h.mWinLength, d);
      EXPECT_EQ(h.mvNumOriToVSegFactors.size(), 1);
      EXPECT_EQ(h.mvNumOriToVSegFactors[0], merged);
      // Source time = output sample / rate for these segments.
      EXPECT_DOUBLE_EQ(h.origTimes[0], start / kRate);
      EXPECT_DOUBLE_EQ(h.origTimes[h.origTimes.size() - 1], (start + d) / kRate);
      EXPECT_EQ(h.origTimes.size(), merged + 1);
      for (int j = 0; j < d; ++j) out.push_back(s.mOutput->mBD[j]);
      return true;
    };
    for (int k = 0; k < grains; ++k) {
      long long const start = static_cast<long long>(k) * hop;
      auto* g = new SynthFrame(&s, L, L, f.N, kRate);
      g->mCode = eTimeSignal;
      g->mStartPos = start;
      for (int i = 0; i < L; ++i) g->mBD[i] = x[start + i] * s.mSqWindows[0][i];
      s.mFrameQueue.push_back(g);
      f.pushSegment(k * hop, (k + 1) * hop, 1.0, k * hop / kRate, (k + 1) * hop / kRate);
      emit();
    }
    s.mInputEnded = true;
    while (s.mSegQueue.size() > 0 && emit()) {
    }
    EXPECT_EQ(allocations, 0);
    ASSERT_EQ(static_cast<int>(out.size()), grains * hop);
    for (int i = 0; i < grains * hop; ++i) ASSERT_NEAR(out[i], x[i], 1e-6) << "sample " << i;
  }
}

TEST(OverlapAdd, BlockLengthRules) {
  OlaFixture f(512);
  Module_Synthese& s = f.fx.synth;
  s.mInputEnded = true;
  // Factors within 2.2e-15 relative form one run; three runs fit a block, a fourth ends it.
  double const g = 1.0 + 1e-15;
  double const factors[] = {1.0, g, 2.0, 3.0, 4.0};
  for (int i = 0; i < 5; ++i) f.pushSegment(i * 50, (i + 1) * 50, factors[i], i * 0.01, (i + 1) * 0.01);
  EXPECT_EQ(s.blockLength(kFar), 200);
  EXPECT_EQ(s.mBlockSegs, 4);
  s.overlapAdd(0);
  s.writeOutputHeader(200);
  FrameHeader const& h = s.mOutput->fhead;
  ASSERT_EQ(h.mvOriToVSegFactors.size(), 3);
  EXPECT_EQ(h.mvNumOriToVSegFactors[0], 2);
  EXPECT_EQ(h.mvOriToVSegFactors[2], 3.0);
  EXPECT_EQ(s.mSegQueue.size(), 1);
  EXPECT_EQ(s.mOutStart, 200);

  // A segment that does not start at the previous one's last source time, or whose
  // back-step mark differs, starts a new block.
  f.pushSegment(250, 300, 4.0, 0.05, 0.06);
  f.pushSegment(300, 350, 4.0, 0.07, 0.08);
  EXPECT_EQ(s.blockLength(kFar), 100);
  EXPECT_EQ(s.mBlockSegs, 2);
  s.writeOutputHeader(100);
  f.pushSegment(350, 400, 4.0, 0.08, 0.09, 1.0, true);
  EXPECT_EQ(s.blockLength(kFar), 50);
  EXPECT_EQ(s.mBlockSegs, 1);
}

TEST(OverlapAdd, BlockAsLongAsTheWindowIsRefused) {
  struct Case {
    int end;
    bool unlocked;
    char const* error;  // null: accepted
  } const cases[] = {{511, false, nullptr},
                     {512, false, "synthese:synwinoverflow"},
                     {512, true, "synthese:synwinoverflow_unlock"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.end);
    OlaFixture f(512);
    Module_Synthese& s = f.fx.synth;
    s.mInputEnded = true;
    s.mInUnlocked = c.unlocked;
    f.pushSegment(0, c.end, 1.0, 0.0, 0.1);
    if (!c.error) {
      EXPECT_EQ(s.blockLength(kFar), c.end);
      continue;
    }
    try {
      s.blockLength(kFar);
      FAIL() << "accepted";
    } catch (QLNError const& e) {
      EXPECT_NE(std::string(e.what()).find(LookupMessage(c.error)), std::string::npos);
      EXPECT_EQ(e.getType(), c.unlocked ? 33 : 19);
    }
  }
}

// Before the end of input a segment that ends before the block start gives an empty block
// and is popped instead of stalling the output; segment ends are rounded in double, so an
// output position past 2^24 keeps its last sample.
TEST(OverlapAdd, EndsBeforeTheBlockAndFarOutputPositions) {
  OlaFixture f(512);
  Module_Synthese& s = f.fx.synth;
  s.mOutStart = 1000;
  f.pushSegment(900, 990, 1.0, 0.0, 0.1);
  f.pushGrain(2000);
  EXPECT_EQ(s.blockLength(-kFar), 0);
  s.writeOutputHeader(0);
  EXPECT_EQ(s.mSegQueue.size(), 0);

  OlaFixture g(512);
  g.fx.synth.mInputEnded = true;
  long long const p = 1LL << 24;
  g.fx.synth.mOutStart = p;
  g.pushSegment(static_cast<double>(p), static_cast<double>(p + 1), 1.0, 0.0, 0.1);
  EXPECT_EQ(g.fx.synth.blockLength(kFar), 1);
}

// A window sum of 0 anywhere in the block is refused before any sample is divided; the
// weak-overlap warning comes above a ratio of 20, not at 20.
TEST(OverlapAdd, WindowSumChecks) {
  OlaFixture f(512);
  Module_Synthese& s = f.fx.synth;
  for (int j = 0; j < 8; ++j) {
    s.mWinSum[j] = 1.0f;
    s.mOlaSum[j] = 1.0f;
  }
  s.mWinSum[5] = 0.0f;
  s.mOutput->mBD.fill(-7.0f);
  try {
    s.normalise(8);
    FAIL() << "no overlap accepted";
  } catch (ParameterError const& e) {
    EXPECT_NE(std::string(e.what()).find(LookupMessage("synthese:nosynwinoverlap")), std::string::npos);
  }
  for (int j = 0; j < 8; ++j) EXPECT_EQ(s.mOutput->mBD[j], -7.0f) << j;

  Module_Synthese::weaksynmsg = false;
  s.mWinSum[5] = 20.0f;
  s.normalise(8);
  EXPECT_FALSE(Module_Synthese::weaksynmsg.load());
  EXPECT_FLOAT_EQ(s.mOutput->mBD[5], 0.05f);
  s.mWinSum[5] = 20.5f;
  s.normalise(8);
  EXPECT_TRUE(Module_Synthese::weaksynmsg.load());
}

// Merged segments whose transposition changes carry a second point at the change, so the
// resampler sees the step at its source time.
TEST(OverlapAdd, TranspositionChangeGetsASecondPoint) {
  OlaFixture f(512);
  Module_Synthese& s = f.fx.synth;
  s.mInputEnded = true;
  f.pushSegment(0, 100, 1.0, 0.0, 0.1, 1.0);
  f.pushSegment(100, 200, 1.0, 0.1, 0.2, 1.5);
  ASSERT_EQ(s.blockLength(kFar), 200);
  s.writeOutputHeader(200);
  FrameHeader const& h = s.mOutput->fhead;
  std::vector<double> const times(h.origTimes.begin(), h.origTimes.end());
  std::vector<double> const transp(h.mTransposition.begin(), h.mTransposition.end());
  EXPECT_EQ(times, (std::vector<double>{0.0, 0.1, 0.1, 0.2}));
  EXPECT_EQ(transp, (std::vector<double>{1.0, 1.0, 1.5, 1.5}));
  EXPECT_EQ(h.mDilation.size(), 3);
}

// The start ramp multiplies each sample by the gain before it grows by one step, up to 1;
// a block that starts within a step of full gain is left alone.
TEST(OverlapAdd, StartRamp) {
  OlaFixture f(512);
  Module_Synthese& s = f.fx.synth;
  s.mRamp = true;
  s.mRampStep = 0.25f;
  s.mRampPos = 0.0f;
  for (int j = 0; j < 6; ++j) {
    s.mWinSum[j] = 2.0f;
    s.mOlaSum[j] = 2.0f;
  }
  s.normalise(6);
  float const gains[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
  for (int j = 0; j < 6; ++j) EXPECT_EQ(s.mOutput->mBD[j], gains[j]) << j;
  EXPECT_EQ(s.mRampPos, 1.0f);
  s.mRampPos = 0.8f;
  s.normalise(6);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(s.mOutput->mBD[j], 1.0f) << j;
}
