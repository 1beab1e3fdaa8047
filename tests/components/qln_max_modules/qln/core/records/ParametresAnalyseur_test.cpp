// The analysis parameters record: every default of a fresh record, and records that share
// no storage.

#include "qln/core/ParametresAnalyseur.h"

#include <gtest/gtest.h>

#include "RecordDefaults.h"

using namespace QLN_NAMESPACE;

// The table needs a row for every member it is to guard: a member without a row is not compared,
// so a new field or a changed default has to be entered here by hand. The rows are checked with
// EXPECT, so one run reports every default that differs, not just the first.
TEST(ParametresAnalyseur, FreshRecordHoldsEveryDefault) {
  // The record is const, so the test can only read what the default constructor left behind.
  ParametresAnalyseur const r;
  // Each numeric row casts the expected value to the member's own type before both sides become
  // double. In a float member 0.1 is held as about 0.1000000015, and the expected 0.1 is rounded
  // the same way, so exact equality holds. The cast also means that an expected value must fit the
  // member's type: 0.5 written for an integer member would be compared as 0, and any non-zero
  // number for a bool as true.
  expectDefaults(
      {
          QLN_NUM(r, mAnaOn, false), QLN_NUM(r, mMaskBits, 6), QLN_NUM(r, mPicW, 2), QLN_NUM(r, mAnaCode, 256),
          QLN_NUM(r, mFftSize, 0), QLN_NUM(r, mFftOversamp, 0), QLN_NUM(r, mTrueLpc, 0), QLN_NUM(r, mDapParam, 1.0),
          QLN_NUM(r, mFreezeArg, 30), QLN_NUM(r, mTdMinOff, 0), QLN_NUM(r, mTdForceRelax, false),
          QLN_NUM(r, mTdEvStre, 1), QLN_NUM(r, mTdKsc, false), QLN_NUM(r, mTrFilt, 0), QLN_NUM(r, mTrVure, 1.0),
          QLN_NUM(r, mTrVure2, 0), QLN_NUM(r, mTransMode, 0), QLN_NUM(r, mSynTr, false),
          QLN_NUM(r, mNOutSwitchA, false), QLN_NUM(r, mNOutSwitchB, false), QLN_NUM(r, mTransDetForOutput, false),
          QLN_NUM(r, mPhaseModeOn, false), QLN_NUM(r, mPhaseMode2, false), QLN_NUM(r, mReservedSwitch, false),
          QLN_NUM(r, mTdMaxKeep, -1.0), QLN_NUM(r, mTdBeatPos0, 1.0), QLN_NUM(r, mTdBeatPos1, 0.1),
          QLN_NUM(r, mTdBeatPos2, 0.015), QLN_NUM(r, mEnvPl, false), QLN_NUM(r, mTdEvExp, 2.0),
          QLN_NUM(r, mTdG, -1.0), QLN_NUM(r, mTdHarmCriterion, 1), QLN_NUM(r, mTdHarmThresh, -1.0),
          QLN_NUM(r, mTdHarmCoverage, 0.9), QLN_NUM(r, mTdNumEnt, 10.0), QLN_NUM(r, mTdThresh, 1.4),
          QLN_NUM(r, mTdInt, 5), QLN_NUM(r, mTdDurFac, 1.0), QLN_NUM(r, mTdAct, 2.0), QLN_NUM(r, mTdHoff, 0.5),
          QLN_NUM(r, mTdHis, -1.0), QLN_NUM(r, mPsFac, 0.5), QLN_NUM(r, mPdMinMax, 1.0),
          QLN_NUM(r, mTdBandLow, 0), QLN_NUM(r, mTdBandHigh, -1.0), QLN_NUM(r, mTdHarmBd, 0),
          QLN_NUM(r, mTdHarmBwFac, 1.5), QLN_NUM(r, mTdHarmIntegration, 0), QLN_NUM(r, mVuRes, false),
          QLN_NUM(r, mVuPeakSt, 200), QLN_NUM(r, mVuPeakSt2, 5.0), QLN_NUM(r, mVuPeakStPow, 2),
          QLN_NUM(r, mVuDem, 0), QLN_NUM(r, mTdDeclick, -1.0), QLN_NUM(r, mPeakThreshFactor, 1.0),
          QLN_NUM(r, mFormantCount, 5.0), QLN_NUM(r, mReservedF0, 0), QLN_NUM(r, mReservedW0, 0),
          QLN_NUM(r, mReservedW1, 0), QLN_NUM(r, mReservedF1, 0), QLN_NUM(r, mReservedF2, 0),
          QLN_NUM(r, mOutIsData, false), QLN_NUM(r, mEnvOrder, 30), QLN_NUM(r, mEnvOrderF0, -1.0),
          QLN_NUM(r, mEnvOrderPlus, false), QLN_NUM(r, mNs, false), QLN_NUM(r, mTdNoSync, false),
          QLN_NUM(r, mTrueEnv, false), QLN_NUM(r, mEnvP, false), QLN_NUM(r, mEnvOrderArg, 2.0),
          QLN_NUM(r, mEnvMo, 513), QLN_NUM(r, mDataOutFlagGiven, false), QLN_NUM(r, mOutLsf, false),
          QLN_NUM(r, mLsfOrder, 0), QLN_NUM(r, mLsfMethod, 0), QLN_NUM(r, mEnvF0Sc, 1.0),
          QLN_NUM(r, mEnvCode, 260), QLN_NUM(r, mEnvTr, false), QLN_NUM(r, mEnvTrVal, 0),
          QLN_NUM(r, mTrueEnvOrderF0Max, false), QLN_NUM(r, mEnvScal, 0), QLN_NUM(r, mEnvScalFreq, 700.0),
          QLN_NUM(r, mEnvGl, false), QLN_NUM(r, mEnvGlMrk, false), QLN_NUM(r, mGciAlgorithm, 0),
          QLN_NUM(r, mKeepUV, false), QLN_NUM(r, mKeepUV2, false), QLN_NUM(r, mVuNumEnt, 6.0),
          QLN_NUM(r, mVuRth, 0.3), QLN_NUM(r, mVuFac, 1.0), QLN_NUM(r, mVuFrLow, 4000.0),
          QLN_NUM(r, mVuFrHigh, 12000.0), QLN_NUM(r, mVuRep, false), QLN_NUM(r, mVuRepVal, 10.0),
          QLN_NUM(r, mVufOut, false), QLN_NUM(r, mOutputEnv, false), QLN_NUM(r, mOutputVuf, false),
      },
      {
          QLN_TXT(r, mAnaType, "fft"), QLN_TXT(r, mWindowName, "hanning"), QLN_TXT(r, mF0Options, ""),
          QLN_TXT(r, mNewFreezeArg, ""), QLN_TXT(r, mTdMinRen, ""), QLN_TXT(r, mTdMinA, ""),
          QLN_TXT(r, mTdAmpFac, ""), QLN_TXT(r, mTdRelax, ""), QLN_TXT(r, mTdRelaxTo, ""),
          QLN_TXT(r, mEnvWarp, ""), QLN_TXT(r, mTdBeatPos, ""), QLN_TXT(r, mVuRemix, ""),
          QLN_TXT(r, mLpcOrder, ""), QLN_TXT(r, mEnvScalPar, ""), QLN_TXT(r, mEnvScalPar2, ""),
          QLN_TXT(r, mTrueEnvOrder, ""), QLN_TXT(r, mEnvRd, ""), QLN_TXT(r, mEnvGlPar1, ""),
          QLN_TXT(r, mEnvGlPar2, ""), QLN_TXT(r, mEnvGlPar3, ""), QLN_TXT(r, mEnvRdPar, ""),
          QLN_TXT(r, mEnvRdNew, ""), QLN_TXT(r, mEnvGlNew1, ""), QLN_TXT(r, mEnvGlNew2, ""),
          QLN_TXT(r, mEnvGlNew3, ""), QLN_TXT(r, mVuErrLev, ""), QLN_TXT(r, mVuF0Lim2, ""),
          QLN_TXT(r, mVuF0Lim1, ""),
      });
  // The two containers are checked apart from the tables, whose rows carry one double or one
  // string each.
  EXPECT_EQ(r.mStabAr.size(), 0);
  EXPECT_TRUE(r.mVuRepSet.empty());
}

// Both records exist before the first write, and only the first one is written. Storage common to
// the two would let the writes show up in the second.
TEST(ParametresAnalyseur, RecordsShareNoStorage) {
  ParametresAnalyseur a;
  ParametresAnalyseur b;
  a.mVuRepSet.push_back(3.0f);
  // The second container is grown too, since each member could share storage independently of the
  // other.
  a.mStabAr.resize(2, 4);
  EXPECT_TRUE(b.mVuRepSet.empty());
  EXPECT_EQ(b.mStabAr.size(), 0);
  // An empty second record does not rule out another handle on the same storage, so the count is
  // read as well: 1 means that the written record is the sole owner after its push_back.
  EXPECT_EQ(a.mVuRepSet.use_count(), 1);
}
