// The channel records: input reading, sound output and filter defaults.

#include "qln/core/ParametresCanal.h"

#include <gtest/gtest.h>

#include <vector>

#include "RecordDefaults.h"
#include "qln/core/ParametresFiltre.h"
#include "qln/core/ParametresOcanalSon.h"

using namespace QLN_NAMESPACE;

namespace {
// Every member but the two that differ between the inputs.
void expectSharedInputDefaults(ParametresCanal const& r) {
  // The source name and the window length in samples are left to the caller, because they depend
  // on the input index. The four begin and end rows expect 2 to the power 62, which float and
  // double both hold exactly, so the cast to the member's type loses nothing.
  expectDefaults(
      {
          QLN_NUM(r, mBeginSeconds, 4611686018427387904.0), QLN_NUM(r, mBeginSamples, 4611686018427387904.0),
          QLN_NUM(r, mEndSeconds, 4611686018427387904.0), QLN_NUM(r, mEndSamples, 4611686018427387904.0),
          QLN_NUM(r, mReservedWord, 0), QLN_NUM(r, mCentredWindow, true), QLN_NUM(r, mStepSamples, 32.0),
          QLN_NUM(r, mStepSeconds, 0), QLN_NUM(r, mMaxWinSamples, 0), QLN_NUM(r, mWinSeconds, 0),
          QLN_NUM(r, mMaxWinSeconds, 0), QLN_NUM(r, mSampleRate, -1.0), QLN_NUM(r, mAutoWindow, false),
          QLN_NUM(r, mNeedsF0, false), QLN_NUM(r, mChanSelected, false), QLN_NUM(r, mStepDefault, true),
          QLN_NUM(r, mSyncPc, false), QLN_NUM(r, mUSwitch, true), QLN_NUM(r, mChannelSel, 0),
          QLN_NUM(r, mCanalTValue, 0), QLN_NUM(r, mKeepChannels, false), QLN_NUM(r, mReservedValueA, 4.0),
          QLN_NUM(r, mReservedValueB, 0.5), QLN_NUM(r, mChannelCount, 0), QLN_NUM(r, mPosStepSynth, false),
          QLN_NUM(r, mParOver, 1),
      },
      {
          QLN_TXT(r, mSourceStr, ""), QLN_TXT(r, mStepFile, ""), QLN_TXT(r, mAutoWindowArg, ""),
          QLN_TXT(r, mMixList, ""), QLN_TXT(r, mReadMode, ""), QLN_TXT(r, mWinKind, "num"),
          QLN_TXT(r, mStepKind, "num"), QLN_TXT(r, mF0File, ""), QLN_TXT(r, mReservedText, ""),
          QLN_TXT(r, mVuf, ""), QLN_TXT(r, mFilePattern, ""),
      });
  // A pointer cannot be cast to double, so this member is compared with nullptr outside the table.
  EXPECT_EQ(r.mInputVector, nullptr);
  EXPECT_TRUE(r.mFilePatternValues.empty());
}
}  // namespace

// One loop covers both indices: 0 must give "stdin" and 1024 samples, 1 an empty source name and 0
// samples. The values that depend on the index stand in the case table, and the remaining defaults
// go through the shared helper, so a default that starts to differ between the inputs has to move
// from the helper into the case table.
TEST(ParametresCanal, InputsDifferOnlyInSourceAndWindow) {
  struct Case {
    int index;
    char const* source;
    int window;
  };
  for (Case const c : {Case{0, "stdin", 1024}, Case{1, "", 0}}) {
    // The helper's failures name only the member, so the trace adds which input was being checked.
    SCOPED_TRACE(c.index);
    ParametresCanal const r(c.index);
    // The constructor argument must be kept in the record, not just used to choose the defaults.
    EXPECT_EQ(r.mInputIndex, c.index);
    EXPECT_EQ(r.mSourceName, c.source);
    EXPECT_EQ(r.mWinSamples, c.window);
    expectSharedInputDefaults(r);
  }
}

TEST(ParametresOcanalSon, FreshRecordWritesAllChannelsToStdout) {
  ParametresOcanalSon const r;
  // The expected -1 of a row passes through the member's type like any other value, so the
  // comparison does not depend on how that type represents it.
  expectDefaults(
      {
          QLN_NUM(r, mOutSet, false), QLN_NUM(r, mOutHeaderKind, 0), QLN_NUM(r, mReservedWord, 0),
          QLN_NUM(r, mOutSampSize, 2), QLN_NUM(r, mOutSampCode, 1), QLN_NUM(r, mChannelLayout, 1),
          QLN_NUM(r, mNormMode, 0), QLN_NUM(r, mNormValue, 0), QLN_NUM(r, mOutTValue, 0), QLN_NUM(r, mInPlace, 0),
          QLN_NUM(r, mReservedValue, -1), QLN_NUM(r, mOutChannel, -1), QLN_NUM(r, mInfo, true),
          QLN_NUM(r, mMeta, false), QLN_NUM(r, mReservedSwitchA, false), QLN_NUM(r, mReservedSwitchB, false),
      },
      {
          QLN_TXT(r, mOutFileName, "stdout"), QLN_TXT(r, mTiRel, ""), QLN_TXT(r, mReservedText, ""),
          QLN_TXT(r, mOutFilePattern, ""),
      });
  // Binding by reference checks the record's own elements and needs no copy of them.
  for (auto const& b : r.mReservedBuffers) EXPECT_EQ(b, nullptr);
  EXPECT_TRUE(r.mOutFilePatternValues.empty());
}

TEST(ParametresFiltre, ListOfGivenLengthHoldsDefaultRecords) {
  // The vector builds its three elements separately with the default constructor, so this covers
  // records made by a container as well as single ones.
  std::vector<ParametresFiltre> const list(3);
  // This is an ASSERT because the loop below would pass without checking anything if the list were
  // empty.
  ASSERT_EQ(list.size(), 3u);
  for (ParametresFiltre const& r : list) {
    expectDefaults({QLN_NUM(r, mAvGamma, 1)},
                   {QLN_TXT(r, mFilterType, ""), QLN_TXT(r, mFilterFile, ""), QLN_TXT(r, mAvSFac, ""),
                    QLN_TXT(r, mAvAlpha, ""), QLN_TXT(r, mAvBeta, ""), QLN_TXT(r, mAvRelax, ""),
                    QLN_TXT(r, mAvDet, "")});
  }
}
