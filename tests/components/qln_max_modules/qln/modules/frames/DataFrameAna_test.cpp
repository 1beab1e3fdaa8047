// Analysis data frames: reservations per encoding, assignment from frames with and
// without analysis data, and clones.
#include <gtest/gtest.h>

#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FftFrame.h"

using namespace QLN_NAMESPACE;

namespace {
// Puts a value other than the cleared one into each member it touches. mOriCplxRefPos gets -1
// because its cleared value is 0, the reverse of mWinEnergyNorm and mExSourceFilGain. The lengths
// are small and unrelated to the frame size, so a copied length cannot be mistaken for one derived
// from the frame.
void fillAnalysis(DataFrameAna& f) {
  f.mWinEnergyNorm = 0.5f;
  f.mOriCplxRefPos = -1;
  f.mOriCplx.resize(4, cplx<float>(1.0f, 2.0f));
  f.mvOriCplx_Sin.resize(4, cplx<float>(3.0f, 0.0f));
  f.mSinFreq.resize(2, 0.125);
  f.mMaxPos.resize(2, 7);
  f.mPeakBorders.resize(3, 5);
  f.mEnv.mData.resize(5, 0.25f);
  f.mEnv.mCont = 15;
  f.mEnv.mIsLog = true;
  f.mExSourcePha.mData.resize(3, -1.0f);
  f.mExSourceFilGain = 2.0f;
  f.mTransientMask.resize(5, 1);
  f.mEnvWeights[4] = 9.0f;
}

// The state that an assignment from a frame without analysis data must leave: empty vectors, -1
// for the energy norm, the gain and each envelope weight, and 0 for the reference position.
void expectCleared(DataFrameAna const& f) {
  EXPECT_EQ(f.mWinEnergyNorm, -1.0f);
  EXPECT_EQ(f.mOriCplxRefPos, 0);
  EXPECT_TRUE(f.mOriCplx.empty() && f.mvOriCplx_Sin.empty() && f.mSinFreq.empty() && f.mMaxPos.empty() &&
              f.mPeakBorders.empty() && f.mEnv.mData.empty() && f.mExSourcePha.mData.empty() &&
              f.mTransientMask.empty());
  EXPECT_EQ(f.mExSourceFilGain, -1.0f);
  for (float w : f.mEnvWeights) EXPECT_EQ(w, -1.0f);
}
}  // namespace

TEST(DataFrameAna, AmplitudeFrequencyFrameReservesEveryAnalysisVector) {
  // 1026 floats are 513 amplitude and phase pairs. The limits below are minimum capacities, so a
  // larger reservation passes too.
  DataFrameAna f(1026, 0x400);
  EXPECT_EQ(f.mFrameTag, 1);
  EXPECT_TRUE(f.fhead.mHasExt);
  EXPECT_GE(f.mEnv.mData.capacity(), 1026);
  EXPECT_GE(f.mEnvPha.mData.capacity(), 514);
  EXPECT_GE(f.mExSourceFilAmp.mData.capacity(), 514);
  EXPECT_GE(f.mExSourcePha.mData.capacity(), 514);
  EXPECT_GE(f.mTransientMask.capacity(), 514);
  EXPECT_GE(f.mOriCplx.capacity(), 513);
  EXPECT_GE(f.mvOriCplx_Sin.capacity(), 513);
  EXPECT_GE(f.mvOriCplx_Res.capacity(), 513);
  EXPECT_GE(f.mSinFreq.capacity(), 256);
  EXPECT_GE(f.mSinSlope.capacity(), 256);
  EXPECT_GE(f.mMaxPos.capacity(), 259);
  EXPECT_GE(f.mMinPos.capacity(), 260);
  EXPECT_GE(f.mPeakBorders.capacity(), 260);
  // Reserving must not look like data: the sizes stay 0, and data() is null although capacity is
  // there. Code has to resize a vector before it uses the pointer.
  EXPECT_EQ(f.mEnv.mData.size(), 0);
  EXPECT_EQ(f.mOriCplx.size(), 0);
  EXPECT_EQ(f.mMaxPos.size(), 0);
  EXPECT_EQ(f.mOriCplx.data(), nullptr);
}

TEST(DataFrameAna, AmplitudePhaseFrameReservesOnlyThePeakLists) {
  // In this encoding only the three peak lists are reserved; the other vectors checked here have
  // no capacity at all, so their first resize has to allocate.
  DataFrameAna f(1026, 0x200);
  EXPECT_EQ(f.mEnv.mData.capacity(), 0);
  EXPECT_EQ(f.mOriCplx.capacity(), 0);
  EXPECT_EQ(f.mSinFreq.capacity(), 0);
  EXPECT_EQ(f.mTransientMask.capacity(), 0);
  EXPECT_GE(f.mMaxPos.capacity(), 259);
  EXPECT_GE(f.mMinPos.capacity(), 260);
  EXPECT_GE(f.mPeakBorders.capacity(), 260);
}

TEST(DataFrameAna, AssignmentFromFramesWithoutAnalysisDataClearsIt) {
  DataFrame plain(66, 0x400, false);
  plain.fhead.mInTime = 3.0;
  FftFrame fft(66);
  // A plain frame (tag 0) and an FFT frame (tag 2) both lack the analysis members, so both must
  // lead to the cleared state and not to leftovers of fillAnalysis.
  for (DataFrame const* src : {static_cast<DataFrame const*>(&plain), static_cast<DataFrame const*>(&fft)}) {
    SCOPED_TRACE(src->mFrameTag);
    DataFrameAna f(66, 0x400);
    fillAnalysis(f);
    f.assignTo(*src);
    // The tag belongs to the object and stays 1, while mCode describes the content and follows the
    // source.
    EXPECT_EQ(f.mFrameTag, 1);
    EXPECT_EQ(f.fhead.mInTime, src->fhead.mInTime);
    EXPECT_EQ(f.mCode, src->mCode);
    expectCleared(f);
  }
}

TEST(DataFrameAna, AssignmentFromAnalysisFramesCopiesTheData) {
  DataFrameAna plainAna(66, 0x400);
  AnaFrame ana(66, 0x400, false);
  fillAnalysis(plainAna);
  fillAnalysis(ana);
  // An AnaFrame is also a DataFrameAna, so tag 3 must pass on the analysis data just as tag 1
  // does. Recognising tag 1 alone would clear the data of the second source.
  for (DataFrameAna const* src : {static_cast<DataFrameAna const*>(&plainAna), static_cast<DataFrameAna const*>(&ana)}) {
    SCOPED_TRACE(src->mFrameTag);
    DataFrameAna f(66, 0x400);
    f.assignTo(*src);
    EXPECT_EQ(f.mWinEnergyNorm, 0.5f);
    EXPECT_EQ(f.mOriCplxRefPos, -1);
    ASSERT_EQ(f.mOriCplx.size(), 4);
    EXPECT_EQ(f.mOriCplx[3], cplx<float>(1.0f, 2.0f));
    EXPECT_EQ(f.mSinFreq[1], 0.125);
    EXPECT_EQ(f.mPeakBorders.size(), 3);
    EXPECT_EQ(f.mEnv.mData.size(), 5);
    EXPECT_EQ(f.mEnv.mCont, 15);
    EXPECT_TRUE(f.mEnv.mIsLog);
    EXPECT_EQ(f.mExSourcePha.mData[2], -1.0f);
    EXPECT_EQ(f.mExSourceFilGain, 2.0f);
    EXPECT_EQ(f.mEnvWeights[4], 9.0f);
    // Equal values are not enough, as vectors can share one block; a later write to the source
    // would then show in the target.
    EXPECT_FALSE(f.mOriCplx.shares_storage_with(src->mOriCplx));
  }
}

TEST(DataFrameAna, CloneIsASeparateFrameWithEqualContent) {
  DataFrameAna f(66, 0x400);
  fillAnalysis(f);
  f.mBD[5] = 2.5f;
  DataFrame* c = f.clone();
  ASSERT_EQ(c->mFrameTag, 1);
  DataFrameAna* ca = static_cast<DataFrameAna*>(c);
  EXPECT_EQ(ca->mBD[5], 2.5f);
  EXPECT_EQ(ca->mEnv.mData[4], 0.25f);
  // The original is changed after cloning. The clone has to keep 0.25 and 7, which it would not do
  // if its vectors shared the original's blocks.
  f.mEnv.mData[4] = 0.0f;
  f.mMaxPos[0] = 0;
  EXPECT_EQ(ca->mEnv.mData[4], 0.25f);
  EXPECT_EQ(ca->mMaxPos[0], 7);
  delete c;
}
