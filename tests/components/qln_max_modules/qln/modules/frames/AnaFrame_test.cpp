// Analysis frames: construction, clearing, assignment of transient state and work
// spectra, and clones.
#include <gtest/gtest.h>

#include "qln/modules/frames/AnaFrame.h"

using namespace QLN_NAMESPACE;

namespace {
// 2^62, which a double holds exactly. A region that starts at 2^62 and ends at -2^62 starts after
// it ends, so it holds no time at all; the tests below read that pair as "no transient region".
double const k2p62 = 4611686018427387904.0;

// Gives each member set here a value that differs from its cleared one, so that a test can tell
// clearing, copying and leaving alone apart. The members do not share one fate: mRawVuf survives
// an assignment, mTpMask survives clearAnaFrame, and a clone leaves out mRawVuf, the two measures,
// mTpMask and mEnvAmp. mRestart is not set here, so tests built on this helper say nothing about
// it.
void fillTransientState(AnaFrame& f) {
  f.mTransPos = 1.25;
  f.mTransStart = 1.0;
  f.mTransEnd = 1.5;
  f.mTransMeasure1 = 3.0f;
  f.mTransMeasure2 = 4.0f;
  f.mAttack = f.mTransFlag2 = f.mNormalise = true;
  f.mTdBands.resize(3, 1);
  f.mTransMask.resize(5, 1);
  // The orientation flag is set apart from the values, because clearing the mask must zero the
  // values yet keep the flag, and a clone must carry it.
  f.mTransMask.set_column(true);
  f.mTdAmp.resize(4, 0.5f);
  f.mTdFre.resize(4, 100.0f);
  f.mTdBinMask.resize(4, 1);
  f.mRawVuf = 2000.0f;
  f.mTpMask.resize(4, 1);
  f.mEnvAmp.resize(4, 1.0f);
}
}  // namespace

TEST(AnaFrame, NewFrameHasAnEmptyTransientRegion) {
  AnaFrame f(66, 0x400, true);
  // The tag names the concrete frame type: 0 for DataFrame, 1 for DataFrameAna, 2 for FftFrame and
  // 3 here. The clone tests check it before they cast a DataFrame pointer down, so a wrong tag
  // would make such a cast undefined.
  EXPECT_EQ(f.mFrameTag, 3);
  EXPECT_EQ(f.mTransStart, k2p62);
  EXPECT_EQ(f.mTransEnd, -k2p62);
  EXPECT_EQ(f.mTransPos, 0.0);
  EXPECT_TRUE(f.mTdAmp.empty() && f.mReassA.empty() && f.mEnvSpec.empty() && f.mTransMask.empty());
  EXPECT_FALSE(f.mReassReady || f.mEnvSpecReady || f.mAttack || f.mRestart);
  EXPECT_EQ(AnaFrame().mFrameTag, 3);
}

// A DataFrameAna has none of the members that AnaFrame adds. The assignment therefore copies the
// common part, seen in the two peak positions, and must reset the added part, or the target would
// show the transient of its previous content beside new data.
TEST(AnaFrame, AssignmentFromAPlainAnalysisFrameLeavesTheAddedMembersCleared) {
  DataFrameAna src(66, 0x400);
  src.mMaxPos.resize(2, 3);
  AnaFrame f(66, 0x400, false);
  fillTransientState(f);
  f.assignTo(src);
  EXPECT_EQ(f.mMaxPos.size(), 2);
  EXPECT_EQ(f.mTransStart, k2p62);
  EXPECT_EQ(f.mTransEnd, -k2p62);
  EXPECT_EQ(f.mTransPos, 0.0);
  EXPECT_EQ(f.mTransMeasure1, 0.0f);
  EXPECT_FALSE(f.mAttack || f.mTransFlag2 || f.mNormalise);
  // The mask and the mTd vectors are reset differently: the mask keeps its 5 elements and gets
  // zeros, while mTdAmp, mTdFre and mTdBinMask lose their elements.
  EXPECT_EQ(f.mTransMask.size(), 5);  // cleared, not emptied
  EXPECT_EQ(f.mTransMask[0], 0);
  EXPECT_TRUE(f.mTdAmp.empty() && f.mTdFre.empty() && f.mTdBinMask.empty());
  EXPECT_EQ(f.mRawVuf, 2000.0f);  // not part of the per-frame state
}

TEST(AnaFrame, WorkSpectraFollowTheSource) {
  AnaFrame src(66, 0x400, false);
  // A block of 66 floats has (66 - 1) / 2 + 1 = 33 bins, so the work spectra get one value per
  // bin.
  src.mReassA.resize(33, 1.5f);
  src.mReassB.resize(33, 2.5f);
  src.mReassReady = true;
  src.mEnvSpec.resize(33, 0.5f);
  src.mEnvSpecReady = true;
  AnaFrame f(66, 0x400, false);
  f.assignTo(src);
  EXPECT_TRUE(f.mReassReady && f.mEnvSpecReady);
  ASSERT_EQ(f.mReassB.size(), 33);
  EXPECT_EQ(f.mReassA[32], 1.5f);
  EXPECT_EQ(f.mReassB[0], 2.5f);
  EXPECT_EQ(f.mEnvSpec[10], 0.5f);
  // Copy construction of a LorvekVector shares the block, so equal values alone would not prove
  // that the frames are independent. Assignment between frames has to copy the values into storage
  // of the target's own.
  EXPECT_FALSE(f.mReassA.shares_storage_with(src.mReassA));

  // The target now holds spectra from the first assignment. A source without any must remove them
  // and lower both ready flags, otherwise a reader would take the old spectra for those of the new
  // frame.
  AnaFrame none(66, 0x400, false);
  f.assignTo(none);
  EXPECT_FALSE(f.mReassReady);
  EXPECT_FALSE(f.mEnvSpecReady);
  EXPECT_TRUE(f.mReassA.empty() && f.mReassB.empty() && f.mEnvSpec.empty());
}

TEST(AnaFrame, ClearAnaFrameKeepsTheWorkSpectra) {
  AnaFrame f(66, 0x400, false);
  fillTransientState(f);
  f.mReassA.resize(33, 1.0f);
  f.mReassReady = true;
  // Clears the transient state only. The reassignment spectrum and its ready flag must stay
  // together: losing one without the other would either hide valid data or announce data that is
  // gone.
  f.clearAnaFrame();
  EXPECT_EQ(f.mTransMask.size(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.mTransMask[i], 0);
  EXPECT_TRUE(f.mTransMask.is_column());
  EXPECT_EQ(f.mTdBands[2], 0);
  EXPECT_EQ(f.mReassA[5], 1.0f);
  EXPECT_TRUE(f.mReassReady);
  EXPECT_TRUE(f.mTdAmp.empty());
  // mTpMask keeps its length here, unlike mTdAmp, which has just been checked to be empty.
  EXPECT_EQ(f.mTpMask.size(), 4);
}

TEST(AnaFrame, ClearDataResetsTheWholeFrame) {
  AnaFrame f(66, 0x400, false);
  fillTransientState(f);
  f.mBD[3] = 1.0f;
  f.mFre[3] = 1.0f;
  f.mBinMask.resize(33, 1);
  f.mMaxPos.resize(3, 1);
  // Both flags start opposite to their cleared values, so the checks cannot pass on defaults.
  f.mIsZero = false;
  f.mHasZeroBins = true;
  f.clearData();
  EXPECT_TRUE(f.mIsZero);
  EXPECT_FALSE(f.mHasZeroBins);
  // The block and the frequencies keep their lengths and are zeroed, so the views stay usable; the
  // bin mask and the peak list are emptied instead. The transient region goes back to its empty
  // form as well.
  EXPECT_EQ(f.size(), 66);
  EXPECT_EQ(f.mBD[3], 0.0f);
  EXPECT_EQ(f.mFre.size(), 33);
  EXPECT_EQ(f.mFre[3], 0.0f);
  EXPECT_TRUE(f.mBinMask.empty());
  EXPECT_TRUE(f.mMaxPos.empty());
  EXPECT_EQ(f.mTransStart, k2p62);
}

TEST(AnaFrame, CloneCarriesTheTransientStateButNotTheRawEstimates) {
  AnaFrame f(66, 0x400, false);
  fillTransientState(f);
  f.mReassA.resize(33, 1.0f);
  f.mReassReady = true;
  DataFrame* c = f.clone();
  // A fatal check, because the cast in the next line is defined only if the clone really is an
  // AnaFrame.
  ASSERT_EQ(c->mFrameTag, 3);
  AnaFrame* a = static_cast<AnaFrame*>(c);
  EXPECT_EQ(a->mTransPos, 1.25);
  EXPECT_EQ(a->mTransStart, 1.0);
  EXPECT_EQ(a->mTransEnd, 1.5);
  EXPECT_TRUE(a->mAttack && a->mTransFlag2 && a->mNormalise);
  EXPECT_TRUE(a->mTransMask.is_column());
  EXPECT_EQ(a->mTdFre[3], 100.0f);
  EXPECT_TRUE(a->mReassReady);
  EXPECT_EQ(a->mReassA.size(), 33);
  // These members stay at their defaults in the clone although the original has 2000, 3 and 4 in
  // them. Code that needs them after cloning has to compute or copy them itself.
  EXPECT_EQ(a->mRawVuf, 0.0f);
  EXPECT_EQ(a->mTransMeasure1, 0.0f);
  EXPECT_EQ(a->mTransMeasure2, 0.0f);
  EXPECT_TRUE(a->mTpMask.empty() && a->mEnvAmp.empty());
  // The caller owns the clone and deletes it through the base pointer.
  delete c;
}

TEST(AnaFrame, RepeatedHandOverReusesTheTargetsStorage) {
  // The analysis hands a frame to the shell's output at every step: once the sizes are
  // reached, the assignment must only copy values.
  AnaFrame src(66, 0x400, false);
  fillTransientState(src);
  src.mOriCplx.resize(32, cplx<float>(1.0f, 2.0f));
  src.mEnv.mData.resize(33, 0.5f);
  src.mReassReady = src.mEnvSpecReady = true;
  src.mReassA.resize(33, 1.0f);
  src.mEnvSpec.resize(33, 2.0f);
  src.fhead.mDilation.resize(1, 1.5);
  src.fhead.mBinOffsets.resize(33, 1);
  AnaFrame dst(66, 0x400, false);
  // The first hand-over may allocate, as it brings the vectors to their sizes. The addresses are
  // therefore recorded after it, not before.
  dst.assignTo(src);
  void const* const before[] = {dst.mBD.data(),       dst.mFre.data(),    dst.mOriCplx.data(),
                                dst.mEnv.mData.data(), dst.mReassA.data(), dst.mEnvSpec.data(),
                                dst.mTdAmp.data(),     dst.fhead.mDilation.data(), dst.fhead.mBinOffsets.data()};
  // Values change but no length does. The new values prove that the second hand-over really
  // copied, so the equal addresses cannot come from skipped work.
  src.mBD[3] = 9.0f;
  src.mOriCplx[4] = cplx<float>(-1.0f, 0.0f);
  src.mEnvSpec[5] = 7.0f;
  src.fhead.mDilation[0] = 0.5;
  dst.assignTo(src);
  void const* const after[] = {dst.mBD.data(),       dst.mFre.data(),    dst.mOriCplx.data(),
                               dst.mEnv.mData.data(), dst.mReassA.data(), dst.mEnvSpec.data(),
                               dst.mTdAmp.data(),     dst.fhead.mDilation.data(), dst.fhead.mBinOffsets.data()};
  // Both lists name the nine blocks in the same order, so a failing index points to the vector
  // that was reallocated.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(after[i], before[i]) << i;
  EXPECT_EQ(dst.mBD[3], 9.0f);
  EXPECT_EQ(dst.mOriCplx[4], cplx<float>(-1.0f, 0.0f));
  EXPECT_EQ(dst.mEnvSpec[5], 7.0f);
  EXPECT_EQ(dst.fhead.mDilation[0], 0.5);
}

namespace {
// A frame of the analysis's output form holding values that tell every bin apart.
void fillAnalysedFrame(AnaFrame& f, float from) {
  fillTransientState(f);
  // With 66 floats the source runs from 1000 to 1065 and the target from -50 to 15. The ranges do
  // not meet, so a single value tells which frame it came from.
  for (int i = 0; i < f.size(); ++i) f.mBD[i] = from + static_cast<float>(i);
  f.mBD.set_column(true);
  f.fhead.mPeakCplx.resize(33);
  for (int i = 0; i < 33; ++i) f.fhead.mPeakCplx[i] = cplx<float>(from, static_cast<float>(i));
  f.fhead.mDilation.resize(2, from);
  f.fhead.mF0 = from;
  f.mOriCplx.resize(32, cplx<float>(from, 1.0f));
  f.mMaxPos.resize(3, 7);
  f.mIsZero = false;
}
}  // namespace

TEST(AnaFrame, TakeOverEndsAsAssignmentAndLeavesTheSourceAFrameOfItsOwn) {
  struct Case {
    char const* what;
    bool shareSource, shareTarget, targetSmaller;
  };
  Case const cases[] = {
      {"both blocks private: exchanged", false, false, false},
      {"the source's block is viewed elsewhere: copied", true, false, false},
      {"the target's block is viewed elsewhere: copied", false, true, false},
      {"the target held a shorter frame", false, false, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // takeOver may change its source, so the expected result comes from a second, equally filled
    // frame passed through assignTo. That makes plain assignment the measure for everything the
    // target must hold.
    AnaFrame reference(66, 0x400, true);
    fillAnalysedFrame(reference, 1000.0f);
    AnaFrame src(66, 0x400, true);
    fillAnalysedFrame(src, 1000.0f);
    AnaFrame expected(66, 0x400, true);
    expected.assignTo(reference);

    int const before = c.targetSmaller ? 34 : 66;
    AnaFrame dst(before, 0x400, true);
    fillAnalysedFrame(dst, -50.0f);
    LorvekVector<float> sourceView(src.mBD);  // copies share the block
    LorvekVector<float> targetView(dst.mBD);
    // Dropping the extra vector's hold makes the block private to its frame again. A vector that
    // keeps its hold forces the copying path.
    if (!c.shareSource) sourceView.reinit();
    if (!c.shareTarget) targetView.reinit();
    float const* const srcBlock = src.mBD.data();
    float const* const dstBlock = dst.mBD.data();
    // Only sharing decides. The shorter target of the last case is still exchanged, since each
    // frame takes the other's block together with its length.
    bool const exchanged = !c.shareSource && !c.shareTarget;

    dst.takeOver(src);

    ASSERT_EQ(dst.size(), expected.size());
    for (int i = 0; i < dst.size(); ++i) ASSERT_EQ(dst.mBD[i], expected.mBD[i]) << i;
    EXPECT_EQ(dst.mBD.is_column(), expected.mBD.is_column());
    // The views must be bound again after an exchange: amplitudes begin at element 0 of the block
    // and phases at element 1. A view left on the former block would read the other frame's data.
    EXPECT_EQ(dst.mAmp.data(), dst.mBD.data());
    EXPECT_EQ(dst.mAmp.size(), expected.mAmp.size());
    EXPECT_EQ(dst.mPha[32], expected.mPha[32]);
    EXPECT_EQ(dst.mCplx.size(), expected.mCplx.size());
    ASSERT_EQ(dst.fhead.mPeakCplx.size(), 33);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(dst.fhead.mPeakCplx[i], expected.fhead.mPeakCplx[i]) << i;
    EXPECT_EQ(dst.fhead.mDilation[1], 1000.0);
    EXPECT_EQ(dst.fhead.mF0, 1000.0);
    EXPECT_EQ(dst.mOriCplx[31], cplx<float>(1000.0f, 1.0f));
    EXPECT_EQ(dst.mTransStart, 1.0);
    EXPECT_TRUE(dst.mAttack);

    // Nothing allocated: the blocks changed hands or stayed where they were.
    EXPECT_EQ(dst.mBD.data(), exchanged ? srcBlock : dstBlock);
    // After an exchange the source holds the target's former block; after a copy it still has its
    // own.
    EXPECT_EQ(src.mBD.data(), exchanged ? dstBlock : srcBlock);
    // The source stays a frame of its own, its views on its own block, whatever it holds now.
    EXPECT_EQ(src.size(), exchanged ? before : 66);
    EXPECT_EQ(src.mAmp.data(), src.mBD.data());
    // In the exchanged case with the shorter target the source ends with 34 floats, so (34 - 1) /
    // 2 + 1 = 17 amplitudes; with 66 floats there are 33.
    EXPECT_EQ(src.mAmp.size(), (src.size() - 1) / 2 + 1);
    EXPECT_EQ(src.mPha.data(), src.mBD.data() + 1);
    EXPECT_EQ(static_cast<void const*>(src.mCplx.data()), static_cast<void const*>(src.mBD.data()));
    EXPECT_FALSE(dst.mBD.shares_storage_with(src.mBD));
    EXPECT_FALSE(dst.fhead.mPeakCplx.shares_storage_with(src.fhead.mPeakCplx));
    // Shared blocks are copied, never exchanged: a vector sharing the source's block still sees the
    // values it saw, one sharing the target's block sees the values copied into it.
    if (c.shareSource) {
      // The last source value, 1000 + 65, is still there for the viewer.
      EXPECT_EQ(sourceView[65], 1065.0f);
    }
    if (c.shareTarget) {
      // The viewer held -50 here before. It sees 1000 because the copy writes into the shared
      // block without detaching it first.
      EXPECT_EQ(targetView[0], 1000.0f);
    }
  }
}
