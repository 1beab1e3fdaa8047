// Frame headers: initial values, deep copies of every length, clearing, reservation (also like
// another header's, after which copies allocate nothing), the failed-access error, and the mean dilation of a frame's time warp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../../test_support/CountingAllocator.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/FrameHeader.h"

using namespace QLN_NAMESPACE;

namespace {
template <class V>
void setValues(V& v, int n, double start) {
  v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<typename V::value_type>(start + i);
}
}  // namespace

TEST(FrameHeader, FreshHeaderHoldsTheInitialValues) {
  FrameHeader h(true);
  EXPECT_TRUE(h.mHasExt);
  EXPECT_EQ(h.mSampleRate, 0.0);
  EXPECT_EQ(h.mEnvTransFactor, 1.0);
  EXPECT_EQ(h.mWinLength, 0);
  EXPECT_EQ(h.mF0, -1.0);
  EXPECT_EQ(h.mEnvF0, -1.0);
  EXPECT_EQ(h.mVUF, -4.0);
  EXPECT_EQ(h.mGCI, -1.0);
  EXPECT_EQ(h.mSinFreqLimit, -1.0);
  EXPECT_EQ(h.mWinNormFact, 1.0f);
  EXPECT_EQ(h.mLastSinBin, -1);
  EXPECT_EQ(h.mPhaseReMapMode, 0);
  EXPECT_EQ(h.mTransDetState, 0);
  EXPECT_FALSE(h.mEndOfInput || h.mSegFlag || h.mSmallBackStep || h.mReassignedFreqs || h.mShapeMaster);
  EXPECT_TRUE(h.mDilation.empty() && h.origTimes.empty() && h.mUserData.empty() && h.mBinOffsets.empty() &&
              h.mSpecInfo.empty() && h.mPeakCplx.empty() && h.mExtDoubleData.empty());
  EXPECT_EQ(h.mRtParamVectors.size(), 0);
  // The constructor argument ends up in mHasExt, so both values are checked.
  EXPECT_FALSE(FrameHeader(false).mHasExt);
}

// Longer, shorter and equal source vectors all end with equal content and orientation, and
// the copy shares nothing with its source.
TEST(FrameHeader, AssignmentCopiesEveryLengthDeeply) {
  // The target vectors grow from 0, keep their length at 3 and shrink from 8. Their old values
  // start at 9, so an element that was not overwritten shows up in the comparisons.
  for (int targetLength : {0, 3, 8}) {
    SCOPED_TRACE(targetLength);
    FrameHeader src(true), dst(true);
    setValues(src.mTransposition, 3, 1.0);
    src.mTransposition.set_column(true);
    setValues(src.origTimes, 3, 0.5);
    setValues(src.mvNumOriToVSegFactors, 3, 2);
    setValues(src.mBinOffsets, 3, -1);
    setValues(src.mSavedPha, 3, 0.25);
    src.mPeakCplx.resize(3, cplx<float>(1.0f, -2.0f));
    src.mSampleRate = 44100.0;
    src.mF0 = 220.0;
    src.mPhaseReMapMode = -1;
    // The first argument is the last index, not a count: init(1, 4) creates vectors 0 and 1, hence
    // the size of 2 expected below.
    src.mRtParamVectors.init(1, 4);
    src.mRtParamVectors[1][2] = 7.5f;
    setValues(dst.mTransposition, targetLength, 9.0);
    setValues(dst.mBinOffsets, targetLength, 9);
    // The copy comes in two parts, and the checks below need both of them to have run.
    dst.assignBase(src);
    dst.assignExt(src);
    EXPECT_EQ(dst.mSampleRate, 44100.0);
    // The loop below indexes up to 2, so a wrong length has to end the test here.
    ASSERT_EQ(dst.mTransposition.size(), 3);
    EXPECT_TRUE(dst.mTransposition.is_column());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(dst.mTransposition[i], 1.0 + i);
      EXPECT_EQ(dst.origTimes[i], 0.5 + i);
      EXPECT_EQ(dst.mvNumOriToVSegFactors[i], 2 + i);
      EXPECT_EQ(dst.mBinOffsets[i], i - 1);
      EXPECT_EQ(dst.mPeakCplx[i], cplx<float>(1.0f, -2.0f));
    }
    EXPECT_EQ(dst.mF0, 220.0);
    EXPECT_EQ(dst.mPhaseReMapMode, -1);
    ASSERT_EQ(dst.mRtParamVectors.size(), 2);
    EXPECT_EQ(dst.mRtParamVectors[1][2], 7.5f);
    // Changing the source after the copy exposes shared storage: dst would then read -5.0 instead
    // of 1.0.
    src.mTransposition[0] = -5.0;
    src.mRtParamVectors[1][2] = 0.0f;
    EXPECT_EQ(dst.mTransposition[0], 1.0);
    EXPECT_EQ(dst.mRtParamVectors[1][2], 7.5f);
  }
}

TEST(FrameHeader, SelfAssignmentChangesNothing) {
  FrameHeader h(true);
  setValues(h.mDilation, 4, 2.0);
  setValues(h.mSpecInfo, 4, 0.5);
  // Source and target are the same vectors here, so a copy that emptied its target first would
  // lose the elements. The last ones must still be 2.0 + 3 and 0.5 + 3.
  h.assignBase(h);
  h.assignExt(h);
  ASSERT_EQ(h.mDilation.size(), 4);
  EXPECT_EQ(h.mDilation[3], 5.0);
  EXPECT_EQ(h.mSpecInfo[3], 3.5f);
}

TEST(FrameHeader, ClearRestoresTheScalarsButKeepsTheRealTimeVectorsAndStorage) {
  FrameHeader h(true);
  setValues(h.mBinOffsets, 100, 0);
  setValues(h.mSpecInfo, 4, 0);
  // The text flag is state of its own beside the elements, so clear() has to reset it as well as
  // the length.
  h.mSpecInfo.set_text(true);
  h.mF0 = 100.0;
  h.mVUF = 3000.0;
  h.mLastSinBin = 40;
  h.mShapeMaster = true;
  h.mPhaseReMapMode = 1;
  h.mPeakCplxValid = 1;
  h.mRtParamVectors.init(0, 3);
  // Taken before clear(), so that the comparison below shows the room of the 100 elements being
  // kept rather than released.
  int const capacity = h.mBinOffsets.capacity();
  h.clear();
  EXPECT_EQ(h.mBinOffsets.size(), 0);
  EXPECT_EQ(h.mBinOffsets.capacity(), capacity);
  EXPECT_EQ(h.mSpecInfo.size(), 0);
  EXPECT_FALSE(h.mSpecInfo.is_text());
  EXPECT_EQ(h.mF0, -1.0);
  EXPECT_EQ(h.mVUF, -4.0);
  EXPECT_EQ(h.mLastSinBin, -1);
  EXPECT_FALSE(h.mShapeMaster);
  EXPECT_EQ(h.mPhaseReMapMode, 0);
  EXPECT_EQ(h.mPeakCplxValid, 0);
  EXPECT_EQ(h.mRtParamVectors.length(0), 3);
}

TEST(FrameHeader, ReserveGivesRoomWithoutChangingLengths) {
  FrameHeader h(true);
  setValues(h.mSavedFre, 2, 1.0);
  // A request below the current length must not cut the two elements off.
  h.reserve(0);
  EXPECT_EQ(h.mSavedFre.size(), 2);
  h.reserve(257);
  EXPECT_EQ(h.mSavedFre.size(), 2);
  EXPECT_EQ(h.mBinOffsets.size(), 0);
  // An empty vector reports a null data() even with room reserved, so only capacity() tells
  // whether the reservation took place.
  EXPECT_EQ(h.mBinOffsets.data(), nullptr);
  EXPECT_GE(h.mBinOffsets.capacity(), 257);
  EXPECT_GE(h.mSpecInfo.capacity(), 257);
  EXPECT_GE(h.mPeakCplx.capacity(), 257);
  EXPECT_GE(h.mSavedPha.capacity(), 257);
  EXPECT_GE(h.mSavedFre.capacity(), 257);
}

TEST(FrameHeader, ReservedLikeItsSourceCopiesOfEveryLengthWithinItsRoomAllocateNothing) {
  // Each vector of the source gets its own room (7 + its rank) and the copies run through
  // lengths up to that room and back to 0, every vector at a length of its own.
  FrameHeader src(true), dst(true);
  int room = 7;
  // Calls f on each pair of matching source and target vectors, in a fixed order. The lambdas
  // below count along with that order, so a vector's rank (0 to 12) stays the same in every pass.
  // A vector added to the header needs a line here to be covered.
  auto each = [&](auto f) {
    f(src.mDilation, dst.mDilation);
    f(src.mTransposition, dst.mTransposition);
    f(src.origTimes, dst.origTimes);
    f(src.mvOriToVSegFactors, dst.mvOriToVSegFactors);
    f(src.mvNumOriToVSegFactors, dst.mvNumOriToVSegFactors);
    f(src.mRtParamIndex, dst.mRtParamIndex);
    f(src.mUserData, dst.mUserData);
    f(src.mBinOffsets, dst.mBinOffsets);
    f(src.mSpecInfo, dst.mSpecInfo);
    f(src.mPeakCplx, dst.mPeakCplx);
    f(src.mSavedPha, dst.mSavedPha);
    f(src.mSavedFre, dst.mSavedFre);
    f(src.mExtDoubleData, dst.mExtDoubleData);
  };
  // The rooms run from 7 for mDilation to 19 for mExtDoubleData. As they all differ, a reservation
  // that used one vector's room for another would fall short somewhere.
  each([&](auto& s, auto&) { s.reserve(room++); });
  setValues(dst.mTransposition, 2, 4.0);
  dst.reserveLike(src);
  ASSERT_EQ(dst.mTransposition.size(), 2) << "reservation keeps the elements";
  EXPECT_EQ(dst.mTransposition[1], 5.0);

  // Counting starts only after all reservations, so just the resizing of the source and the copies
  // are measured.
  qln_test::AllocationCounter counter;
  for (int round = 0; round < 12; ++round) {
    int rank = 0;
    each([&](auto& s, auto&) {
      // In round 7 every vector fills its room exactly, as (7 + rank) % (8 + rank) = 7 + rank, and
      // in round 8 every one is empty. The last three rounds grow them again from 1 to 3, which
      // shows that the room survives a copy of length 0.
      int const n = (round + rank) % (8 + rank);
      s.resize(n);
      for (int i = 0; i < n; ++i) s[i] = static_cast<typename std::decay_t<decltype(s)>::value_type>(round + i);
      ++rank;
    });
    dst.assignBase(src);
    dst.assignExt(src);
    each([&](auto& s, auto& d) {
      ASSERT_EQ(d.size(), s.size());
      // A failing ASSERT leaves only this lambda, so the remaining vectors and rounds are still
      // compared.
      for (int i = 0; i < s.size(); ++i) ASSERT_EQ(d[i], s[i]);
    });
  }
  EXPECT_EQ(counter.count(), 0);
}

TEST(FrameHeader, ThrowErrorJoinsBothTexts) {
  FrameHeader h(false);
  try {
    h.throwError("PeakProcessor::reconstructAPF", "cannot retrieve extended header info\n");
    FAIL();
  } catch (QLNError const& e) {
    // The two texts are joined with nothing in between, so a caller that wants a separator has to
    // put it into one of them.
    EXPECT_STREQ(e.what(), "PeakProcessor::reconstructAPFcannot retrieve extended header info\n");
    EXPECT_EQ(e.getType(), eQLNError);
    EXPECT_EQ(e.getCode(), -1);
  }
}

TEST(FrameHeader, MeanDilation) {
  FrameHeaderBase h;
  h.origTimes.resize(2);
  h.mTransposition.resize(2);
  h.origTimes[0] = 1.0;
  h.origTimes[1] = 1.01;
  // Two equal factors: their inverse.
  h.mTransposition[0] = h.mTransposition[1] = 2.0;
  EXPECT_DOUBLE_EQ(meanDilation(h, 44100.0), 0.5);
  // Factors 1 and 2 over one segment: 2 / (1 + 2).
  h.mTransposition[1] = 1.0;
  h.mTransposition[0] = 2.0;
  // The duration of the segment cancels out of the mean, so neither the 0.01 s nor the sample rate
  // shows in the result.
  EXPECT_DOUBLE_EQ(meanDilation(h, 44100.0), 2.0 / 3.0);
  h.mEnvTransFactor = 1.5;
  // The envelope factor 1.5 is the inverse of the mean dilation 2/3, so the two cancel to 0 cents.
  // The tolerance takes up the rounding of the logarithm.
  EXPECT_NEAR(envTranspositionCents(h, 44100.0), 0.0, 1e-9);
  // A segment of no duration with unequal factors.
  h.origTimes[1] = 1.0;
  // Weighing by duration would divide zero by zero here; the result has to be the finite 1.0.
  EXPECT_EQ(meanDilation(h, 44100.0), 1.0);
  // Fewer than two boundaries.
  FrameHeaderBase one;
  // Without boundaries the mean is 0.0 and not a neutral 1.0, which matters to a caller that
  // divides by it.
  EXPECT_EQ(meanDilation(one, 44100.0), 0.0);
  one.origTimes.resize(1);
  one.mTransposition.resize(1, 1.25);
  // A single boundary yields its factor as it stands, 1.25, and not the inverse 0.8.
  EXPECT_EQ(meanDilation(one, 44100.0), 1.25);
}

TEST(FrameHeader, MeanDilationReadsOnlyBoundariesThatHaveAFactor) {
  // Three boundaries but two factors: only the first segment counts (factors 1 and 2 over
  // it give 2/3), and nothing is read past the factors (checked under the sanitizers).
  FrameHeaderBase h;
  setValues(h.origTimes, 3, 0.0);
  h.mTransposition.resize(2);
  h.mTransposition[0] = 1.0;
  h.mTransposition[1] = 2.0;
  EXPECT_DOUBLE_EQ(meanDilation(h, 100.0), 2.0 / 3.0);
  // Factors without boundaries: none of them counts.
  FrameHeaderBase noTimes;
  noTimes.mTransposition.resize(2, 2.0);
  // The factors alone would suggest 0.5, the inverse of 2.0, but without a time the result is that
  // of an empty header.
  EXPECT_EQ(meanDilation(noTimes, 100.0), 0.0);
}
