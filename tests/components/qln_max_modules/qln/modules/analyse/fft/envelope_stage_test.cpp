// The envelope stage's unvoiced-region rewrite ("-keepUV"): the time map of a frame inside an
// unvoiced region with letters T, D and both, a voiced frame never opening a region, a
// strongly transient voiced frame keeping one open, and the wait for frames half a window
// ahead; the harmonic smoothing of a source model with its spacing checks; the Rd of voiced
// frames, with the Viterbi runs' decoded Rd written into their own frames only; and the
// glottal closure of a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../glott/glott_test_support.h"
#include "fft_test_support.h"
#include "qln/foundations/QLNError.h"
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

namespace {
constexpr int kN = 2048, kBins = kN / 2 + 1;

// An Fft with an envelope processor that estimates Rd ("-envrd -1") on the true envelope with
// phases and glottal closures, frames of N 2048 at 44.1 kHz pushed by hand.
struct RdStage : ::testing::Test {
  void build(char const* rdOptions, int gciMethod = 1) {
    qln_test::loadCatalogue();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    qln_test::installWindows(*g, 0, {1323, 2048});
    ParametresAnalyseur& pa = g->mAnalyse[0];
    pa.mFftSize = kN;
    pa.mAnaCode = 512;
    pa.mTrueEnv = true;
    pa.mEnvP = true;
    pa.mEnvGlMrk = true;
    pa.mGciAlgorithm = gciMethod;
    pa.mEnvRd = "-1";
    pa.mEnvRdPar = rdOptions;
    shell.reset(new_fft(&pa, g.get(), 0, 0));
    f = static_cast<Fft*>(shell->mMethod);
    f->mSampleRate = kRate;
    f->mInvSampleRate = 1 / kRate;
    f->mBinWidth = static_cast<float>(kRate / kN);
    f->mEnvProc = std::make_unique<EnvelopeProcessor>(g.get(), pa, false, 0, 0);
    f->mEnvProc->setSize(kN, kRate);
    f->store().clear();
  }
  EstimRdData& estimator() { return f->mEnvProc->mRdEstimator; }

  // A frame of 2048 samples of an LF pulse train of Rd rd0 at f0 through the vowel tract,
  // every bin marked, Rd and reliability set to 7 (never written), appended to the store.
  AnaFrame* vowel(double rd0, double f0, double vuf, double t) {
    std::vector<double> x = qln_test::pulseTrain(qln_test::LfPulse(static_cast<float>(rd0)), f0, 0.0013, kRate, 8192);
    qln_test::VowelTract(kRate).filter(x);
    return push(qln_test::AnalysisFrame(x, 4096, 2048, kN), f0, vuf, t, 2048);
  }
  AnaFrame* push(qln_test::AnalysisFrame const& spec, double f0, double vuf, double t, int window) {
    auto* a = new AnaFrame(kN + 2, 512, false);
    a->resize(kN + 2, true);
    for (int k = 0; k < kBins; ++k) {
      a->mAmp[k] = spec.amp[k];
      a->mPha[k] = spec.pha[k];
    }
    a->mBinMask.resize(kBins);
    a->mBinMask.fill(1);
    FrameHeader& h = a->fhead;
    h.mF0 = f0;
    h.mVUF = vuf;
    h.mInTime = t;
    h.mFrameStep = 256;
    h.mWinLength = window;
    h.mRd = h.mRdQuality = 7.0;
    f->store().push_back(a);
    return a;
  }
  Fft::StorePos at(AnaFrame const* a) {
    for (auto it = f->store().begin(); it != f->store().end(); ++it)
      if (*it == a) return it;
    return f->store().end();
  }
  // The envelope stage's handling of one frame with an envelope: fed to the run, or ending it.
  void feed(AnaFrame* a) {
    if (!f->estimateRd(a, at(a)) && f->pos(Fft::eRdSegmentStart) != f->store().end()) f->viterbiSmoothRd();
  }

  std::unique_ptr<Globals> g;
  std::unique_ptr<Module_Analyseur> shell;
  Fft* f = nullptr;
};
}  // namespace

// Without the smoothing a voiced frame gets its Rd and the reliability 1 - sqrt(e)/pi of its
// error; an unvoiced frame is left alone and forgets the last Rd; a voice too high for the
// partials gives no estimate (-1, reliability 0) rather than an error.
TEST_F(RdStage, EachVoicedFrameGetsItsRdAndReliability) {
  build("");
  struct Case {
    char const* what;
    double f0, vuf, rd;  // rd: expected, 7 = not written
  } const cases[] = {
      {"voiced", 110, 5000, 1.0}, {"no f0", 0, 5000, 7}, {"f0 above the cut-off", 110, 100, 7}, {"high voice", 1100, 20000, -1},
  };
  double t = 1.0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    estimator().mLastRd = -1;
    AnaFrame* a = vowel(1.0, c.f0, c.vuf, t += 0.5);  // apart: no reuse of a recent Rd
    EXPECT_FALSE(f->estimateRd(a, at(a)));
    FrameHeader const& h = a->fhead;
    if (c.rd == 1.0) {
      EXPECT_NEAR(h.mRd, 1.0, 0.1);  // as for the estimator alone on such frames
      EXPECT_NEAR(h.mRdQuality, 1.0 - std::sqrt(estimator().mLastError) / M_PI, 1e-6);
      EXPECT_GT(h.mRdQuality, 0.0);
      EXPECT_LE(h.mRdQuality, 1.0);
    } else if (c.rd < 0) {
      EXPECT_EQ(h.mRd, -1.0);
      EXPECT_EQ(h.mRdQuality, 0.0);
    } else {
      EXPECT_EQ(h.mRd, 7.0);
      EXPECT_EQ(h.mRdQuality, 7.0);
      EXPECT_EQ(estimator().mLastRd, -1.0);
    }
    EXPECT_EQ(f->pos(Fft::eRdSegmentStart), f->store().end()) << "no run without the smoothing";
  }
  // An unvoiced frame after a voiced one clears the Rd a frame close by would reuse.
  AnaFrame* v = vowel(1.0, 110, 5000, 9.0);
  f->estimateRd(v, at(v));
  ASSERT_GT(estimator().mLastRd, 0.0);
  AnaFrame* u = vowel(1.0, 0, 5000, 9.005);
  f->estimateRd(u, at(u));
  EXPECT_EQ(estimator().mLastRd, -1.0);
}

// With the smoothing, the frames of a run get the decoded Rd of their own records when an
// unvoiced frame ends it; frames around the run keep theirs. Records left by a run that a
// reset cut short are older than the run and go to no frame.
TEST_F(RdStage, ViterbiRunsWriteTheirDecodedRdIntoTheirOwnFramesOnly) {
  struct Case {
    char const* what;
    int stale, run;
  } const cases[] = {{"three frames", 0, 3}, {"one frame", 0, 1}, {"after a cut-short run", 2, 2}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    build("vit");
    double t = 1.0;
    for (int i = 0; i < c.stale; ++i) feed(vowel(2.4, 110, 5000, t += 0.0058));
    if (c.stale) {
      ASSERT_EQ(estimator().queuedFrames(), c.stale);
      f->reset();
      ASSERT_EQ(f->pos(Fft::eRdSegmentStart), f->store().end());
    }
    AnaFrame* before = vowel(1.0, 0, 5000, t += 0.0058);
    feed(before);
    std::vector<AnaFrame*> run;
    for (int i = 0; i < c.run; ++i) {
      run.push_back(vowel(0.6, 110, 5000, t += 0.0058));
      feed(run.back());
      EXPECT_EQ(f->pos(Fft::eRdSegmentStart), at(run.front())) << "the run opens at its first frame";
      EXPECT_EQ(run.back()->fhead.mRd, 7.0) << "written only once the run ends";
    }
    AnaFrame* end = vowel(1.0, 0, 5000, t += 0.0058);
    AnaFrame* after = vowel(1.0, 110, 5000, t += 0.0058);
    feed(end);
    EXPECT_EQ(f->pos(Fft::eRdSegmentStart), f->store().end());
    EXPECT_EQ(estimator().queuedFrames(), 0);
    EXPECT_EQ(estimator().mLastRd, -1.0);
    for (AnaFrame* a : run) {
      // The smoother's one deviation at this hop (0.03 per ms over 5.8 ms) is 0.17.
      EXPECT_NEAR(a->fhead.mRd, 0.6, 0.1);
      EXPECT_GE(a->fhead.mRdQuality, 0.0);
      EXPECT_LE(a->fhead.mRdQuality, 1.0);
    }
    for (AnaFrame* a : {before, end, after}) {
      EXPECT_EQ(a->fhead.mRd, 7.0);
      EXPECT_EQ(a->fhead.mRdQuality, 7.0);
    }
  }
}

// The closure instant of a frame of an LF pulse train (no tract, flat envelope) whose
// closures are known: with an Rd the chosen phase method and the Rd's delay, without one the
// residual method for that frame only; no envelope phases is an error.
TEST_F(RdStage, GlottalClosureOfAFrameLiesOnAClosureOfTheSignal) {
  double const f0 = 110, T = 1 / f0, window = 1323;
  double const centre = (window - 1) / 2 / kRate, t = 0.5;
  struct Case {
    double rd, offset;  // offset: closure from the window centre, in periods
    double tolerance;   // s
  } const cases[] = {
      // First-harmonic leakage, 0.5 % of the period.
      {1.0, 0.3, 0.01 * T},
      {2.0, -0.2, 0.01 * T},
      // The residual band-limited to 4 kHz: half a period of that limit.
      {-1.0, 0.25, 0.5 / 4000},
      {0.0, -0.1, 0.5 / 4000},
  };
  build("");
  EstimGCIData& gci = f->mEnvProc->mGCIEstimator;
  ASSERT_EQ(gci.mGCIMethod, 1);
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "rd " << c.rd << " offset " << c.offset);
    qln_test::LfPulse const p(static_cast<float>(c.rd > 0 ? c.rd : 1.0));
    std::vector<double> x = qln_test::pulseTrain(p, f0, centre + c.offset * T - p.te * T, kRate, 1323);
    AnaFrame* a = push(qln_test::AnalysisFrame(x, 0, 1323, kN), f0, 5000, t, 1323);
    a->mEnv.mData.resize(kBins);
    a->mEnv.mData.fill(0.0f);
    a->mEnvPha.mData.resize(kBins);
    a->mEnvPha.mData.fill(0.0f);
    a->fhead.mRd = c.rd;
    f->estimateGlottalClosure(a);
    double const d = a->fhead.mGCI - (t + c.offset * T);
    EXPECT_NEAR(d - T * std::nearbyint(d / T), 0.0, c.tolerance);
    EXPECT_EQ(gci.mGCIMethod, 1) << "the chosen method stays for the frames with an Rd";
  }
  f->mEnvProc->mEnvPreservation = false;
  AnaFrame* a = f->store().back();
  EXPECT_THROW(f->estimateGlottalClosure(a), ParameterError);
}
