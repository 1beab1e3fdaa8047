// The engine's seven parameter functions: defaults, constant replacement and the range
// queries over the processed time.

#include "qln/foundations/BreakPointDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "breakpoint_test_support.h"

using namespace QLN_NAMESPACE;

namespace {
void set(BPF& f, std::initializer_list<std::pair<double, double>> p) {
  f.clear();
  for (auto const& q : p) f.push_back(q.first, q.second);
}
}  // namespace

TEST(BreakPointDesc, ConstructionGivesDefaultsRangeAndPools) {
  BreakPointDesc d;
  double const expected[BPT_NUMTYPES] = {0, 0, 0, 1, -1, -1, 512};
  for (int i = 0; i < BPT_NUMTYPES; ++i) {
    BPF const& f = d[static_cast<BPTypeE>(i)];
    ASSERT_EQ(f.size(), 1) << i;
    EXPECT_EQ(f.front().x, 0) << i;
    EXPECT_EQ(f.front().y, expected[i]) << i;
    EXPECT_EQ(f.points().spare(), 19) << i;  // 20 reserved, one in use
  }
  EXPECT_EQ(d.mRangeStart, -4.611686018427388e18);
  EXPECT_EQ(d.mRangeEnd, 4.611686018427388e18);
  EXPECT_TRUE(d.mBP.empty());
  EXPECT_TRUE(d.mBP2.empty());
}

TEST(BreakPointDesc, InitBPReplacesWithoutAllocating) {
  BreakPointDesc d;
  set(d[BPT_TRANS], {{0, 1}, {1, 2}, {2, 3}});
  d.initBP(BPT_TRANS, 700);
  EXPECT_EQ(d[BPT_TRANS].size(), 1);
  EXPECT_EQ(d[BPT_TRANS](5, false), 700);
  EXPECT_EQ(d[BPT_TRANS].size() + d[BPT_TRANS].points().spare(), 20);
  d.initBPdefaults();
  EXPECT_EQ(d[BPT_TRANS](0, false), 0);
}

TEST(BreakPointDesc, RangeExtremesIncludeInterpolatedEnds) {
  BreakPointDesc d;
  set(d[BPT_DILATION], {{0, 0}, {10, 10}, {20, 0}});
  d.mRangeStart = 2;
  d.mRangeEnd = 4;  // between two points: the larger end value
  EXPECT_DOUBLE_EQ(d.readBPmaxval(BPT_DILATION), 4);
  EXPECT_DOUBLE_EQ(d.readBPminval(BPT_DILATION), 2);
  d.mRangeEnd = 15;
  EXPECT_DOUBLE_EQ(d.readBPmaxval(BPT_DILATION), 10);
  EXPECT_DOUBLE_EQ(d.readBPminval(BPT_DILATION), 2);
  d.mRangeStart = BreakPointDesc::kFarPast;
  d.mRangeEnd = BreakPointDesc::kFarFuture;
  EXPECT_DOUBLE_EQ(d.readBPminval(BPT_DILATION), 0);
  // Range queries leave the evaluation cursor where it was.
  EXPECT_DOUBLE_EQ(d[BPT_DILATION](15, true), 5);
  d.readBPmaxval(BPT_DILATION);
  EXPECT_DOUBLE_EQ(d[BPT_DILATION](16, true), 4);
}

TEST(BreakPointDesc, EmptyFunctionRangeQueriesThrow) {
  BreakPointDesc d;
  d[BPT_WINSIZE1].clear();
  try {
    d.readBPmaxval(BPT_WINSIZE1);
    FAIL();
  } catch (InternalError const& e) {
    EXPECT_STREQ(e.what(), "Quillon::InternalError::readBPmaxval(BPTypeE type)called for empty BPF type");
  }
  EXPECT_THROW(d.readBPminval(BPT_WINSIZE1), InternalError);
  EXPECT_THROW(d.readBPmaxval(BPT_TRANS, BPT_WINSIZE1, std::plus<float>()), InternalError);
  EXPECT_THROW(d.readBPminval(BPT_WINSIZE1, BPT_TRANS, std::plus<float>()), InternalError);
}

TEST(BreakPointDesc, CombinedExtremesOverBothFunctionsPoints) {
  BreakPointDesc d;
  set(d[BPT_TRANS], {{0, 0}, {2, 1200}});
  set(d[BPT_TRANSKE], {{1, -600}, {1, 600}});  // a jump at t = 1
  EXPECT_DOUBLE_EQ(d.readBPmaxval(BPT_TRANS, BPT_TRANSKE, std::plus<float>()), 1800);
  EXPECT_DOUBLE_EQ(d.readBPminval(BPT_TRANS, BPT_TRANSKE, std::plus<float>()), -600);
  // At t = 1 the jump offers both -600 and 600 on top of 600.
  d.mRangeStart = 0.5;
  d.mRangeEnd = 1.5;
  EXPECT_DOUBLE_EQ(d.readBPmaxval(BPT_TRANS, BPT_TRANSKE, std::plus<float>()), 1500);
  EXPECT_DOUBLE_EQ(d.readBPminval(BPT_TRANS, BPT_TRANSKE, std::plus<float>()), -300);

  set(d[BPT_DILATION], {{0, 2}});
  d.mRangeStart = 0;
  d.mRangeEnd = 10;
  // 2 * 2^(1200/1200) at t = 2 and later.
  EXPECT_NEAR(d.readBPmaxval(BPT_DILATION, BPT_TRANS, multWithCent<double>()), 4, 1e-12);
  EXPECT_NEAR(d.readBPminval(BPT_DILATION, BPT_TRANS, multWithCent<double>()), 2, 1e-12);
  EXPECT_NEAR(multWithCent<double>()(3, -1200), 1.5, 1e-15);
}

TEST(BreakPointDesc, MinSegLenFindsTheShortestValueWithinReach) {
  BreakPointDesc d;
  // Window sizes in seconds over time.
  set(d[BPT_WINSIZE0], {{0, 0.1}, {0.05, 0.1}, {0.08, 0.02}, {0.5, 0.2}, {1.0, 0.05}});
  // From t = 0 a 0.1 s window reaches 0.1 s: it meets the 0.02 at 0.08.
  EXPECT_DOUBLE_EQ(d.readBPMinSegLen(BPT_WINSIZE0, 0, 1, true), 0.02);
  // With factor 10 it reaches only 0.01 s: nothing shorter on the way.
  EXPECT_DOUBLE_EQ(d.readBPMinSegLen(BPT_WINSIZE0, 0, 10, true), 0.1);
  // Backwards from t = 1.0 (value 0.05) up to 0.2 s back meets no point before 0.8.
  EXPECT_DOUBLE_EQ(d.readBPMinSegLen(BPT_WINSIZE0, 1.0, 1, false), 0.05);
  // Backwards the search starts at the first point at or after t, then walks back as far
  // as the longest value seen reaches. At t = 0.3 the value is 0.02 + 0.18 * 0.22 / 0.42.
  double const v = 0.02 + 0.18 * 0.22 / 0.42;
  EXPECT_NEAR(d.readBPMinSegLen(BPT_WINSIZE0, 0.3, 1, false), v, 1e-12);   // 0.2 reaches 0.1 only
  EXPECT_DOUBLE_EQ(d.readBPMinSegLen(BPT_WINSIZE0, 0.3, 0.5, false), 0.02);  // reaches -0.1
  // Beyond the last point it starts at the last point.
  EXPECT_DOUBLE_EQ(d.readBPMinSegLen(BPT_WINSIZE0, 2.0, 0.01, false), 0.02);
}

TEST(BreakPointDesc, MinSegLenIsTheSameWhateverTheCursorLeftBefore) {
  BreakPointDesc used, fresh;
  std::initializer_list<std::pair<double, double>> const pts{{0, 0.1}, {0.05, 0.1}, {0.08, 0.02}, {0.5, 0.2}, {1.0, 0.05}, {1.0, 0.3}, {2, 0.1}};
  set(used[BPT_WINSIZE0], pts);
  // Steps forward, then back, then jumps, as an input channel seeking around its input.
  double const ts[] = {-1, 0, 0.04, 0.08, 0.3, 0.5, 0.9, 1.0, 1.5, 2, 3, 1.0, 0.5, 0.08, 0, -1, 2, 0.05, 1.0};
  for (double t : ts) {
    for (bool forward : {true, false}) {
      set(fresh[BPT_WINSIZE0], pts);
      EXPECT_EQ(used.readBPMinSegLen(BPT_WINSIZE0, t, 0.5, forward), fresh.readBPMinSegLen(BPT_WINSIZE0, t, 0.5, forward))
          << t << ' ' << forward;
    }
  }
}
