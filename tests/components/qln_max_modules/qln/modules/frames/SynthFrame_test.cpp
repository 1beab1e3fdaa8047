// Synthesis grains: construction, the nearest window lookup, assignment from grains and
// analysis frames, and clones equal to their source.
#include <gtest/gtest.h>

#include <string>

#include "lorvek/lorvek_error.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/frames/SynthFrame.h"
#include "qln/modules/synthese/Module_Synthese.h"

using namespace QLN_NAMESPACE;

namespace {
// A minimal concrete module to own the grains. The channel given here selects the entry of
// mWindowSizes that the window lookup searches; run() does no work because these tests do not call
// it.
struct Synth : Module_Synthese {
  Synth(Globals* g, int canal) : Module_Synthese(g, 0) { mCanal = canal; }
  int32_t run(bool) override { return ISZERO; }
};

// The globals are declared before the owner, which keeps a pointer to them, so they are
// constructed first and destroyed last. Only entry 1 gets window sizes; entry 0 stays empty for
// the failing lookup.
struct SynthFrameTest : ::testing::Test {
  void SetUp() override {
    int const sizes[] = {512, 1024, 2048};
    for (int s : sizes) globals.mWindowSizes[1].push_back(s);
  }
  Globals globals;
  Synth owner{&globals, 1};
};
}  // namespace

TEST_F(SynthFrameTest, NewGrainHasItsInitialState) {
  SynthFrame f(&owner, 1000, 900, 2048, 44100.0);
  // Two values more than the FFT size of 2048.
  EXPECT_EQ(f.size(), 2050);
  EXPECT_FALSE(f.fhead.mHasExt);
  EXPECT_EQ(f.mFrameTag, 4);
  EXPECT_EQ(f.mCode, 0);
  EXPECT_EQ(f.mModuleType, 1024);
  EXPECT_EQ(f.mAddedCount, 0);
  EXPECT_TRUE(f.mAddsToOutput);
  EXPECT_FALSE(f.mNoWinSum);
  EXPECT_EQ(f.mVuf, -1.0);
  EXPECT_EQ(f.mStretch, 1.0);
  EXPECT_EQ(f.mStartPos, 0);
  EXPECT_EQ(f.mWinSize, 1000);
  // 1000 is 24 away from 1024 but 488 away from 512, so the second table entry is chosen.
  EXPECT_EQ(f.mWinIndex, 1);
  EXPECT_EQ(f.fhead.mSampleRate, 44100.0);
  EXPECT_EQ(f.fhead.mWinLength, 900);
  EXPECT_EQ(f.mOwner, &owner);
}

TEST_F(SynthFrameTest, NearestWindowSizeWinsAndTheFirstOfATie) {
  // Sizes below or above the whole table are no error; they take the first or the last entry.
  EXPECT_EQ(SynthFrame::nearestTableIndex(&owner, 10), 0);
  EXPECT_EQ(SynthFrame::nearestTableIndex(&owner, 768), 0);  // equally near 512 and 1024
  // One past the tie: 257 from 512, but 255 from 1024.
  EXPECT_EQ(SynthFrame::nearestTableIndex(&owner, 769), 1);
  EXPECT_EQ(SynthFrame::nearestTableIndex(&owner, 100000), 2);
  // Channel 0 has no window sizes, so the search for the minimum runs on an empty expression and
  // throws.
  Synth other(&globals, 0);
  try {
    SynthFrame::nearestTableIndex(&other, 512);
    FAIL();
  } catch (lorvek::error const& e) {
    EXPECT_STREQ(e.what(), "lorvek error: min/max_elem called for empty expression \n");
  }
}

TEST_F(SynthFrameTest, AssignmentFromAGrainKeepsItHalfAdded) {
  SynthFrame src(&owner, 2000, 1900, 2048, 48000.0), dst(&owner, 512, 512, 2048, 48000.0);
  src.mAddedCount = 700;
  src.mAddsToOutput = false;
  src.mNoWinSum = true;
  src.mStartPos = 99;
  src.mVuf = 1000.0;
  dst.assignTo(src);
  EXPECT_EQ(dst.mWinSize, 2000);
  EXPECT_EQ(dst.fhead.mWinLength, 1900);
  EXPECT_EQ(dst.mWinIndex, 2);
  EXPECT_EQ(dst.mAddedCount, 700);
  EXPECT_FALSE(dst.mAddsToOutput);
  EXPECT_TRUE(dst.mNoWinSum);
  // The start position and mVuf are not taken from the source: dst keeps its initial values, not
  // 99 and 1000.
  EXPECT_EQ(dst.mStartPos, 0);
  EXPECT_EQ(dst.mVuf, -1.0);
}

TEST_F(SynthFrameTest, AssignmentFromAnAnalysisFrameTakesItsWindowSize) {
  AnaFrame ana(2050, 0x400, false);
  ana.fhead.mWindowSize = 1100;
  ana.fhead.mWinLength = 1050;
  SynthFrame dst(&owner, 512, 512, 2048, 48000.0);
  // Set away from the initial values, so that the reset by the assignment can be seen. An analysis
  // frame has no adding progress to hand over, unlike a grain.
  dst.mAddedCount = 30;
  dst.mAddsToOutput = false;
  dst.assignTo(ana);
  EXPECT_EQ(dst.mWinSize, 1100);
  EXPECT_EQ(dst.fhead.mWinLength, 1050);
  EXPECT_EQ(dst.mWinIndex, 1);
  EXPECT_EQ(dst.mAddedCount, 0);
  EXPECT_TRUE(dst.mAddsToOutput);
  EXPECT_EQ(dst.mFrameTag, 4);
  // The code comes from the source (a new grain has 0), while the frame tag above remains that of
  // a grain.
  EXPECT_EQ(dst.mCode, 0x400);
}

TEST_F(SynthFrameTest, AssignmentFromAFrameWithoutExtendedHeaderFailsAndChangesNothing) {
  DataFrame plain(2050, 0x1000, false);
  plain.mBD[0] = 5.0f;
  SynthFrame dst(&owner, 512, 512, 2048, 48000.0);
  try {
    dst.assignTo(plain);
    FAIL();
  } catch (QLNError const& e) {
    EXPECT_STREQ(e.what(), "SynthFrame::assignTocannot retrieve extended header info\n");
  }
  // The header check has to come before any copying: the source's 5.0 must not arrive, and the
  // window size stays as it was.
  EXPECT_EQ(dst.mBD[0], 0.0f);
  EXPECT_EQ(dst.mWinSize, 512);
}

TEST_F(SynthFrameTest, CloneEqualsItsSource) {
  SynthFrame src(&owner, 2000, 1900, 2048, 48000.0);
  src.mBD[7] = 3.0f;
  src.mAddedCount = 12;
  src.mStartPos = 5000;
  src.mVuf = 2500.0;
  src.mIcpsData.resize(4, 1);
  // The clone belongs to the caller, which deletes it at the end. The tag check guards the
  // downcast that follows.
  DataFrame* c = src.clone();
  ASSERT_EQ(c->mFrameTag, 4);
  SynthFrame* s = static_cast<SynthFrame*>(c);
  EXPECT_EQ(s->fhead.mHasExt, src.fhead.mHasExt);
  EXPECT_EQ(s->mOwner, &owner);
  EXPECT_EQ(s->mWinIndex, src.mWinIndex);
  EXPECT_EQ(s->mWinSize, 2000);
  EXPECT_EQ(s->mAddedCount, 12);
  EXPECT_EQ(s->mBD[7], 3.0f);
  EXPECT_EQ(s->mModuleType, 1024);
  // The clone carries the adding progress but not the start position, mVuf or mIcpsData; those
  // were set on the source to show that they start afresh.
  EXPECT_EQ(s->mStartPos, 0);
  EXPECT_EQ(s->mVuf, -1.0);
  EXPECT_TRUE(s->mIcpsData.empty());
  EXPECT_TRUE(s->mSrcBinOffsets.empty());
  delete c;
}
