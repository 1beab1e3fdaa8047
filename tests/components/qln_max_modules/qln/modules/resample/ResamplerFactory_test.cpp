// The resampler as the chain builds it: the factory reads the instance's records, the pitch
// modulation widens the designed range, a patch connects it, and the instance's delay counts
// its kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "ResamplerRig.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/module/VoidModule.h"

using namespace qln_test;

namespace {

class ResamplerFactory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initLibrary(false);
    loadShippedCatalogue();
  }
  ~ResamplerFactory() override { g.mPatches.clear(); }

  // A patch headed by a source of time-signal frames at `rate`.
  void makePatch(double rate) {
    Module* const head = new VoidModule(&g, Module::male, 0, 1024);
    patch = std::make_unique<Module_Patch>(head);
    head->connect(nullptr);
    head->mOutput->fhead.mSampleRate = rate;
  }
  // That patch at 44.1 kHz, with the factory's resampler appended.
  Module_Resampler& patchWithResampler() {
    makePatch(44100);
    push_module(patch.get(), new_resampler(&g, 0));
    g.mPatches.push_back(patch.get());
    Module* const m = patch->last()->matchesType(Module_Resampler::mResamplerID);
    EXPECT_NE(m, nullptr);
    return *static_cast<Module_Resampler*>(m);
  }

  Globals g;
  std::unique_ptr<Module_Patch> patch;
};

TEST_F(ResamplerFactory, ReadsTheResamplingRecords) {
  g.mParams.mResampleRate = 48000;
  g.mParams.mResS = 90;
  g.mParams.mResM = 300;
  g.mWritePos = 777;
  Module_Resampler& rs = patchWithResampler();
  EXPECT_STREQ(rs.mName, "temporal resampling module");
  EXPECT_EQ(int(rs.mType), 1280);
  EXPECT_EQ(rs.mSex, Module::bi);
  EXPECT_EQ(rs.mNewRate, 48000);
  EXPECT_FALSE(rs.mTranspose);
  EXPECT_EQ(rs.mCoveredTrans, 300);
  EXPECT_EQ(rs.mStopAtt, 90);  // short enough at this ratio: not weakened
  EXPECT_EQ(rs.mOutput->fhead.mSampleRate, 48000);
  EXPECT_EQ(rs.mOutput->mWriter, &rs);
  EXPECT_EQ(rs.mInput, patch->module(0)->mOutput);
  ModuleID const other;
  EXPECT_EQ(rs.matchesType(other), nullptr);
  EXPECT_FALSE(rs.useBlocking());
  rs.reset();  // positions restart at what the instance has received
  EXPECT_EQ(rs.mInPos, 777);
  EXPECT_EQ(rs.mOutCount, 777);
  EXPECT_EQ(rs.mSegEnd, 777.0);
}

TEST_F(ResamplerFactory, StartsAtTheStartSampleTheInputChannelPublishes) {
  // No channel published: the start of the input; published: the channel's start sample,
  // also when the instance has received input before (that counts only at reset).
  struct Case {
    bool published;
    int64_t start;
    int64_t want;
  };
  for (Case const c : {Case{false, 0, 0}, Case{true, 0, 0}, Case{true, 4410, 4410}, Case{true, 1LL << 40, 1LL << 40}}) {
    SCOPED_TRACE(c.start);
    Globals h;
    h.mParams.mResampleRate = 48000;
    h.mWritePos = 99;
    int64_t const start = c.start;
    h.mStartSample = c.published ? &start : nullptr;
    std::unique_ptr<Module> m(new_resampler(&h, 0));
    auto const& rs = *static_cast<Module_Resampler*>(m->matchesType(Module_Resampler::mResamplerID));
    EXPECT_EQ(rs.mInPos, c.want);
    EXPECT_EQ(rs.mOutCount, c.want);
    EXPECT_EQ(rs.mSegEnd, static_cast<double>(c.want));
    EXPECT_EQ(rs.mHighWater, static_cast<double>(c.want));
    h.mStartSample = nullptr;
  }
}

TEST_F(ResamplerFactory, TransposingWithoutARateReadsAtTheInputRate) {
  g.mParams.mTranspGiven = true;
  g.mParams.mResS = 50;
  g.mParams.mResM = 1200;
  g.mAnalyse[0].mTransMode = 0;
  Module_Resampler& rs = patchWithResampler();
  EXPECT_TRUE(rs.mTranspose);
  EXPECT_EQ(rs.mNominalRate, 44100);
  EXPECT_EQ(rs.mMinRate, 22050);
  ErrfileCapture out;
  rs.print();
  std::string const text = out.take();
  EXPECT_NE(text.find(LookupMessage("analyse-fft:resampling")), std::string::npos) << text;
  EXPECT_EQ(text.find("kHz"), std::string::npos) << "no rates without -H: " << text;
}

TEST_F(ResamplerFactory, PitchModulationWidensTheRange) {
  g.mParams.mTranspGiven = true;
  g.mParams.mModulation1.mFreqLow = 5;
  g.mParams.mModulation1.mAmpHigh = 100;
  BPF& f = g.mBreakPoints[BPT_TRANS];
  f.clear();
  f.push_back(0.0, -300);
  f.push_back(1.0, 300);
  Module_Resampler& rs = patchWithResampler();
  EXPECT_NEAR(rs.mMinRate, 44100 / std::exp2(400 / 1200.0), 1e-9);
  EXPECT_NEAR(rs.mMaxRate, 44100 * std::exp2(400 / 1200.0), 1e-9);
}

TEST_F(ResamplerFactory, InstanceDelayCountsTheKernel) {
  // W = 1024 at oversampling 8: blocks of T = 128 input samples; the resampler waits for its
  // kernel of 2N + 1 samples beyond the read position, in whole blocks, and an octave down
  // it waits twice as long in output time.
  g.mMaxWindowSize[0] = 1024;
  g.mParams.mResampleRate = 48000;
  Module_Resampler& rs = patchWithResampler();
  ASSERT_EQ(rs.filterLength(), 89);
  double const T = 128, u = rs.filterLength() + 1;
  int const term = int(T * (std::trunc((u + 1) / T) + 1));
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), term);
  EXPECT_EQ(g.getMaxDelay(-1200.0, 1.0, false), 2 * term);
}

TEST_F(ResamplerFactory, RefusesAnInputWithoutRate) {
  makePatch(0);
  g.mParams.mResampleRate = 48000;
  try {
    push_module(patch.get(), new_resampler(&g, 0));
    FAIL() << "connected to a frame without a sample rate";
  } catch (KernelExitError const& e) {
    EXPECT_NE(std::string(e.what()).find(LookupMessage("resampler:noinputrate")), std::string::npos) << e.what();
  }
}

}  // namespace
