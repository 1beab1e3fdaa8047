// Frames handed in by the host: the waiting and ending steps, FFT frames passed on whole,
// analysis frames with this instance's clock and controls, the merge of a channel's older
// frames into its newest, and the restart marking of frames that cannot be merged.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/icanal/Module_Canal_Base.h"
#include "qln/modules/icanal/icanal_factories.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr double kRate = 44100.0;
constexpr int kFft = 64;  // small spectra: 33 bins

void setFrameInput(Globals& g, int channels) {
  g.mNumChannels = channels;
  ParametresCanal& p = g.mCanal[0];
  p.mSampleRate = kRate;
  p.mWinSamples = kFft;
  p.mMaxWinSamples = kFft;
  g.mAnalyse[0].mFftSize = kFft;
}

using Factory = Module* (*)(Globals*, int, int, ParametresCanal*);

std::unique_ptr<Module> make(Factory f, Globals& g, int channel) {
  return std::unique_ptr<Module>(f(&g, channel, 0, &g.mCanal[0]));
}

// An amplitude/frequency/phase frame of the small size with constant frequency `hz`.
std::unique_ptr<DataFrame> ampFreqFrame(float hz, double inFrameStep, int tag = eTagDataFrame) {
  std::unique_ptr<DataFrame> f;
  if (tag == eTagAnaFrame)
    f = std::make_unique<AnaFrame>(kFft + 2, eLinAmpFreqPS, false);
  else
    f = std::make_unique<DataFrame>(kFft + 2, eLinAmpFreqPS, true);
  for (int i = 0; i < f->mAmp.size(); ++i) f->mAmp[i] = 1.0f + i;
  f->mFre.fill(hz);
  f->fhead.mSampleRate = kRate;
  f->fhead.mInFrameStep = inFrameStep;
  f->fhead.mFrameStep = 256.0;
  f->mIsZero = false;
  return f;
}

void hand(Globals& g, std::vector<DataFrame const*> const& frames) {
  g.mInputFrames.resize(static_cast<int>(frames.size()));
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) g.mInputFrames[i] = frames[i];
}

TEST(ICanalSpecData, WaitsForFramesAndEndsWithTheInput) {
  for (Factory f : {&new_canal_specdata, &new_canal_analysisdata}) {
    Globals g;
    setFrameInput(g, 1);
    auto ch = make(f, g, 0);
    SCOPED_TRACE(ch->mName);
    ch->mOutput->fhead.mEndOfInput = true;
    EXPECT_EQ(ch->run(true), ISACTIV) << "no frame waiting";
    EXPECT_TRUE(ch->mOutput->fhead.mEndOfInput) << "the flag stays as it was";
    ch->mOutput->fhead.mEndOfInput = false;
    hand(g, {nullptr});
    EXPECT_EQ(ch->run(true), ISACTIV) << "an empty slot is no frame";
    EXPECT_FALSE(ch->mOutput->fhead.mEndOfInput);
    g.mEndOfInput = true;
    EXPECT_EQ(ch->run(true), ISEOF);
    EXPECT_TRUE(ch->mOutput->fhead.mEndOfInput);

    auto* head = static_cast<Module_Canal_Base*>(ch->matchesType(Module_Canal_Base::mCanalBaseID));
    ASSERT_EQ(head, ch.get());
    EXPECT_FALSE(head->is_forward());
    EXPECT_THROW(head->connect(nullptr), InternalError);
    EXPECT_EQ(ch->mSex, Module::male);
  }
}

TEST(ICanalSpecData, FftSizeHoldsTheLargestWindow) {
  struct Case {
    int window, largest, fftSize, oversampling, expected;
  };
  // The second input's larger window counts as it does for the sound input; a positive
  // FFT oversampling doubles once per unit and is used up.
  Case const cases[] = {{1024, 3000, 0, 0, 4096}, {1024, 1024, 0, 1, 2048}, {1024, 1024, 4096, 0, 4096}, {1000, 0, -1, -1, 1024}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << " largest " << c.largest << " fft " << c.fftSize);
    Globals g;
    setFrameInput(g, 1);
    g.mCanal[0].mWinSamples = c.window;
    g.mCanal[0].mMaxWinSamples = c.largest;
    g.mAnalyse[0].mFftSize = c.fftSize;
    g.mAnalyse[0].mFftOversamp = c.oversampling;
    auto ch = make(&new_canal_specdata, g, 0);
    EXPECT_EQ(g.mAnalyse[0].mFftSize, c.expected);
    EXPECT_EQ(ch->mOutput->size(), c.expected + 2);
    EXPECT_LE(g.mAnalyse[0].mFftOversamp, 0);
    EXPECT_DOUBLE_EQ(g.mBreakPoints[BPT_WINSIZE0](0.0, true), c.window / kRate);
  }
}

TEST(ICanalFftFrame, PassesFftFramesOnAndRefusesOtherKinds) {
  Globals g;
  setFrameInput(g, 2);
  auto ch0 = make(&new_canal_specdata, g, 0);
  auto ch1 = make(&new_canal_specdata, g, 1);
  EXPECT_EQ(ch0->mOutput->mCode, eMULTI_REP);
  EXPECT_EQ(ch0->mOutput->mFrameTag, eTagFftFrame);

  FftFrame a(kFft + 2), b(kFft + 2);
  for (int i = 0; i < kFft + 2; ++i) {
    a.mBD[i] = static_cast<float>(i);
    b.mBD[i] = static_cast<float>(-i);
  }
  a.fhead.mFrameStep = b.fhead.mFrameStep = 100.0;
  hand(g, {&a, &b});
  g.mFixedFrameStep = 64.0;
  EXPECT_EQ(ch0->run(true), ISZERO);
  EXPECT_EQ(ch1->run(true), ISZERO);
  EXPECT_EQ(g.mInputFrames[0], nullptr) << "a frame is delivered once";
  EXPECT_EQ(g.mInputFrames[1], nullptr);
  for (int i = 0; i < kFft + 2; ++i) {
    EXPECT_EQ(ch0->mOutput->mBD[i], a.mBD[i]);
    EXPECT_EQ(ch1->mOutput->mBD[i], b.mBD[i]) << "each channel takes its own slot";
  }
  EXPECT_EQ(ch0->mOutput->fhead.mFrameStep, 64.0) << "the fixed frame step replaces the frame's";
  EXPECT_EQ(ch0->mOutput->mWriter, ch0.get()) << "the frame stays the channel's own";
  EXPECT_EQ(ch0->run(true), ISACTIV);

  AnaFrame wrong(kFft + 2, eLinAmpFreqPS, false);
  hand(g, {&wrong, nullptr});
  try {
    ch0->run(true);
    ADD_FAILURE() << "an analysis frame was taken for an FFT frame";
  } catch (InternalError const& e) {
    EXPECT_NE(std::string(e.what()).find("frame tag not supported 3"), std::string::npos) << e.what();
  }
}

TEST(ICanalDataFrame, DeliversOneFramePerChannelWithTheInstanceClock) {
  Globals g;
  setFrameInput(g, 2);
  auto ch0 = make(&new_canal_analysisdata, g, 0);
  auto ch1 = make(&new_canal_analysisdata, g, 1);
  EXPECT_TRUE(g.mWindowsReady[0]);
  EXPECT_EQ(ch0->mOutput->mFrameTag, eTagDataFrameAna);
  g.mRtParams.resize(2);
  g.mRtParams[0] = 0.25;
  g.mRtParams[1] = 7.0;

  std::vector<double> ends;
  for (int step = 0; step < 3; ++step) {
    auto a = ampFreqFrame(1000.0f + step, 256.0), b = ampFreqFrame(2000.0f + step, 256.0);
    a->fhead.mOriTime = b->fhead.mOriTime = 99.0;  // another instance's clock: replaced
    hand(g, {a.get(), b.get()});
    ASSERT_EQ(ch0->run(true), ISZERO);
    ASSERT_EQ(ch1->run(true), ISZERO);
    // With one frame per channel nothing is merged: the frequencies arrive unchanged.
    for (int i = 0; i < a->mFre.size(); ++i) {
      ASSERT_EQ(ch0->mOutput->mFre[i], a->mFre[i]);
      ASSERT_EQ(ch1->mOutput->mFre[i], b->mFre[i]);
    }
    EXPECT_EQ(ch0->mOutput->fhead.mInFrameStep, 256.0);
    ends.push_back(ch0->mOutput->fhead.mOriTime);
    EXPECT_EQ(ch1->mOutput->fhead.mOriTime, ends.back());
    ASSERT_EQ(ch0->mOutput->fhead.mRtParamIndex.size(), 2);
    EXPECT_EQ(ch0->mOutput->fhead.mRtParamIndex[1], 7.0);
  }
  EXPECT_EQ(ends[0], 0.0);
  EXPECT_DOUBLE_EQ(ends[1], 256.0 / kRate);
  EXPECT_DOUBLE_EQ(ends[2], 512.0 / kRate);

  ch0->reset();
  auto a = ampFreqFrame(1000.0f, 256.0);
  hand(g, {a.get(), nullptr});
  ch0->run(true);
  EXPECT_EQ(ch0->mOutput->fhead.mOriTime, 0.0) << "reset restarts the clock";
}

TEST(ICanalDataFrame, AppliesTheInstanceTranspositionAndStretch) {
  struct Case {
    double factor;  // transposition at both ends of the segment
    int mode;       // 0 resampling, 1 automatic, 2 spectral domain
    double dilationGain;
  };
  // Resampling keeps the duration by stretching with the transposition; the automatic mode
  // does so only for a transposition that is not upward.
  Case const cases[] = {{1.5, 0, 1.5}, {1.5, 1, 1.0}, {1.5, 2, 1.0}, {0.5, 0, 0.5}, {0.5, 1, 0.5},
                        {0.5, 2, 1.0}, {1.0, 0, 1.0}, {1.0, 1, 1.0}, {1.0, 2, 1.0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor << " mode " << c.mode);
    Globals g;
    setFrameInput(g, 1);
    g.mTransformFrames = true;
    g.mAnalyse[0].mTransMode = c.mode;
    g.mBreakPoints.initBP(BPT_TRANS, 1200.0 * std::log2(c.factor));
    g.mBreakPoints.initBP(BPT_TRANSKE, 1200.0);
    g.mBreakPoints.initBP(BPT_DILATION, 2.0);
    auto ch = make(&new_canal_analysisdata, g, 0);
    auto f = ampFreqFrame(500.0f, 256.0);
    hand(g, {f.get()});
    ASSERT_EQ(ch->run(true), ISZERO);
    FrameHeader const& h = ch->mOutput->fhead;
    ASSERT_EQ(h.mTransposition.size(), 2);
    EXPECT_NEAR(h.mTransposition[0], c.factor, 1e-12);
    EXPECT_NEAR(h.mTransposition[1], c.factor, 1e-12);
    ASSERT_EQ(h.mDilation.size(), 1);
    EXPECT_NEAR(h.mDilation[0], 2.0 * c.dilationGain, 1e-12);
    EXPECT_NEAR(h.mEnvTransFactor, 2.0, 1e-12) << "an octave of envelope transposition";

    // A handed-in frame that keeps its header is left as it came.
    g.mKeepFrameHeader = true;
    f->fhead.mDilation.resize(1);
    f->fhead.mDilation[0] = 3.0;
    hand(g, {f.get()});
    ch->run(true);
    EXPECT_EQ(ch->mOutput->fhead.mDilation[0], 3.0);
  }
}

// Two frames of one channel whose frequencies are a constant f, with in-frame steps s1 and
// s2: each bin gets the frequency nearest its centre whose phase advance over s1 + s2 is
// theirs modulo whole cycles, that is the candidate f + k R / (s1 + s2) nearest the centre.
TEST(ICanalDataFrame, MergesOlderFramesByTheirPhaseAdvance) {
  constexpr double kF = 1234.5;
  struct Case {
    double s1, s2;
  };
  Case const cases[] = {{256.0, 256.0}, {100.0, 300.0}, {64.0, 32.0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "steps " << c.s1 << ", " << c.s2);
    Globals g;
    setFrameInput(g, 1);
    auto ch = make(&new_canal_analysisdata, g, 0);
    auto first = ampFreqFrame(kF, 256.0);
    hand(g, {first.get()});
    ch->run(true);  // the first frame is never merged

    auto older = ampFreqFrame(kF, c.s1), newest = ampFreqFrame(kF, c.s2);
    hand(g, {older.get(), newest.get()});
    ASSERT_EQ(ch->run(true), ISZERO);
    EXPECT_EQ(g.mInputFrames[0], nullptr) << "the merged frame is used up";
    EXPECT_EQ(g.mInputFrames[1], nullptr) << "the newest frame is delivered once";
    DataFrame const& out = *ch->mOutput;
    double const s = c.s1 + c.s2;
    EXPECT_EQ(out.fhead.mInFrameStep, s);
    int const n = out.mFre.size();
    ASSERT_EQ(n, kFft / 2 + 1);
    double const binHz = kRate / kFft;
    for (int i = 0; i + 1 < n; ++i) {
      double const centre = i * binHz;
      double const k = std::round((centre - kF) / (kRate / s));
      double const expected = kF + k * kRate / s;
      // Float frequencies of a few kHz: a relative 1e-6 covers their rounding.
      EXPECT_NEAR(out.mFre[i], expected, 5e-3) << "bin " << i;
      EXPECT_LE(std::fabs(out.mFre[i] - centre), kRate / s / 2 + 5e-3) << "bin " << i;
    }
    EXPECT_EQ(out.mFre[n - 1], static_cast<float>(kRate / 2)) << "the top bin is the Nyquist frequency";
  }
}

// A frame of the channel whose frequency vector does not cover the newest frame's bins has
// no phase advance to add: it is used up without reading past its end.
TEST(ICanalDataFrame, OlderFrameOfAnotherSizeIsNotMerged) {
  Globals g;
  setFrameInput(g, 1);
  auto ch = make(&new_canal_analysisdata, g, 0);
  auto first = ampFreqFrame(500.0f, 256.0);
  hand(g, {first.get()});
  ch->run(true);
  auto older = ampFreqFrame(500.0f, 256.0), newest = ampFreqFrame(500.0f, 128.0);
  older->mFre.resize(5);
  hand(g, {older.get(), newest.get()});
  ASSERT_EQ(ch->run(true), ISZERO);
  EXPECT_EQ(g.mInputFrames[0], nullptr);
  EXPECT_EQ(ch->mOutput->fhead.mInFrameStep, 128.0) << "only the newest frame's step";
  double const s = 128.0;
  for (int i = 0; i + 1 < ch->mOutput->mFre.size(); ++i) {
    double const k = std::round((i * kRate / kFft - 500.0) / (kRate / s));
    EXPECT_NEAR(ch->mOutput->mFre[i], 500.0 + k * kRate / s, 5e-3) << "bin " << i;
  }
}

TEST(ICanalDataFrame, SilentOutputSumsTheStepsOfOlderFrames) {
  Globals g;
  setFrameInput(g, 1);
  auto ch = make(&new_canal_analysisdata, g, 0);
  auto older = ampFreqFrame(500.0f, 100.0), newest = ampFreqFrame(500.0f, 50.0);
  newest->mIsZero = true;
  hand(g, {older.get(), newest.get()});
  ch->run(true);
  EXPECT_EQ(ch->mOutput->fhead.mInFrameStep, 150.0);
  EXPECT_EQ(g.mInputFrames[0], nullptr);
}

// Phase-coded frames that cannot be merged (the first one, or one after silence) restart
// every bin: all bins marked, and a transient record at the frame's segment end time.
TEST(ICanalDataFrame, UnmergedPhaseCodedFrameIsMarkedAsARestart) {
  Globals g;
  setFrameInput(g, 1);
  auto ch = make(&new_canal_analysisdata, g, 0);
  auto older = ampFreqFrame(500.0f, 100.0), newest = ampFreqFrame(500.0f, 50.0, eTagAnaFrame);
  newest->fhead.mOriTime = 1.5;
  newest->fhead.mWinNormFact = 0.25f;
  hand(g, {older.get(), newest.get()});
  ASSERT_EQ(ch->run(true), ISZERO);
  DataFrame const& out = *ch->mOutput;
  ASSERT_EQ(out.mTransientBins.size(), kFft / 2 + 1);
  for (int i = 0; i < out.mTransientBins.size(); ++i) EXPECT_TRUE(out.mTransientBins[i]) << "bin " << i;
  FrameHeaderExt const& ext = out.fhead.ext();
  EXPECT_EQ(ext.mTransDetState, 1);
  ASSERT_EQ(ext.mSpecInfo.size(), 4);
  EXPECT_EQ(ext.mSpecInfo[0], 1.5f);
  EXPECT_EQ(ext.mSpecInfo[1], 1.5f);
  EXPECT_EQ(ext.mSpecInfo[2], 1.0f);
  // The largest amplitude (kFft / 2 + 1) at the amplitude scale, twice the window's factor.
  EXPECT_FLOAT_EQ(ext.mSpecInfo[3], (kFft / 2 + 1) * 0.5f);
  EXPECT_EQ(g.mInputFrames[0], nullptr) << "the channel's slot is used up all the same";
}

TEST(ICanalDataFrame, CopiesTheHostEnvelopeWarpIntoEachFrame) {
  Globals g;
  setFrameInput(g, 1);
  auto ch = make(&new_canal_analysisdata, g, 0);
  g.mEnvWarpArrays.init(0, 4);
  for (int k = 0; k < 4; ++k) g.mEnvWarpArrays[0][k] = 100.0f * (k + 1);
  auto f = ampFreqFrame(500.0f, 64.0);
  hand(g, {f.get()});
  ch->run(true);
  RtParamVectors const& warp = ch->mOutput->fhead.ext().mRtParamVectors;
  ASSERT_EQ(warp.size(), 1);
  ASSERT_EQ(warp.length(0), 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(warp[0][k], 100.0f * (k + 1));
}

TEST(ICanalDataFrame, MissingNewestFrameIsAnInternalError) {
  Globals g;
  setFrameInput(g, 1);
  auto ch = make(&new_canal_analysisdata, g, 0);
  auto f = ampFreqFrame(500.0f, 64.0);
  hand(g, {f.get(), nullptr});
  EXPECT_THROW(ch->run(true), InternalError);
}

}  // namespace
