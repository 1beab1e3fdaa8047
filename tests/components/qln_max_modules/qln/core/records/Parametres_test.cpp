// The general parameters record: every default of a fresh record.

#include "qln/core/Parametres.h"

#include <gtest/gtest.h>

#include "RecordDefaults.h"

using namespace QLN_NAMESPACE;

TEST(Parametres, FreshRecordHoldsEveryDefault) {
  Parametres const r;
  // Fractions such as 0.3 and 0.999 have no exact binary form. They compare equal because the
  // expected decimal is rounded to the member's type first, so write the plain decimal here and
  // not its rounded value.
  expectDefaults(
      {
          QLN_NUM(r, mMixCoefX1, 1.0), QLN_NUM(r, mMixCoefX2, 0), QLN_NUM(r, mMixCoefY1, 1.0),
          QLN_NUM(r, mMixCoefY2, 0), QLN_NUM(r, mMixCoefQ, 0), QLN_NUM(r, mReservedWord, 0),
          QLN_NUM(r, mGainValue, 1.0), QLN_NUM(r, mRndStVal, 0.3), QLN_NUM(r, mRndFf, 22000.0),
          QLN_NUM(r, mRndSin, 0), QLN_NUM(r, mRndVoi, 0), QLN_NUM(r, mRndCalcPoly, false), QLN_NUM(r, mGainMode, 0),
          QLN_NUM(r, mEnvValueA, 6.0), QLN_NUM(r, mEnvValueB, 1.0), QLN_NUM(r, mDilate, false),
          QLN_NUM(r, mResampleRate, 0), QLN_NUM(r, mUSwitchCopy, 1), QLN_NUM(r, mShOvMod, 2), QLN_NUM(r, mShape, 0),
          QLN_NUM(r, mShIntTh, 0.9), QLN_NUM(r, mShAmpSumTh, 0.999), QLN_NUM(r, mTranspGiven, false),
          QLN_NUM(r, mResS, 70.0), QLN_NUM(r, mResM, 0), QLN_NUM(r, mNumThreadLimit, 1), QLN_NUM(r, mReservedInt, 0),
          QLN_NUM(r, mIcpsArg, 0), QLN_NUM(r, mRndVufKe, true), QLN_NUM(r, mRndVufKeSet, false),
          QLN_NUM(r, mRndForce, false), QLN_NUM(r, mForceOrigPhases, false), QLN_NUM(r, mMixerType, 768),
          QLN_NUM(r, mPsCross, 0.3), QLN_NUM(r, mRamp, false), QLN_NUM(r, mSynSub, 0),
      },
      {
          QLN_TXT(r, mOutputName, "stdout"), QLN_TXT(r, mMixerArg, ""), QLN_TXT(r, mMixerName, "cross"),
          QLN_TXT(r, mMixerFile, ""), QLN_TXT(r, mMixFileX2, ""), QLN_TXT(r, mMixFileY1, ""),
          QLN_TXT(r, mMixFileY2, ""), QLN_TXT(r, mMixFileQ, ""), QLN_TXT(r, mGainArg, ""),
          QLN_TXT(r, mGainName, "gainfollow"), QLN_TXT(r, mShRand, ""), QLN_TXT(r, mCrossExp, ""),
      });
  // The loop goes over addresses, so the two nested records are checked in place and against the
  // same five defaults.
  for (ModulationParams const* m : {&r.mModulation1, &r.mModulation2}) {
    // The parentheses around *m are needed: the macro pastes its argument in front of ".member",
    // and *m.mFreqLow would apply the dot to the pointer. The text table is left out and defaults
    // to empty.
    expectDefaults({QLN_NUM((*m), mFreqLow, 0), QLN_NUM((*m), mFreqHigh, 0), QLN_NUM((*m), mAmpLow, 0),
                    QLN_NUM((*m), mAmpHigh, 0), QLN_NUM((*m), mRangeExtra, 0.2)});
  }
  EXPECT_TRUE(r.mIcpsChannels.empty());
  EXPECT_TRUE(r.mSynVectorA.empty());
  EXPECT_TRUE(r.mSynVectorB.empty());
  EXPECT_TRUE(r.mSynVectorC.empty());
}

// Sharing is looked for in two directions: between two records, and between vectors of the same
// record.
TEST(Parametres, VectorsHaveStorageOfTheirOwn) {
  Parametres a;
  // Being const, this record could change only through storage it had in common with the other
  // one.
  Parametres const b;
  a.mIcpsChannels.push_back(1);
  a.mSynVectorA.push_back(1.0f);
  EXPECT_TRUE(b.mIcpsChannels.empty());
  EXPECT_TRUE(b.mSynVectorA.empty());
  // After the push into mSynVectorA, its neighbour in the same record must still be empty.
  EXPECT_TRUE(a.mSynVectorB.empty());
}
