// The FFT analysis step by step: front-module frames of a harmonic tone become analysis frames
// whose amplitudes, phases and frequencies match the direct computation; the driver's statuses
// in direct and look-ahead mode; frame preparation of silent frames and envelope factors;
// steps that allocate nothing.
#include <gtest/gtest.h>

#include <memory>

#include "../../../test_support/CountingAllocator.h"
#include "fft_test_support.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/peaks/getMinMaxLists.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr double kRate = 44100.0;

// Front module and analysis of channel 0 of input 0, connected as the chain connects them.
struct Chain : ::testing::Test {
  void SetUp() override { loadCatalogue(); }

  void build(int N, int L, int code, bool refuse = true) {
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    installWindows(*g, 0, {L});
    ParametresAnalyseur& pa = g->mAnalyse[0];
    pa.mFftSize = N;
    pa.mAnaCode = code;
    pa.mAnaOn = true;
    front.reset(new_raw_fft(g.get(), 0, 0, pa, false));
    time = std::make_unique<DataFrame>(L, eTimeSignal, true);
    time->fhead.mSampleRate = kRate;
    reservePoints(time->fhead);
    front->connect(time.get());
    shell.reset(new_fft(&pa, g.get(), 0, 0));
    if (refuse) {
      shell->connect(front->mOutput);
    } else {
      shell->mRate = kRate;
      fft().connectStream(shell.get(), front->mOutput);
      shell->Module::connect(front->mOutput);
    }
    g->mChannelAnalyses[0].assign(1, nullptr);
  }
  Fft& fft() { return *static_cast<Fft*>(shell->mMethod); }
  AnaFrame& out() { return static_cast<AnaFrame&>(*shell->mOutput); }
  // One step of the chain on the frame of x at `start`.
  int step(std::vector<double> const& x, int start, int L, double hop) {
    cutFrame(*time, x, start, L, kRate, hop);
    fillHeader(time->fhead, start / 64);
    front->run(true);
    return shell->run(true);
  }

  std::unique_ptr<Globals> g;
  std::unique_ptr<Fft_Module> front;
  std::unique_ptr<DataFrame> time;
  std::unique_ptr<Module_Analyseur> shell;
};

}  // namespace

TEST_F(Chain, HarmonicToneGivesFramesOfTheDirectComputation) {
  // "-M1024" with a 2048 FFT, code 2048, direct mode: the stages change nothing, so every
  // frame carries the front module's amplitude, centred phase and phase-vocoder frequency.
  int const N = 2048, L = 1024, hop = 256;
  build(N, L, 2048);
  ASSERT_FALSE(fft().mLookAhead);
  ASSERT_EQ(fft().mCode, 0x800);
  double const f0 = 220.0;
  std::vector<double> x(L + 4 * hop, 0.0);
  for (int h = 1; h <= 5; ++h) {
    std::vector<double> const p = sine(h * f0, kRate, int(x.size()), 1.0 / h, 0.1 * h);
    for (size_t n = 0; n < x.size(); ++n) x[n] += p[n];
  }
  std::vector<std::complex<double>> previous;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    ASSERT_EQ(step(x, i * hop, L, hop), ISZERO) << "an analysed frame ends the shell's pass";
    AnaFrame& f = out();
    EXPECT_EQ(f.mCode, 0x800);
    ASSERT_EQ(f.mAmp.size(), N / 2 + 1);
    std::vector<double> const wx = windowed(g->mWindows[0][0], *time);
    auto const X = directDft(wx, N);
    double sum = 0;
    for (double v : wx) sum += std::fabs(v);
    double const tol = 1e-5 * sum;  // float transform accuracy, as for the front module
    for (int k = 0; k <= N / 2; ++k) EXPECT_NEAR(f.mAmp[k], std::abs(X[k]), tol) << k;
    for (int h = 1; h <= 5; ++h) {
      int const k = static_cast<int>(std::lround(h * f0 * N / kRate));
      double const P = std::arg(X[k]) + kPi * k * (L - 1) / N;
      // The phase-vocoder conversion stores the phase it rebuilds from the frequency: within
      // float rounding of the centred phase.
      EXPECT_NEAR(wrap(f.mPha[k] - P), 0.0, 1e-3) << k;
      if (i == 0) continue;
      // The phase advance since the previous frame, from the two direct transforms; 1e-3 rad
      // of phase is 0.03 Hz at this hop.
      double const P0 = std::arg(previous[k]) + kPi * k * (L - 1) / N;
      double const e = 2 * kPi * k * hop / N;
      double const want = (wrap(P - P0 - e) + e) * kRate / (2 * kPi * hop);
      EXPECT_NEAR(f.mFre[k], want, 0.05) << "harmonic " << h;
      EXPECT_NEAR(f.mFre[k], h * f0, 1.0) << "near the harmonic despite its neighbours' leakage";
    }
    previous = X;
    EXPECT_FALSE(f.mMaxPos.empty()) << "the region lists of every frequency frame";
    EXPECT_EQ(f.mMinPos.size(), f.mMaxPos.size() + 1);
    EXPECT_TRUE(fft().store().empty()) << "direct mode keeps nothing";
  }
}

TEST_F(Chain, DirectModeStatusesAndEndOfStream) {
  build(512, 512, 1024);
  std::vector<double> const x = sine(1000, kRate, 2048);
  Fft& f = fft();
  AnaFrame& o = out();
  FftFrame& spec = static_cast<FftFrame&>(*front->mOutput);
  // A normal frame is analysed (ISACTIV from the method, ISZERO from the shell).
  cutFrame(*time, x, 0, 512, kRate, 128);
  front->run(true);
  EXPECT_EQ(f.run_analysis(&spec, &o), ISACTIV);
  // A silent frame.
  time->mIsZero = true;
  front->run(true);
  EXPECT_EQ(f.run_analysis(&spec, &o), ISZERO);
  EXPECT_TRUE(o.mIsZero);
  EXPECT_EQ(o.mFre.size(), o.mAmp.size());
  EXPECT_TRUE(o.mMaxPos.empty() && o.mMinPos.empty() && o.mPeakBorders.empty());
  // The end of the stream, and every call after it.
  time->fhead.mEndOfInput = true;
  front->run(true);
  EXPECT_EQ(f.run_analysis(&spec, &o), ISEOF);
  EXPECT_EQ(f.run_analysis(nullptr, &o), ISEOF);
  EXPECT_TRUE(o.fhead.mEndOfInput);
  f.reset();
  time->fhead.mEndOfInput = false;
  time->mIsZero = false;
  cutFrame(*time, x, 0, 512, kRate, 128);
  front->run(true);
  EXPECT_EQ(f.run_analysis(&spec, &o), ISACTIV) << "reset clears the end";
}

TEST_F(Chain, WindowAsLongAsTheFftPassesOneMoreIsFatal) {
  build(256, 256, 1024);
  FftFrame& spec = static_cast<FftFrame&>(*front->mOutput);
  std::vector<double> const x = sine(1000, kRate, 512);
  cutFrame(*time, x, 0, 256, kRate, 64);
  front->run(true);
  EXPECT_EQ(fft().run_analysis(&spec, &out()), ISACTIV);
  spec.fhead.mWindowSize = 257;
  std::string const text = fatalText([&] { fft().run_analysis(&spec, &out()); });
  EXPECT_NE(text.find("257 samples is longer than the FFT size 256"), std::string::npos) << text;
}

TEST_F(Chain, StepsAllocateNothingFromTheFirstInDirectAndLookAheadMode) {
  struct Case {
    int code;
    bool lookAhead;
  };
  std::vector<double> const x = sine(1000, kRate, 64 * 64 + 256);
  for (Case c : {Case{256, false}, Case{512, false}, Case{1024, false}, Case{2048, false}, Case{1024, true}}) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << (c.lookAhead ? " look-ahead" : " direct"));
    build(256, 256, c.code, !c.lookAhead);
    if (c.lookAhead) {
      // Random phases switch look-ahead on, with the cut-off's median waiting for frames.
      fft().mRandomForce = true;
      fft().connectStream(shell.get(), front->mOutput);
    }
    ASSERT_EQ(fft().mLookAhead, c.lookAhead);
    // The input's real-time slots are filled only once frames run, as the host sets them.
    time->fhead.mRtParamIndex.reserve(3);
    // Look-ahead takes its frames from the pool the connection filled; every step copies
    // headers of changing lengths along the chain.
    qln_test::AllocationCounter counter;
    for (int i = 0; i < 64; ++i) ASSERT_NE(step(x, 64 * i, 256, 64), ISEOF);
    EXPECT_EQ(counter.count(), 0);
    // A reset between steps (the host's, in its audio thread) allocates nothing either, nor
    // do the steps after it.
    qln_test::AllocationCounter afterReset;
    shell->reset();
    for (int i = 0; i < 16; ++i) ASSERT_NE(step(x, 64 * i, 256, 64), ISEOF);
    EXPECT_EQ(afterReset.count(), 0);
  }
}

TEST_F(Chain, LookAheadStoresFramesAndOneEndOfStream) {
  // Random phases switch look-ahead on; a given cut-off lets every frame through at once.
  build(256, 256, 1024, false);
  g->mParams.mRndForce = true;
  fft().mRandomForce = true;
  fft().connectStream(shell.get(), front->mOutput);
  time->fhead.mVUF = 0.0;
  ASSERT_TRUE(fft().mLookAhead);
  ASSERT_EQ(fft().store().size(), 1);
  int const made = fft().store().size() + fft().store().spare();
  std::vector<double> const x = sine(1000, kRate, 1024);
  EXPECT_EQ(step(x, 0, 256, 64), ISZERO);
  EXPECT_EQ(g->mChannelAnalyses[0][0], &fft()) << "registered on its first step";
  EXPECT_EQ(out().fhead.mInTime, time->fhead.mInTime) << "the analysed frame was handed out";
  EXPECT_EQ(step(x, 64, 256, 64), ISZERO);
  int const total = fft().store().size() + fft().store().spare();
  EXPECT_EQ(total, made) << "frames are recycled, not made anew";

  // An end-of-stream frame waits in the store, and a second one arrives.
  Fft& f = fft();
  FftFrame& spec = static_cast<FftFrame&>(*front->mOutput);
  AnaFrame* waiting = new AnaFrame(258, f.mCode, false);
  waiting->fhead.mEndOfInput = true;
  f.store().clear();
  f.store().reinit();
  f.store().push_back(waiting);
  for (int p = 0; p < Fft::kPositions; ++p) f.pos(static_cast<Fft::PositionE>(p)) = f.store().begin();
  spec.fhead.mEndOfInput = true;
  EXPECT_EQ(f.run_analysis(&spec, &out()), ISEOF);
  EXPECT_EQ(f.store().size() + f.store().spare(), 1) << "the second end frame is not stored (and not leaked)";
  EXPECT_FALSE(f.store().locked());
}

TEST_F(Chain, LookAheadHandsOutWaitingFramesOneByOne) {
  build(256, 256, 1024, false);
  fft().mRandomForce = true;
  fft().connectStream(shell.get(), front->mOutput);
  time->fhead.mVUF = 0.0;  // a given cut-off: the final stage waits for no later frame
  std::vector<double> const x = sine(1000, kRate, 1024);
  step(x, 0, 256, 64);
  Fft& f = fft();
  // Two frames wait when the output lags behind the stages by one: the step hands out the
  // older, says that another waits, and the call without input hands out the newer.
  cutFrame(*time, x, 64, 256, kRate, 64);
  time->fhead.mInTime = 1.0;
  front->run(true);
  f.store().push_back(new AnaFrame(258, f.mCode, false));
  f.store().back()->fhead.mInTime = 0.5;
  f.pos(Fft::eOutput) = f.store().begin();
  FftFrame& spec = static_cast<FftFrame&>(*front->mOutput);
  EXPECT_EQ(f.run_analysis(&spec, &out()), ISLOOP);
  EXPECT_EQ(out().fhead.mInTime, 0.5);
  EXPECT_EQ(f.run_analysis(nullptr, &out()), ISACTIV);
  EXPECT_EQ(out().fhead.mInTime, 1.0);
  EXPECT_TRUE(f.store().empty()) << "both handed out and recycled";
  try {
    f.run_analysis(nullptr, &out());
    ADD_FAILURE() << "nothing left to hand out";
  } catch (InternalError const& e) {
    EXPECT_NE(std::string(e.what()).find("output iterator reached end of frame store"), std::string::npos);
  }
}

TEST_F(Chain, RecycledSecondEndFrameGoesBackToThePool) {
  build(256, 256, 1024, false);
  fft().mRandomForce = true;
  fft().connectStream(shell.get(), front->mOutput);
  Fft& f = fft();
  // The store holds an end frame (the past frame, marked), the pool the spare frames.
  AnaFrame* waiting = f.store().front();
  waiting->fhead.mEndOfInput = true;
  int const spare = f.store().spare();
  ASSERT_GE(spare, 1);
  ASSERT_EQ(f.store().size(), 1);
  FftFrame& spec = static_cast<FftFrame&>(*front->mOutput);
  spec.fhead.mEndOfInput = true;
  shell->mFirstRun = false;
  EXPECT_EQ(f.run_analysis(&spec, &out()), ISEOF);
  EXPECT_FALSE(f.store().locked()) << "a recycled frame that is not stored unlocks the store";
  EXPECT_EQ(f.store().size() + f.store().spare(), spare + 1);
}

TEST_F(Chain, EnvelopeFactorCloseToOneCountsAsNoTransposition) {
  build(256, 256, 512, false);
  g->mParams.mModulation1.mFreqHigh = 5.0;  // an envelope processor forced by the modulation
  shell.reset(new_fft(&g->mAnalyse[0], g.get(), 0, 0));
  shell->mRate = kRate;
  Fft& f = fft();
  ASSERT_TRUE(f.mEnvProcForced);
  f.connectStream(shell.get(), front->mOutput);
  g->mRawFftMode[0] |= eReqSignal;
  std::vector<double> const x = sine(1000, kRate, 512);
  struct Case {
    double factor;
    bool envelope;
  };
  for (Case c : {Case{1.0000001, false}, Case{1.000001, true}, Case{1.0, false}}) {
    SCOPED_TRACE(c.factor);
    cutFrame(*time, x, 0, 256, kRate, 64);
    time->fhead.mEnvTransFactor = c.factor;
    front->run(true);
    AnaFrame frame(258, f.mCode, false);
    EXPECT_EQ(f.InitProcessing(static_cast<FftFrame*>(front->mOutput), &frame), ISACTIV);
    EXPECT_EQ(frame.mEnv.mData.empty(), !c.envelope);
    if (c.envelope) {
      EXPECT_EQ(frame.mEnv.mData.size(), 256) << "the LPC envelope takes the windowed signal";
      EXPECT_EQ(frame.mEnv.mCont, 15);
      EXPECT_FLOAT_EQ(frame.mEnv.mEnerNormFact, g->mWindows[0][0].normfactEnergy());
    }
  }
}

TEST_F(Chain, ShorterComplexViewOfTheInputIsCopiedAndTheRestZeroed) {
  build(256, 256, 256);
  FftFrame& spec = static_cast<FftFrame&>(*front->mOutput);
  std::vector<double> const x = sine(3000, kRate, 512);
  cutFrame(*time, x, 0, 256, kRate, 64);
  front->run(true);
  ASSERT_EQ(spec.mCplx.size(), 128);
  AnaFrame frame(258, 0x100, false);
  frame.mCplx[100] = cplx<float>(9.0f, 9.0f);
  spec.mCplx.rebind(spec.mCplxStore.data(), 64, false);
  EXPECT_EQ(fft().InitProcessing(&spec, &frame), ISACTIV);
  EXPECT_EQ(frame.mCplx[10].re, spec.mCplxStore[10].re);
  EXPECT_EQ(frame.mCplx[100].re, 0.0f);
  EXPECT_EQ(frame.mCplx[100].im, 0.0f);
}

TEST(RegionLists, MaximaAndBoundsOfTypicalSpectra) {
  struct Case {
    std::vector<float> x;
    std::vector<int> maxima, bounds;
  };
  std::vector<Case> const cases = {
      {{0, 1, 2, 3, 4, 5, 6, 7}, {6}, {1, 6}},               // rising: the last inner bin
      {{9, 8, 7, 6, 5, 4, 3, 2}, {1}, {1, 6}},               // falling: the first
      {{0, 0, 0, 0, 0, 0, 0, 0}, {3}, {1, 6}},               // constant: the middle
      {{0, 1, 2, 2, 2, 2, 2, 2}, {4}, {1, 7}},               // no maximum
      {{0, 1, 1, 5, 5, 5, 5, 1, 1, 0}, {4}, {1, 8}},         // plateau 3..6: (3 + 7 - 1) / 2
      {{0, 1, 3, 1, 0, 2, 5, 2, 1, 0}, {2, 6}, {1, 4, 8}},   // two peaks, the bound between
      {{0, 1, 1}, {1}, {1, 1}},                              // three values, x[1] = x[2]: nothing past x[2] read
      {{5, 3}, {0}, {0, 1}},                                 // fewer than three values
  };
  for (Case const& c : cases) {
    LorvekVector<float> x(static_cast<int>(c.x.size()));
    for (size_t i = 0; i < c.x.size(); ++i) x[int(i)] = c.x[i];
    LorvekVector<int> mins, maxs;
    getMinMaxLists(x, mins, maxs);
    std::vector<int> const gotMax(maxs.begin(), maxs.end()), gotMin(mins.begin(), mins.end());
    EXPECT_EQ(gotMax, c.maxima);
    EXPECT_EQ(gotMin, c.bounds);
  }
}
