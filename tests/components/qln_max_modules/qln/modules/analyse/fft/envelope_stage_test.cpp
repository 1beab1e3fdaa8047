// The envelope stage's unvoiced-region rewrite ("-keepUV"): the time map of a frame inside an
// unvoiced region with letters T, D and both, a voiced frame never opening a region, a
// strongly transient voiced frame keeping one open, and the wait for frames half a window
// ahead; and the harmonic smoothing of a source model with its spacing checks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fft_test_support.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;

struct KeepUV : ::testing::Test {
  void SetUp() override {
    qln_test::loadCatalogue();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    g->mAnalyse[0].mFftSize = 1024;
    g->mAnalyse[0].mAnaCode = 512;
    shell.reset(new_fft(&g->mAnalyse[0], g.get(), 0, 0));
    f = static_cast<Fft*>(shell->mMethod);
    f->mSampleRate = kRate;
    f->mInvSampleRate = 1 / kRate;
    f->mBinWidth = static_cast<float>(kRate / 1024);
    f->mVufOn = true;
    f->store().clear();
  }
  // A frame at time t (one segment of dilation 1.5, transposition (2, 2)), voiced or not.
  AnaFrame* frame(double t, bool voiced) {
    auto* a = new AnaFrame(1026, 512, false);
    a->resize(1026, true);
    FrameHeader& h = a->fhead;
    h.origTimes.resize(2);
    h.origTimes[0] = t - 0.001;
    h.origTimes[1] = t;
    h.mTransposition.resize(2);
    h.mTransposition.fill(2.0);
    h.mDilation.resize(1);
    h.mDilation[0] = 1.5;
    h.mEnvTransFactor = 2.0;
    h.mWindowSize = 1024;
    h.mVUF = voiced ? 3000.0 : 0.0;
    for (int k = 0; k < a->mAmp.size(); ++k) a->mAmp[k] = 1.0f;
    f->store().push_back(a);
    return a;
  }
  bool rewrite(AnaFrame* a, bool endSeen = true, double lastSegEnd = 0.0) {
    for (auto it = f->store().begin(); it != f->store().end(); ++it)
      if (*it == a) f->pos(Fft::eModEnvApply) = it;
    Fft::StorePos out = f->store().end();
    return f->modifyDilationAndTranspositionParameters(a, endSeen, lastSegEnd, out);
  }
  std::unique_ptr<Globals> g;
  std::unique_ptr<Module_Analyseur> shell;
  Fft* f = nullptr;
};
}  // namespace

TEST_F(KeepUV, LettersInsideAnUnvoicedRegion) {
  struct Case {
    bool T, D;
    double dilation, transposition, envFactor;
  } const cases[] = {{true, false, 0.75, 1.0, 1.0}, {false, true, 2.0, 2.0, 2.0}, {true, true, 1.0, 1.0, 1.0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.T << c.D);
    SetUp();
    f->mKeepUVA = c.T;
    f->mKeepUVB = c.D;
    f->mUnvoicedState = true;
    AnaFrame* a = frame(0.5, false);
    EXPECT_TRUE(rewrite(a));
    EXPECT_DOUBLE_EQ(a->fhead.mDilation[0], c.dilation);
    EXPECT_EQ(a->fhead.mTransposition[0], c.transposition);
    EXPECT_EQ(a->fhead.mTransposition[1], c.transposition);
    EXPECT_EQ(a->fhead.mEnvTransFactor, c.envFactor);
  }
}

TEST_F(KeepUV, RegionsOpenAndCloseWithHysteresis) {
  f->mKeepUVA = true;
  // Unvoiced frames all around: the region opens and the frame is rewritten.
  for (int i = 0; i < 5; ++i) frame(0.4 + 0.005 * i, false);
  AnaFrame* quiet = frame(0.5, false);
  for (int i = 1; i < 6; ++i) frame(0.5 + 0.005 * i, false);
  EXPECT_TRUE(rewrite(quiet));
  EXPECT_TRUE(f->mUnvoicedState);
  EXPECT_EQ(quiet->fhead.mEnvTransFactor, 1.0);

  // A voiced frame closes it and is left alone; a voiced frame never opens one.
  SetUp();
  f->mKeepUVA = true;
  f->mUnvoicedState = true;
  AnaFrame* voiced = frame(0.5, true);
  EXPECT_TRUE(rewrite(voiced));
  EXPECT_FALSE(f->mUnvoicedState);
  EXPECT_EQ(voiced->fhead.mEnvTransFactor, 2.0);
  EXPECT_TRUE(rewrite(voiced));
  EXPECT_FALSE(f->mUnvoicedState);
  EXPECT_EQ(voiced->fhead.mDilation[0], 1.5);

  // Inside a region, a voiced frame whose transient bins carry most of its amplitude keeps
  // the region open.
  SetUp();
  f->mKeepUVA = true;
  f->mUnvoicedState = true;
  AnaFrame* hit = frame(0.5, true);
  hit->mTransientBins.resize(hit->mAmp.size());
  hit->mTransientMask.resize(hit->mAmp.size());
  hit->mTransientMask.fill(1);
  EXPECT_TRUE(rewrite(hit));
  EXPECT_TRUE(f->mUnvoicedState);
  EXPECT_EQ(hit->fhead.mEnvTransFactor, 1.0);
}

TEST_F(KeepUV, WaitsForHalfAWindowAheadAndDoesNothingWithoutTheSwitch) {
  f->mKeepUVA = true;
  AnaFrame* a = frame(0.5, false);
  double const half = 512 / kRate;
  EXPECT_FALSE(rewrite(a, false, 0.5 + half - 1e-6));  // frames still to come
  EXPECT_EQ(a->fhead.mEnvTransFactor, 2.0);
  EXPECT_TRUE(rewrite(a, false, 0.5 + half));
  f->mKeepUVA = false;
  f->mUnvoicedState = true;
  AnaFrame* b = frame(0.6, false);
  EXPECT_TRUE(rewrite(b, false, 0.0));  // no "-keepUV": never waits, never changes
  EXPECT_EQ(b->fhead.mEnvTransFactor, 2.0);
}

TEST(SourceSmoothing, LinearInLogBetweenHarmonicsAndOnlyForAUsableSpacing) {
  qln_test::loadCatalogue();
  Globals g;
  EnvelopeProcessor p(&g, g.mAnalyse[0], false, 0, 0);
  p.setSize(64, 6400.0);  // 100 Hz a bin, 33 bins
  EnvComponent<float, false> src;
  LorvekVectorDC<float> v(33);
  for (int k = 0; k < 33; ++k) v[k] = std::exp(0.1f * ((k * 7) % 5));
  LorvekVector<float> work;
  for (double f0 : {0.0, -100.0, 50.0, 3300.0, std::nan("")}) {  // none, none, below a bin, above Nyquist
    SCOPED_TRACE(f0);
    src.assignComponent(v, 5, false, 0.25f);
    EXPECT_FALSE(p.smoothSourceHarmonics(src, f0, p.mBinFreq, work));
    for (int k = 0; k < 33; ++k) ASSERT_EQ(src.mData[k], v[k]);
  }
  src.assignComponent(v, 5, false, 0.25f);
  ASSERT_TRUE(p.smoothSourceHarmonics(src, 300.0, p.mBinFreq, work));  // harmonics every 3 bins
  EXPECT_FALSE(src.mIsLog);
  EXPECT_NEAR(src.mData[0], v[3], 1e-5f);  // DC takes the first harmonic's value
  for (int k = 3; k + 3 <= 30; k += 3)
    for (int j = 1; j < 3; ++j) {
      float const a = std::log(v[k]), b = std::log(v[k + 3]);
      EXPECT_NEAR(std::log(src.mData[k + j]), a + j * (b - a) / 3, 1e-5f) << k + j;
    }
  EXPECT_NEAR(src.mData[32], v[30], 1e-5f);  // flat above the last harmonic
}
