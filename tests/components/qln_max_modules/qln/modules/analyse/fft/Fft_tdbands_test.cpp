// The bands of transient detection and its band history: layouts of known bin ranges, the
// harmonic sets, the reference and frame columns, the pre-filled past and its small span.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "td_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
using Pairs = std::vector<std::pair<int, int>>;
using TdBands = TdAnalysis;
}  // namespace

TEST_F(TdBands, LayoutsOfKnownRanges) {
  Fft& f = connect();
  layout(f, 1, 100, 4.0f);
  EXPECT_EQ(f.tdUnitWidth(), 5);
  EXPECT_EQ(f.mTdHistBands, 16) << "13 level-1 and 3 level-2 bands, no filler";
  Pairs expected;
  for (int i = 0; i < 13; ++i) expected.emplace_back(1 + 5 * i, 40 + 5 * i);
  expected.insert(expected.end(), {{1, 80}, {11, 90}, {21, 100}});
  EXPECT_EQ(ranges(f.mTdHistBandList), expected);
  EXPECT_EQ(ranges(f.mTDBands), (Pairs{{1, 100}})) << "strength bits 1: the whole range";
  layout(f, 1, 100, 4.0f, 10.0f, 0);
  EXPECT_EQ(ranges(f.mTDBands), Pairs(expected.begin(), expected.begin() + 13)) << "bits 0: the level-1 bands";
  layout(f, 1, 100, 4.0f, 10.0f, 2);
  EXPECT_EQ(ranges(f.mTDBands), (Pairs{{0, f.mFftSize / 2}})) << "bits 2: every bin";

  layout(f, 3, 20, 4.0f);
  EXPECT_EQ(f.tdUnitWidth(), 2) << "2.25 rounds to 2";
  EXPECT_EQ(ranges(f.mTdHistBandList), (Pairs{{3, 18}, {5, 20}, {0, -1}, {0, -1}}));
  EXPECT_EQ(f.mTdHistBands, 4);

  layout(f, 1, 7, 4.0f);
  EXPECT_EQ(f.tdUnitWidth(), 1);
  EXPECT_EQ(f.mTdHistBands, 0);
  EXPECT_EQ(f.mTdHistBandList.size(), 0);

  // Unit widths that end in a half round to even.
  layout(f, 1, 1000, 2.0f, 10.0f);
  EXPECT_EQ(f.tdUnitWidth(), 2) << "20 / 8 = 2.5";
  layout(f, 1, 1000, 2.8f, 10.0f);
  EXPECT_EQ(f.tdUnitWidth(), 4) << "28 / 8 = 3.5";

  f.mTdBinRange.low = 5;
  f.mTdBinRange.high = 4;
  EXPECT_THROW(f.getTDBands(), InternalError);
}

TEST_F(TdBands, HarmonicSetsSkipMultiplesOfAcceptedSpacings) {
  // N / M = 1 and a half width of 3: the smallest spacing is 8.
  pa().mFftSize = 1024;
  Fft& f = connect(1024);
  f.mTdBinRange.low = 1;
  f.mTdBinRange.high = 100;
  f.mtdBWSing = 4.0f;
  f.mTDHarmBWFac = 1.5f;
  f.mTdHarmParts = 4;
  f.getTDHarmBands();
  ASSERT_GE(f.mTransDetHarmBand.size(), 1u);
  EXPECT_EQ(f.mTdHarmBands % 4, 0);
  EXPECT_EQ(static_cast<int>(f.mTransDetHarmBand.size()), f.mTdHarmBands);
  Fft::BandList const& first = f.mTransDetHarmBand[0];
  ASSERT_EQ(first.size(), (100 - 3) / 8);
  for (int j = 0; j < first.size(); ++j) EXPECT_EQ(first[j], lorvek::Range<int>(8 * (j + 1) - 3, 8 * (j + 1) + 3));
  EXPECT_EQ(f.mTransDetHarmVal[0].size(), first.size());
  std::vector<int> spacings;
  for (Fft::BandList const& set : f.mTransDetHarmBand)
    if (set.size() > 0) spacings.push_back(set[0].first + 3);
  // Spacings from 8 while 4 harmonics fit below 100 (F ≤ 24), without the multiples of those taken.
  EXPECT_EQ(spacings, (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15, 17, 19, 21, 23}));
  f.mTdHarmParts = 30;
  f.getTDHarmBands();
  EXPECT_EQ(f.mTdHarmBands, 0) << "thirty harmonics of 8 do not fit";
  EXPECT_TRUE(f.mTransDetHarmBand.empty());
}

TEST_F(TdBands, ReferenceAndFrameColumns) {
  Fft& f = connect();
  layout(f, 1, 100, 4.0f);
  LorvekMatrix<float>& full = f.mTdState.mBandMatrix;
  f.clearTransientHistory();
  f.updateHistCol(nullptr, full, 0, 0.0, true);
  ASSERT_EQ(full.rows(), 16);
  ASSERT_EQ(full.cols(), 1);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(full(r, 0), r < 13 ? 10.0f : 20.0f) << r;

  AnaFrame frame(f.mFftSize + 2, 0x800, true);
  frame.mTdBands.resize(f.mFftSize / 2 + 1, 0);
  for (int b = 1; b <= 10; ++b) frame.mTdBands[b] = 1;
  LorvekMatrix<float>& hist = f.mTdState.mHistoryMatrix;
  f.mTdState.mHistory.clear();
  f.updateHistCol(&frame, hist, 0, 1.0, false);
  EXPECT_EQ(hist(0, 0), 2.5f);
  EXPECT_EQ(hist(1, 0), 1.25f);
  for (int r = 2; r < 13; ++r) EXPECT_EQ(hist(r, 0), 0.0f) << r;
  EXPECT_EQ(hist(13, 0), 2.5f);
  EXPECT_EQ(hist(14, 0), 0.0f);
  f.updateHistCol(nullptr, hist, 0, 2.0, false);
  EXPECT_EQ(hist(0, 0), 0.0f) << "a column written without a frame is zero";
  EXPECT_EQ(f.mTdState.mHistory[0], 2.0);
}

// Each row of a frame's column counts the flagged bins of its band, over one main lobe: at
// every resolution, for layouts whose bins run past the last unit and masks of scattered runs.
TEST_F(TdBands, FrameColumnsCountTheFlaggedBinsOfEachBand) {
  Fft& f = connect();
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coin(0, 3);
  struct Layout {
    int lo, hi;
    float lobe;
  };
  for (Layout const l : {Layout{1, 100, 4.0f}, Layout{1, 1023, 4.8f}, Layout{3, 517, 3.0f}, Layout{2, 300, 12.0f}}) {
    SCOPED_TRACE(::testing::Message() << l.lo << ".." << l.hi);
    layout(f, l.lo, l.hi, l.lobe);
    AnaFrame frame(f.mFftSize + 2, 0x800, true);
    frame.mTdBands.resize(f.mFftSize / 2 + 1, 0);
    for (int b = 0; b < frame.mTdBands.size(); b += 1 + coin(rng))
      for (int k = 0; k < coin(rng) && b < frame.mTdBands.size(); ++k) frame.mTdBands[b++] = 1;
    LorvekMatrix<float>& hist = f.mTdState.mHistoryMatrix;
    f.clearTransientHistory();
    f.updateHistCol(&frame, hist, 0, 1.0, false);
    int levels = 0;
    for (int r = 0; r < f.mTdHistBands; ++r) {
      lorvek::Range<int> const& band = f.mTdHistBandList[r];
      int n = 0;
      for (int b = band.first; b <= band.last; ++b) n += frame.mTdBands[b];
      // Scaled by the lobe's reciprocal: within an ulp of the quotient.
      EXPECT_FLOAT_EQ(hist(r, 0), n / l.lobe) << "row " << r;
      levels += r > 0 && band.first < f.mTdHistBandList[r - 1].first;
    }
    EXPECT_GE(levels, 1) << "more than one resolution";
  }
}

TEST_F(TdBands, FirstFramePreFillsThePastAndASmallSpanStartsWithItsOwnColumn) {
  Fft& f = connect();
  AnaFrame frame(f.mFftSize + 2, 0x800, true);
  frame.mTdBands.resize(f.mFftSize / 2 + 1, 0);
  frame.fhead.mOriTime = 1.0;
  frame.fhead.mWindowSize = frame.fhead.mWinLength = 1024;
  // A past span of 0.1 s: the step is a quarter window, 5.8 ms, so 17 columns lie above 0.9 s.
  f.mTdHoff = 0.0f;
  f.mHistTime = 0.1 / 1024;
  f.clearTransientHistory();
  f.updateActAndPast(&frame);
  Fft::TdState const& s = f.mTdState;
  ASSERT_EQ(s.mdHistOrderedColIndices.size(), 18);
  std::vector<double> times;
  for (int c : s.mdHistOrderedColIndices) times.push_back(s.mHistory[c]);
  double const q = 0.25 * 1024 / kRate;
  for (int k = 0; k < 17; ++k) EXPECT_NEAR(times[k], 1.0 - (17 - k) * q, 1e-12) << "oldest first, " << k;
  EXPECT_EQ(times[17], 1.0) << "the frame's own column last";
  EXPECT_GT(times[0], 0.9);

  // The smallest span a valid "-td_his" gives: nothing to pre-fill, no error.
  f.mHistTime = 0.5 * q / 1024;
  f.clearTransientHistory();
  f.updateActAndPast(&frame);
  ASSERT_EQ(s.mdHistOrderedColIndices.size(), 1);
  EXPECT_EQ(s.mHistory[s.mdHistOrderedColIndices.front()], 1.0);

  // A frame short of its window: its column is queued complemented, and nothing follows it.
  frame.fhead.mOriTime = 1.01;
  frame.fhead.mWinLength = 100;
  f.updateActAndPast(&frame);
  EXPECT_LT(s.mdHistOrderedColIndices.back(), 0);
  int const n = s.mdHistOrderedColIndices.size();
  frame.fhead.mOriTime = 1.02;
  frame.fhead.mWinLength = 1024;
  f.updateActAndPast(&frame);
  EXPECT_EQ(s.mdHistOrderedColIndices.size(), n);
}
