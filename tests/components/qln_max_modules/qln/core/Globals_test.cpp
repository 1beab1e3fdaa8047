// The engine instance record: defaults of the handle, the switches, the data-output group
// and the instance state; what the constructor ties together; what the teardown deletes.
#include "qln/core/Globals.h"

#include <gtest/gtest.h>

#include "records/RecordDefaults.h"

using namespace QLN_NAMESPACE;

// Constructs engine records directly, without starting an engine, and checks what construction and
// destruction do to them. The first three tests read a const Globals straight after construction:
// through its P_handle base, then through the switches in flag and the data-output fields, then
// through the remaining state. Plain values go in tables to expectDefaults, while arrays,
// containers and pointers into the record are checked one by one. The probe test expects a
// different answer on each side of an architecture check. The last test lets a record go out of
// scope and reads a death counter that outlives it.
TEST(Globals, HandleStartsIdleWithRoomForEveryRealTimeSlot) {
  Globals const g;
  P_handle const& h = g;
  expectDefaults({
      QLN_NUM(h, mReservedWord, 0), QLN_NUM(h, mEndOfInput, false), QLN_NUM(h, mInterfaceMode, false),
      QLN_NUM(h, mReservedValue, -1.0), QLN_NUM(h, mReservedSwitch, false), QLN_NUM(h, mOutputOverload, false),
      QLN_NUM(h, mSampleRateOut, 0), QLN_NUM(h, mSampleRateIn, 0), QLN_NUM(h, mNumChannels, 0),
      QLN_NUM(h, mReadPos, 0), QLN_NUM(h, mWritePos, 0), QLN_NUM(h, mDataOutput, false),
      QLN_NUM(h, mPosition, 0), QLN_NUM(h, mProgressReported, 0), QLN_NUM(h, mPartsMutexValid, false),
  });
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(h.mInputActive[i] || h.mPrerollActive[i] || h.mNewData[i]);
    // The OR of these integers is 0 only if each of them is 0, so one comparison covers the whole
    // group. A failure shows the input index through the trace, but not which field was set.
    EXPECT_EQ(h.mRequiredFrames[i] | h.mMaxWindowSize[i] | h.mMinWindowSize[i] | h.mRingWritePos[i] |
                  h.mRingWraps[i] | h.mRawFftMode[i] | h.mTrackFftSize[i],
              0);
    EXPECT_EQ(h.mWindowSizeLogStep[i], 0.0f);
    EXPECT_EQ(h.mWindowSizeSteps[i], 10);
    EXPECT_TRUE(h.mInputRing[i].empty());
  }
  for (bool m : h.mFrameMode) EXPECT_FALSE(m);
  EXPECT_TRUE(h.mRtParams.empty());
  // The list is empty yet already has its room reserved. The check accepts more than
  // kRtParamCapacity because a container may allocate above the amount asked for.
  EXPECT_GE(h.mRtParams.capacity(), P_handle::kRtParamCapacity);
  EXPECT_EQ(P_handle::kRtParamCapacity, 50);
  EXPECT_TRUE(h.mRtParamBpfs.empty() && h.mParts.empty() && h.mStatus.empty());
  EXPECT_TRUE(h.mOutRecords.owns());
  EXPECT_TRUE(h.mOutBuffer.mBlocks.owns());
  EXPECT_EQ(h.mOutRecords.size(), 0);
}

TEST(Globals, SwitchesAndDataOutputGroupHoldTheirDefaults) {
  Globals const g;
  GlobalsFlags const& f = g.flag;
  expectDefaults({
      QLN_NUM(f, mSynthesis, 0), QLN_NUM(f, mGainModelGiven, 0), QLN_NUM(f, mReservedWordA, 0),
      QLN_NUM(f, mVerbose, 0), QLN_NUM(f, mMixerFileGiven, 0), QLN_NUM(f, mGainFileGiven, 0),
      QLN_NUM(f, mFlagInput2, 0), QLN_NUM(f, mReservedWordB, 0), QLN_NUM(f, mReservedWordC, 3),
      QLN_NUM(f, mInputDataKind, 0), QLN_NUM(f, mFlagTrans, false), QLN_NUM(f, mResampleGiven, false),
      QLN_NUM(f, mEnvTranspGiven, false), QLN_NUM(f, mReservedSwitch, false),
      QLN_NUM(f, mMaxFreqDevFac_In_filterFreqLim, 1.0), QLN_NUM(f, mIsData, false), QLN_NUM(f, mIsData2, false),
      QLN_NUM(f, mReservedWordD, 0),
  });
  // Numbers and texts go in as two separate lists. The precision letter 'f' is a character, so it
  // is compared among the numbers.
  expectDefaults(
      {
          QLN_NUM(g, mDataOutRequested, false), QLN_NUM(g, mDataOutAscii, false), QLN_NUM(g, mDataOutFormat, 0),
          QLN_NUM(g, mOutItemCount, 0), QLN_NUM(g, mGabaritFromMode, false), QLN_NUM(g, mGabaritMode, 8),
          QLN_NUM(g, mDataOutTyped, false), QLN_NUM(g, mDataOutPrecision, 'f'), QLN_NUM(g, mDataOutSmallK, 0),
          QLN_NUM(g, mDataOutCapitalK, -1), QLN_NUM(g, mDataOutMVariant, 0), QLN_NUM(g, mTransientOutMode, 0),
          QLN_NUM(g, mTransientOutSign, 1), QLN_NUM(g, mDataOutGci, false), QLN_NUM(g, mDataOutChannelSet, false),
          QLN_NUM(g, mDataOutChannel, 0), QLN_NUM(g, mDataOutEnv, false), QLN_NUM(g, mF0OutVariant, 1),
          QLN_NUM(g, mFullFrameOut, false), QLN_NUM(g, mFullFrameTrans, false),
      },
      {QLN_TXT(g, mDataOutFile, ""), QLN_TXT(g, mGabaritText, ""), QLN_TXT(g, mAvSegText, "")});
}

TEST(Globals, InstanceStateHoldsItsDefaults) {
  Globals const g;
  expectDefaults(
      {
          QLN_NUM(g, mOversamp, 8.0), QLN_NUM(g, mOversampStartup, -1.0), QLN_NUM(g, mMinSyntOversamp, -1.0),
          QLN_NUM(g, mMinSyntOversampStartup, -1.0), QLN_NUM(g, mAnaStartupOver, true),
          QLN_NUM(g, mSynStartupOver, true), QLN_NUM(g, mSyntSkip, -1.0), QLN_NUM(g, mReassStepDiv, 2.0),
          QLN_NUM(g, mFCombineMode, 0), QLN_NUM(g, mfCombineMode, 0), QLN_NUM(g, mAnaReservedValue, 0),
          QLN_NUM(g, mAnaTypeSet, false), QLN_NUM(g, mAnaTypeSet2, false), QLN_NUM(g, mNoAnalysis, false),
          QLN_NUM(g, mMixOn, false), QLN_NUM(g, mSampleRateSet, false), QLN_NUM(g, mSampleRateSet2, false),
          QLN_NUM(g, mVufEstimation, false), QLN_NUM(g, mStopRequest.load(), false),
      },
      {QLN_TXT(g, mCommandLine, ""), QLN_TXT(g, mAnaReservedText, "")});
  for (auto const& t : g.mSinClassThresholds)
    for (float v : {t.mSinErrLevel, t.mSinNBDThresh, t.mSinNBDFade, t.mNoiseRatioThresh}) EXPECT_EQ(v, 0.0f);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.mCanal[i].mInputIndex, i);
    // The constructor points each input at a member of the same record, so the address must be
    // that of this very g. A plain member-wise copy of the record would leave the pointer aimed at
    // the source object.
    EXPECT_EQ(g.mCanal[i].mInputVector, &g.mInputShared[i]);
    EXPECT_FALSE(g.mWindowsReady[i].load());
    EXPECT_EQ(g.mAnaExtraDelay[i], 0.0);
    EXPECT_FALSE(g.mApTransferFlag[i]);
    EXPECT_TRUE(g.mFilters[i].empty() && g.mWindows[i].empty() && g.mPeakShapes[i].empty());
  }
  EXPECT_EQ(g.mCanal[0].mSourceName, "stdin");
  EXPECT_EQ(g.mOcanal[0].mOutFileName, "stdout");
  // This is another pointer into the record itself, valid only as long as the record stays at its
  // address.
  EXPECT_EQ(g.mPartsRef, &g.mParts);
  EXPECT_EQ(g.mCurrentPatch, nullptr);
  EXPECT_TRUE(g.mPatches.empty());
  EXPECT_EQ(g.mEqualLoudness.mFreqs.size(), EqualLoudness<float>::kRows);
  // Breakpoint defaults: transpositions 0, stretch 1, window sizes not given.
  EXPECT_EQ(g.mBreakPoints[BPT_DILATION](0.0, false), 1.0);
  EXPECT_EQ(g.mBreakPoints[BPT_WINSIZE0](0.0, false), -1.0);
  EXPECT_EQ(g.mBreakPoints[BPT_WINSIZE1](0.0, false), -1.0);
}

TEST(Globals, ProcessorProbeFindsTheVectorUnitsOfThisMachine) {
  Globals const g;
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2.
  EXPECT_TRUE(g.mSseSupport && g.mSse2Support && g.mSseSimple && g.mSse2Simple);
#else
  // Any target without __x86_64__ takes this branch. The flags are joined with OR, so a single one
  // that is set fails the test.
  EXPECT_FALSE(g.mSseSupport || g.mSse2Support || g.mSseSimple || g.mSse2Simple);
#endif
}

namespace {
// Derives from the element type of mPeakShapes so that it can be stored there. The override on the
// destructor shows that the base destructor is virtual, so deletion through a base pointer is
// counted too.
struct CountedShape : PeakSLInfo2<float> {
  explicit CountedShape(int& deaths) : mDeaths(deaths) {}
  ~CountedShape() override { ++mDeaths; }
  // A reference, so the count is still readable after the shape is gone; the counter must outlive
  // each shape that uses it.
  int& mDeaths;
};
}  // namespace

TEST(Globals, TeardownDeletesEachPeakShapeOnceAndLeavesThePatches) {
  int deaths = 0;
  {
    Globals g;
    // Slot 1 of the three is left null, so the teardown also meets an empty entry between two
    // filled ones.
    g.mPeakShapes[0].resize(3);
    g.mPeakShapes[0][0] = std::make_unique<CountedShape>(deaths);
    g.mPeakShapes[0][2] = std::make_unique<CountedShape>(deaths);
    g.mPeakShapes[1].push_back(std::make_unique<CountedShape>(deaths));
    g.mRtParamBpfs.push_back(std::make_unique<BPF>());
    g.mRtParamBpfs.push_back(std::make_unique<BPF>());
    // The record does not own its patches: a dangling entry must never be touched.
    g.mPatches.push_back(reinterpret_cast<Module_Patch*>(0x10));
  }
  // Two shapes in the first list and one in the second make 3. A lower count would mean a leaked
  // shape, a higher one a double deletion.
  EXPECT_EQ(deaths, 3);
}
