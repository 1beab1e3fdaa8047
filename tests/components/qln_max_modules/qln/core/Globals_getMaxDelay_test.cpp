// The largest delay of an instance, walked over patches of placeholder modules that carry
// the type codes of an analysis, a synthesis and a resampler.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/core/Module_Patch.h"
#include "qln/modules/module/VoidModule.h"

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

  Globals g;
  std::vector<std::unique_ptr<Module_Patch>> patches;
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
