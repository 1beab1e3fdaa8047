// interp1m and interp1q: clamping outside the table, segment ends, tiny segments, output
// sizing and the checks with their texts.
#include "lorvek/lorvek.h"
#include "lorvek_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using lorvek::base_algo::interp1m;

namespace {

using lorvek_test::error_text;

}  // namespace

TEST(LorvekInterp, ClampedLinearInterpolationBothRoutines) {
  const LorvekVector<float> xin{0, 1, 2}, yin{0, 10, 20};
  struct Case {
    LorvekVector<double> xout;
    LorvekVector<double> expected;
  };
  const Case cases[] = {
      {{-1, 0, 0.5, 2, 3}, {0, 0, 5, 20, 20}},
      {{1, 1.25, 1.5}, {10, 12.5, 15}},  // interior abscissa gives its ordinate
      {{5, 6}, {20, 20}},
  };
  for (const Case& c : cases) {
    LorvekVector<float> m(c.xout.size(), -1.f);
    interp1m(xin, yin, LorvekVector<float>(c.xout), m);
    LorvekVector<double> q(c.xout.size(), -1.0);
    interp1q(xin, yin, c.xout, q);
    ASSERT_EQ(m.size(), c.expected.size());
    ASSERT_EQ(q.size(), c.expected.size());
    for (int k = 0; k < c.expected.size(); ++k) {
      // Exact: every case interpolates at binary fractions of unit segments.
      EXPECT_EQ(m[k], static_cast<float>(c.expected[k])) << k;
      EXPECT_EQ(q[k], c.expected[k]) << k;
    }
  }
}

TEST(LorvekInterp, OnePointTableAndIndexRangeArguments) {
  LorvekVector<float> y(3, 0.f);
  interp1m(LorvekVector<float>{2}, LorvekVector<float>{7}, LorvekVector<float>{-5, 2, 9}, y);
  for (float v : y) EXPECT_EQ(v, 7.f);
  LorvekVector<double> yq(3, 0.0);
  interp1q(LorvekVector<float>{2}, LorvekVector<float>{7}, LorvekVector<double>{-5, 2, 9}, yq);
  for (double v : yq) EXPECT_EQ(v, 7.0);

  // Table abscissae as an index range, queries as a scaled range (bin index x factor).
  const LorvekVector<float> env{0, 2, 4, 6, 8};
  LorvekVector<float> out(5, 0.f);
  interp1m(lorvek::Range<int>(0, 4), env, lorvek::Range<int>(0, 4) * 0.5f, out);
  EXPECT_EQ(out[1], 1.f);
  EXPECT_EQ(out[3], 3.f);
}

TEST(LorvekInterp, SegmentNarrowerThanEpsilonGivesTheLeftOrdinate) {
  const float x0 = 1.f;
  const float x1 = std::nextafter(1.f, 2.f);  // 1 + 2^-23: a segment exactly epsilon wide
  const LorvekVector<float> xin{0.f, x0, x0, 2.f}, yin{0, 5, 9, 9};
  LorvekVector<float> y(1, 0.f);
  interp1m(xin, yin, LorvekVector<float>{x0}, y);
  EXPECT_EQ(y[0], 5.f);  // the query ends the segment (0, 1] and is evaluated there
  interp1m(xin, yin, LorvekVector<float>{1.5f}, y);
  EXPECT_EQ(y[0], 9.f);  // past the zero-width segment
  const LorvekVector<float> tight{0.f, 1.f, x1}, vals{0, 5, 9};
  interp1m(tight, vals, LorvekVector<float>{x1}, y);
  EXPECT_EQ(y[0], 5.f);  // width 2^-23 is not greater than epsilon 2^-23
}

TEST(LorvekInterp, NaNQueries) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const LorvekVector<float> xin{0, 1, 2}, yin{0, 10, 20};
  LorvekVector<float> y(1, 0.f);
  interp1m(xin, yin, LorvekVector<float>{nan}, y);
  EXPECT_EQ(y[0], 0.f);
  // Once the walk is inside a segment, NaN is interpolated there: NaN on a wide segment,
  // the left ordinate on one not wider than epsilon.
  LorvekVector<float> two(2, 0.f);
  interp1m(xin, yin, LorvekVector<float>{0.5f, nan}, two);
  EXPECT_EQ(two[0], 5.f);
  EXPECT_TRUE(std::isnan(two[1]));
  const float x1 = std::nextafter(1.f, 2.f);
  interp1m(LorvekVector<float>{0.f, 1.f, x1}, LorvekVector<float>{0, 5, 9}, LorvekVector<float>{x1, nan}, two);
  EXPECT_EQ(two[0], 5.f);
  EXPECT_EQ(two[1], 5.f);
  LorvekVector<double> yq(1, 0.0);
  interp1q(xin, yin, LorvekVector<double>{std::nan("")}, yq);
  EXPECT_TRUE(std::isnan(yq[0]));
}

TEST(LorvekInterp, QueriesBelowTheirPredecessorStayOnTheCurrentSegment) {
  // The walk does not restart: a later, smaller query lies on the line of the segment the
  // walk has reached (here (1, 2], y = 10 h), and once past the table every output is the
  // last ordinate. interp1q looks every query up afresh. All values are exact: binary
  // fractions on unit segments.
  const LorvekVector<float> xin{0, 1, 2}, yin{0, 10, 20};
  struct Case {
    LorvekVector<float> xout;
    LorvekVector<float> walk;
    LorvekVector<double> lookup;
  };
  const Case cases[] = {
      {{1.5f, 0.5f, -1.f}, {15, 5, -10}, {15, 5, 0}},
      {{0.5f, 1.5f, 0.75f}, {5, 15, 7.5f}, {5, 15, 7.5}},
      {{3.f, 1.f, 0.5f}, {20, 20, 20}, {20, 10, 5}},
      {{-1.f, 0.5f, -2.f}, {0, 5, -20}, {0, 5, 0}},
  };
  for (const Case& c : cases) {
    LorvekVector<float> m(3, -1.f);
    interp1m(xin, yin, c.xout, m);
    LorvekVector<double> q(3, -1.0);
    interp1q(xin, yin, LorvekVector<double>(c.xout), q);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(m[k], c.walk[k]) << c.xout[0] << " " << k;
      EXPECT_EQ(q[k], c.lookup[k]) << c.xout[0] << " " << k;
    }
  }
}

TEST(LorvekInterp, QueriesInAnyOrderForInterp1q) {
  const LorvekVector<float> x{0, 1, 2, 4}, y{0, 1, 4, 16};
  LorvekVector<double> q(4, 0.0);
  interp1q(x, y, LorvekVector<double>{3, 0.5, 4, 1.5}, q);
  EXPECT_EQ(q[0], 10.0);
  EXPECT_EQ(q[1], 0.5);
  EXPECT_EQ(q[2], 16.0);
  EXPECT_EQ(q[3], 2.5);
}

TEST(LorvekInterp, OutputSizingAndOrientation) {
  const LorvekVector<float> xin{0, 1}, yin{0, 1};
  LorvekVector<float> xout{0.25f, 0.5f, 0.75f};
  xout.set_column(true);
  LorvekVector<float> y(5, 0.f);
  interp1m(xin, yin, xout, y);
  EXPECT_EQ(y.size(), 3);  // longer output shrunk
  EXPECT_TRUE(y.is_column());
  LorvekVector<float> shortOut(2, 0.f);
  EXPECT_EQ(error_text([&] { interp1m(xin, yin, xout, shortOut); }),
            "lorvek error: interp1m: output container does not hold enough elements for the result!\n");
  LorvekVector<double> shortQ(2, 0.0);
  EXPECT_EQ(error_text([&] { interp1q(xin, yin, LorvekVector<double>{1, 2, 3}, shortQ); }),
            "lorvek error: interp1q: output container does not hold enough elements for the result!\n");
  EXPECT_EQ(shortOut[0], 0.f);
}

TEST(LorvekInterp, EmptyQueriesLeaveTheOutputEvenForBadTables) {
  LorvekVector<float> y(2, 3.f);
  interp1m(LorvekVector<float>(), LorvekVector<float>{1}, LorvekVector<float>(), y);
  EXPECT_EQ(y.size(), 2);
  EXPECT_EQ(y[1], 3.f);
}

TEST(LorvekInterp, CheckTexts) {
  LorvekVector<float> y(3, 0.f);
  LorvekVector<double> yq(3, 0.0);
  const LorvekVector<float> q{0.5f};
  const LorvekVector<double> qd{0.5};
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {error_text([&] { interp1m(LorvekVector<float>{0, 1}, LorvekVector<float>{0}, q, y); }),
       "interp1m: sizes of input containers xin and yin do not match!\n"},
      {error_text([&] { interp1q(LorvekVector<float>{0, 1}, LorvekVector<float>{0}, qd, yq); }),
       "interp1q: sizes of input containers x and y do not match!\n"},
      {error_text([&] { interp1m(LorvekVector<float>(), LorvekVector<float>(), q, y); }),
       "interp1m: nothing to interpolate, input containers xin is empty!\n"},
      {error_text([&] { interp1q(LorvekVector<float>(), LorvekVector<float>(), qd, yq); }),
       "interp1q: nothing to interpolate, input containers x is empty!\n"},
      // Ordering preconditions are checked rather than left to produce arbitrary values.
      {error_text([&] { interp1m(LorvekVector<float>{0, 2, 1}, LorvekVector<float>{0, 1, 2}, q, y); }),
       "interp1m: abscissae xin are not in ascending order!\n"},
      {error_text([&] { interp1q(LorvekVector<float>{1, 0}, LorvekVector<float>{0, 1}, qd, yq); }),
       "interp1q: abscissae x are not in ascending order!\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, "lorvek error: " + c.expected);
  const std::string twoD = error_text([&] {
    LorvekVector<float> big(6, 0.f);
    interp1m(LorvekVector<float>{0, 1}, LorvekVector<float>{0, 1}, LorvekMatrix<float>(2, 3), big);
  });
  EXPECT_NE(twoD.find("2d resize of vector requested."), std::string::npos) << twoD;
}

TEST(LorvekInterp, SingleValueForm) {
  const LorvekVector<float> x{0.f, 0.5f, 1.f, 1.f, 2.f}, y{10, 20, 30, 40, 50};
  struct Case {
    float q, expected;
  };
  // Ends clamp; x[lo] < q <= x[hi]; the zero-width gap (1, 1] gives its left value.
  const Case cases[] = {{-1, 10}, {0, 10}, {0.25f, 15}, {0.5f, 20}, {0.75f, 25}, {1, 30}, {1.5f, 45}, {2, 50}, {3, 50}};
  for (const Case& c : cases) {
    float out = -1;
    lorvek::base_algo::interp1m(x, y, c.q, out);
    EXPECT_EQ(out, c.expected) << c.q;
    EXPECT_EQ(lorvek::base_algo::interp1m(x, y, c.q), c.expected) << c.q;
  }
  EXPECT_EQ(lorvek::base_algo::interp1m(LorvekVector<float>{4}, LorvekVector<float>{9}, 100.0), 9.0);
  // One query gives what the vector form gives for it, NaN and epsilon-wide gaps included.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float above1 = std::nextafter(1.f, 2.f);
  const LorvekVector<float> tx{0.f, 1.f, above1, 2.f}, ty{1, 5, 9, 13};
  for (float q : {nan, -1.f, 0.f, 0.5f, 1.f, above1, 1.5f, 2.f, 7.f}) {
    LorvekVector<float> one(1, 0.f);
    interp1m(tx, ty, LorvekVector<float>{q}, one);
    const float single = lorvek::base_algo::interp1m(tx, ty, q);
    EXPECT_TRUE(single == one[0] || (std::isnan(single) && std::isnan(one[0]))) << q << ": " << single << " " << one[0];
  }
  const LorvekVector<double> dx{0.0, 1.0, 1.0 + 1e-9, 2.0}, dy{1, 5, 9, 13};
  // A 1e-9 gap is wider than the double epsilon, so a double query interpolates inside it;
  // the gap's ends are rounded by about 2e-16, 2e-7 of its width, hence 1e-6 on y.
  EXPECT_NEAR(lorvek::base_algo::interp1m(dx, dy, 1.0 + 0.5e-9), 7.0, 1e-6);
  EXPECT_EQ(error_text([] { lorvek::base_algo::interp1m(LorvekVector<float>(), LorvekVector<float>(), 1.f); }),
            "lorvek error: interp1m: nothing to interpolate, input container xin is empty!\n");
  EXPECT_EQ(error_text([] { lorvek::base_algo::interp1m(LorvekVector<float>{1}, LorvekVector<float>(), 1.f); }),
            "lorvek error: interp1m: sizes of input containers xin and yin do not match!\n");
}
