// Spectra streamed in from memory: where the first frames lie, the automatic step, the
// segment times, one whole spectrum per channel and step, the report and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "MemoryInput.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Module_Canal_Data.h"
#include "qln/modules/icanal/icanal_factories.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr double kRate = 44100.0;

void setDataInput(Globals& g, int channels, int window, int fftSize) {
  g.mNumChannels = channels;
  ParametresCanal& p = g.mCanal[0];
  p.mSourceName = "-";
  p.mSampleRate = kRate;
  p.mWinSamples = window;
  g.mAnalyse[0].mFftSize = fftSize;
}

std::unique_ptr<Module> makeChannel(Globals& g, int channel) {
  return std::unique_ptr<Module>(new_canal_data_mem(&g, &g.mCanal[0], &g.mAnalyse[0], channel, 0));
}

TEST(ModuleCanalDataMem, FirstFramesStepAndSegmentTimes) {
  struct Case {
    int window;
    bool centreOnStart;
    int step;              // the automatic step, rint(M / 8)
    double firstStart;     // start sample of the first frame
  };
  // Centred: the first frame is centred half a window before the start, so that its centre
  // lies half a sample before 0 for an even window.
  Case const cases[] = {{1024, true, 128, -512.0}, {1024, false, 128, 0.0}, {1000, true, 125, -500.0}, {1001, true, 125, -500.0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "M " << c.window << (c.centreOnStart ? " centred" : " not centred"));
    Globals g;
    setDataInput(g, 1, c.window, 2048);
    g.mCanal[0].mCentreOnStart = c.centreOnStart;
    auto ch = makeChannel(g, 0);
    auto* data = static_cast<Module_Canal_Data_Mem*>(ch.get());
    EXPECT_EQ(data->step(), c.step);
    EXPECT_EQ(g.mCanal[0].mStepSamples, c.step) << "the automatic step is written back";
    EXPECT_EQ(g.mRequiredFrames[0], 2050) << "one whole spectrum per step";

    FrameHeader const& h = ch->mOutput->fhead;
    double previousEnd = 0.0;
    for (int s = 0; s < 4; ++s) {
      ASSERT_EQ(ch->run(true), ISZERO);
      double const start = c.firstStart + s * c.step;
      EXPECT_EQ(data->framePos(), start);
      EXPECT_DOUBLE_EQ(h.mInTime, (start + (c.window - 1) * 0.5) / kRate);
      EXPECT_EQ(h.mFrameStep, c.step);
      EXPECT_EQ(h.mInFrameStep, c.step);
      EXPECT_EQ(h.mWinLength, c.window);
      EXPECT_EQ(h.mWindowSize, c.window);
      ASSERT_EQ(h.origTimes.size(), 2);
      if (s == 0) {
        EXPECT_EQ(h.mOriTime, 0.0) << "the first frame ends at the second (unset) point time";
      }
      // From the second frame on, segment ends lie a step apart; the first distance runs from 0.
      // The times are sums of a few doubles near 0.01 s: rounding stays far below 1e-15 s.
      if (s >= 2) {
        EXPECT_NEAR(h.mOriTime - previousEnd, c.step / kRate, 1e-15);
      }
      previousEnd = h.mOriTime;
    }
  }
}

TEST(ModuleCanalDataMem, FixedStepIsKeptAndCentringFollowsTheChannelRecord) {
  Globals g;
  setDataInput(g, 1, 1024, 1024);
  g.mCanal[0].mStepDefault = false;
  g.mCanal[0].mStepSamples = 256.0;
  auto ch = makeChannel(g, 0);
  ch->run(true);
  auto* data = static_cast<Module_Canal_Data_Mem*>(ch.get());
  EXPECT_EQ(data->step(), 256);
  EXPECT_EQ(data->framePos(), -(512 + 128) + 256) << "the start still keeps an eighth of a window before 0";
  EXPECT_EQ(ch->mOutput->mCode & 0x1F00, 0x100) << "complex spectra";
  EXPECT_EQ(g.mAnalyse[0].mAnaCode, 0x100) << "the analyses behind it receive complex spectra";
  EXPECT_DOUBLE_EQ(g.mBreakPoints[BPT_WINSIZE0](0.0, true), 1024 / kRate);
}

// Each step the host brings N + 2 interleaved frames: channel c's spectrum is every K-th
// value from c. No step may mix two spectra, and no channel may read another's.
TEST(ModuleCanalDataMem, EachStepGivesEveryChannelItsOwnWholeSpectrum) {
  constexpr int kN = 64, kChannels = 2, kSteps = 5;
  Globals g;
  setDataInput(g, kChannels, 64, kN);
  std::vector<std::unique_ptr<Module>> ch;
  for (int c = 0; c < kChannels; ++c) ch.push_back(makeChannel(g, c));
  ASSERT_EQ(g.mInputRing[0].size(), static_cast<size_t>(kChannels * (kN + 2)));

  auto value = [](int step, int channel, int j) { return (channel == 0 ? 1.0f : -1.0f) * (1000.0f * (step + 1) + j); };
  int step = 0;
  qln_test::RingFeeder feeder(g, [&] {
    for (auto& m : ch) {
      EXPECT_EQ(m->run(true), ISZERO);
      for (int j = 0; j < kN + 2; ++j)
        if (m->mOutput->mBD[j] != value(step, m->mTrack, j)) {
          ADD_FAILURE() << "step " << step << " channel " << m->mTrack << " value " << j << ": " << m->mOutput->mBD[j];
          break;
        }
    }
    ++step;
    return true;
  });
  // The host's blocks need not line up with the spectra.
  std::vector<float> x;
  for (int s = 0; s < kSteps; ++s)
    for (int j = 0; j < kN + 2; ++j)
      for (int c = 0; c < kChannels; ++c) x.push_back(value(s, c, j));
  int const frames = kSteps * (kN + 2);
  for (int i = 0; i < frames; i += 50) feeder.process(x.data() + i * kChannels, std::min(50, frames - i));
  EXPECT_EQ(step, kSteps);
}

TEST(ModuleCanalDataMem, EndOfInputIsMarkedOnTheFrame) {
  Globals g;
  setDataInput(g, 1, 512, 512);
  auto ch = makeChannel(g, 0);
  EXPECT_EQ(ch->run(true), ISZERO);
  EXPECT_FALSE(ch->mOutput->fhead.mEndOfInput);
  g.mEndOfInput = true;
  EXPECT_EQ(ch->run(true), ISZERO);
  EXPECT_TRUE(ch->mOutput->fhead.mEndOfInput);
}

TEST(ModuleCanalDataMem, ResetStartsAgain) {
  Globals g;
  setDataInput(g, 1, 1024, 1024);
  auto ch = makeChannel(g, 0);
  for (int s = 0; s < 3; ++s) ch->run(true);
  double const first = ch->mOutput->fhead.mInTime;
  ch->reset();
  ch->run(true);
  EXPECT_DOUBLE_EQ(ch->mOutput->fhead.mInTime, -0.5 / kRate);
  EXPECT_NE(first, ch->mOutput->fhead.mInTime);
  EXPECT_EQ(ch->mOutput->fhead.mOriTime, 0.0);
}

TEST(ModuleCanalDataMem, TypeMatchingAndPublishedStart) {
  Globals g;
  setDataInput(g, 1, 1024, 1024);
  {
    auto ch = makeChannel(g, 0);
    EXPECT_EQ(ch->matchesType(Module_Canal_Data::mCanalDataID), ch.get());
    EXPECT_EQ(ch->matchesType(Module_Canal_Base::mCanalBaseID), ch.get());
    auto* base = static_cast<Module_Canal_Base*>(ch.get());
    EXPECT_TRUE(base->is_forward());
    EXPECT_EQ(base->connect(nullptr), nullptr);
    ASSERT_NE(g.mStartSample, nullptr);
    EXPECT_EQ(*g.mStartSample, 0);
    EXPECT_EQ(g.mBreakPoints.mRangeEnd, Module_Canal_Data::kUnknownTime);
  }
  EXPECT_EQ(g.mStartSample, nullptr) << "a destroyed channel is not left published";
}

TEST(ModuleCanalDataMem, ReportNamesTheBinCount) {
  initLibrary(false);
  qln_test::loadShippedCatalogue();
  Globals g;
  setDataInput(g, 1, 1024, 2048);
  auto ch = makeChannel(g, 0);
  qln_test::ErrfileCapture capture;
  ch->print();
  std::string const text = capture.take();
  EXPECT_NE(text.find("1025"), std::string::npos) << text;
  EXPECT_NE(text.find("1024"), std::string::npos) << text;
}

TEST(ModuleCanalDataMem, RefusesATrackMismatchAndAMissingFftSize) {
  Globals g;
  setDataInput(g, 1, 1024, 1024);
  EXPECT_THROW(new_canal_data_mem(&g, &g.mCanal[0], &g.mAnalyse[0], 0, 1), KernelExitError);
  g.mAnalyse[0].mFftSize = -1;  // what the parser leaves for data input without "-N"
  EXPECT_THROW(new_canal_data_mem(&g, &g.mCanal[0], &g.mAnalyse[0], 0, 0), ParameterError);
  EXPECT_EQ(g.mStartSample, nullptr);
}

}  // namespace
