// The largest delay of an instance, walked over patches of placeholder modules that carry
// the type codes of an analysis, a synthesis and a resampler, and over a real FFT analysis.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/core/Module_Patch.h"
#include "qln/core/QLNLibrary.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/module/VoidModule.h"
#include "qln/parser/checkpar.h"
#include "qln/parser/leccmd.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kAnalysis = 256, kSynthesis = 1024, kResampler = 1280, kOther = 2816;

// W = 1024 and oversampling 8: analysis step H = 128, synthesis step T = 128.
struct MaxDelayTest : ::testing::Test {
  void SetUp() override { g.mMaxWindowSize[0] = 1024; }
  ~MaxDelayTest() override { g.mPatches.clear(); }

  // A chain of placeholder modules of the given types, head first.
  void addPatch(std::initializer_list<int> types) {
    Module_Patch* p = nullptr;
    for (int type : types) {
      auto* m = new VoidModule(&g, p ? Module::bi : Module::male, 0, 16);
      m->mType = static_cast<ModuleTypesE>(type);
      if (p) {
        push_module(p, m);
        continue;
      }
      m->connect(nullptr);
      patches.emplace_back(p = new_patch(m));
    }
    g.mPatches.push_back(p);
  }

  // A patch whose analysis is a real, unconnected FFT analysis of input 0, made from parsed
  // arguments; the geometry of the fixture is restored after parsing.
  Fft& addFftPatch(std::initializer_list<int> after = {}) {
    static bool const loaded = (initLibrary(false), qln_test::loadShippedCatalogue(), true);
    (void)loaded;
    if (!parsed) {
      std::vector<char const*> args{"qln", "-A", "-D1", "-P0", "-M1024", "-S-", "-R44100", "-Z"};
      if (!leccmd(static_cast<int>(args.size()), args.data(), &g, false)) checkpar(&g);
      parsed = true;
    }
    g.mAnalyse[0].mFftSize = 1024;  // the size connection would give
    g.mMaxWindowSize[0] = 1024;
    g.mMaxWindowSize[1] = 0;
    g.mOversamp = 8.0;
    g.mParams.mSynSub = 0;
    g.mAnalyse[0].mTransMode = 0;
    auto* head = new VoidModule(&g, Module::male, 0, 16);
    head->connect(nullptr);
    Module_Patch* p = new_patch(head);
    patches.emplace_back(p);
    // Appended unconnected: the delay is read from the analysis' settings.
    Module_Analyseur* shell = new_fft(&g.mAnalyse[0], &g, 0, 0);
    p->mModules.emplace_back(shell);
    for (int type : after) {
      auto* m = new VoidModule(&g, Module::bi, 0, 16);
      m->mType = static_cast<ModuleTypesE>(type);
      p->mModules.emplace_back(m);
    }
    g.mPatches.push_back(p);
    return *static_cast<Fft*>(shell->mMethod);
  }

  Globals g;
  std::vector<std::unique_ptr<Module_Patch>> patches;
  bool parsed = false;
};
}  // namespace

TEST_F(MaxDelayTest, NoPatchesNoDelay) {
  EXPECT_EQ(g.getMaxDelay(-1200.0, 1.0, false), 0);
  addPatch({kOther, kOther});
  EXPECT_EQ(g.getMaxDelay(-1200.0, 1.0, false), 0);
}

TEST_F(MaxDelayTest, SynthesisTermIsHalfAWindowAndAStepOverTheStretch) {
  addPatch({kOther, kSynthesis});
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), 641);   // 512 + 1 + 128
  EXPECT_EQ(g.getMaxDelay(0.0, 2.0, false), 320);   // 641 / 2, truncated
  EXPECT_EQ(g.getMaxDelay(-1200.0, 1.0, false), 641);  // no resampler: no ratio
  g.mParams.mSynSub = 2;                            // T = 64
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), 577);
  g.mMaxWindowSize[1] = 2048;                       // the larger input's window counts
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), 1024 + 1 + 128);
}

TEST_F(MaxDelayTest, StartupUsesTheStartupOversamplingUntilItIsOver) {
  addPatch({kOther, kSynthesis});
  g.mOversampStartup = 4.0;  // H = T = 256
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, true), 641);  // start-up already over
  g.mAnaStartupOver = false;
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, true), 512 + 1 + 256);
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), 641);
}

TEST_F(MaxDelayTest, ResamplingModeScalesSynthesisAndResamplerTermsByTheRatio) {
  addPatch({kOther, kSynthesis, kResampler});
  // Mode 0: one octave down doubles both terms (641 and 128 at 0 cents).
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), 641 + 128);
  EXPECT_EQ(g.getMaxDelay(-1200.0, 1.0, false), 2 * 641 + 2 * 128);
  // Mode 2: the resampler term and the synthesis term do not depend on the transposition.
  g.mAnalyse[0].mTransMode = 2;
  EXPECT_EQ(g.getMaxDelay(-1200.0, 1.0, false), 641 + 128);
  EXPECT_EQ(g.getMaxDelay(700.0, 1.0, false), 641 + 128);
}

TEST_F(MaxDelayTest, TranspositionIsCappedAtOneCentOutsideResamplingMode) {
  addPatch({kOther, kSynthesis, kResampler});
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    g.mAnalyse[0].mTransMode = mode;
    EXPECT_EQ(g.getMaxDelay(1200.0, 1.0, false), g.getMaxDelay(1.0, 1.0, false));
  }
  g.mAnalyse[0].mTransMode = 0;
  EXPECT_NE(g.getMaxDelay(1200.0, 1.0, false), g.getMaxDelay(1.0, 1.0, false));
}

TEST_F(MaxDelayTest, FirstPatchWithAKnownModuleDecides) {
  addPatch({kOther, kOther});      // nothing known: the walk goes on
  addPatch({kOther, kAnalysis});   // decides: half a window and a sample
  addPatch({kOther, kSynthesis});  // never reached
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), 513);
  g.mParams.mShape = 1;            // shape invariance adds one analysis step
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), 513 + 128);
}

TEST_F(MaxDelayTest, AllThreeTermsAddUp) {
  addPatch({kOther, kAnalysis, kSynthesis, kResampler});
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), 513 + 641 + 128);
}

// With the FFT analysis in the patch: W = 1024, H = 128, rate 1000 Hz, so that a look-ahead
// of a seconds per window sample gives K = 1024 * a * 1000 samples. The K are chosen half a
// sample off whole numbers, so the final truncation does not depend on rounding in W * a * rate.
TEST_F(MaxDelayTest, TransientLookAheadOfTheAnalysisAddsItsSpanAndTheExtraDelay) {
  struct Case {
    char const* what;
    bool detect;
    double K;           // activity time in samples
    double extra;       // the input's extra analysis delay, seconds
    bool resampler;
    int want;
  };
  Case const cases[] = {
      {"detection off: the time is not read", false, 300.5, 0.25, false, 513},
      {"K below a step: one step", true, 64.5, 0.0, false, 513 + 128},
      {"K beyond a step: step and K", true, 300.5, 0.0, false, 513 + 128 + 300},
      {"extra delay counts only with detection", true, 64.5, 0.25, false, 513 + 250 + 128},
      // The resampler adds its own term: T (trunc((u + 1) / T) + 1) = 128 for u = 1.
      {"resampled, K below a step: twice K", true, 100.5, 0.0, true, 513 + 201 + 128},
      {"resampled, 2K below a step: one step", true, 50.5, 0.0, true, 513 + 128 + 128},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    g.mPatches.clear();
    patches.clear();
    g.mAnaExtraDelay[0] = c.extra;
    Fft& fft = addFftPatch(c.resampler ? std::initializer_list<int>{kResampler} : std::initializer_list<int>{});
    g.mSampleRateIn = 1000.0;
    g.mParams.mShape = 0;
    fft.mDetectTrans = c.detect;
    fft.mActTime = c.K / (1024.0 * 1000.0);
    EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), c.want);
  }
}

// A = |x| W / 8 for a numeric cut-off, W / 2 otherwise; with shape invariance it is rounded to
// the steps beyond 1 + A: 128 (A < 127), 384 (A = 256), 640 (A = 512).
TEST_F(MaxDelayTest, VoicingCutOffOfAClassifyingAnalysisWidensTheShapeMargin) {
  using Setting = std::function<void(Fft&)>;
  Setting const none = [](Fft& f) {
    f.mVufOn = f.mRandomForce = f.mOutputV = f.mOutputVuf = false;
    if (f.mEnvProc) f.mEnvProc->mGlottalAnalysis = false;
  };
  struct Case {
    char const* what;
    std::string vuf;
    Setting classify;
    int want;
  };
  Case const cases[] = {
      {"no cut-off", "", [](Fft& f) { f.mVufOn = true; }, 513 + 128},
      {"number", "2", [](Fft& f) { f.mVufOn = true; }, 513 + 384},
      {"its magnitude", "-2", [](Fft& f) { f.mVufOn = true; }, 513 + 384},
      {"small number", "0.5", [](Fft& f) { f.mVufOn = true; }, 513 + 128},
      {"a function's file", "cutoff.bpf", [](Fft& f) { f.mVufOn = true; }, 513 + 640},
      {"a number with a tail", "2x", [](Fft& f) { f.mVufOn = true; }, 513 + 640},
      {"not finite", "inf", [](Fft& f) { f.mVufOn = true; }, 513 + 640},
      {"no classification", "2", [](Fft&) {}, 513 + 128},
      {"random force", "2", [](Fft& f) { f.mRandomForce = true; }, 513 + 384},
      {"voicing output", "2", [](Fft& f) { f.mOutputV = true; }, 513 + 384},
      {"cut-off output", "2", [](Fft& f) { f.mOutputVuf = true; }, 513 + 384},
      {"envelope classification", "2", [](Fft& f) { f.mEnvProc->mGlottalAnalysis = true; }, 513 + 384},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    g.mPatches.clear();
    patches.clear();
    Fft& fft = addFftPatch();
    g.mParams.mShape = 1;
    g.mCanal[0].mVuf = c.vuf;
    // An analysis without envelope settings has no processor: give it one to switch.
    if (!fft.mEnvProc) fft.mEnvProc = std::make_unique<EnvelopeProcessor>(nullptr, g.mAnalyse[0], true, 0, 0);
    none(fft);
    c.classify(fft);
    EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), c.want);
  }
}

TEST_F(MaxDelayTest, HugeLookAheadSaturatesInsteadOfOverflowing) {
  Fft& fft = addFftPatch();
  g.mSampleRateIn = 1000.0;
  fft.mDetectTrans = true;
  fft.mActTime = 1e12;
  EXPECT_EQ(g.getMaxDelay(0.0, 1.0, false), INT_MAX);
}
