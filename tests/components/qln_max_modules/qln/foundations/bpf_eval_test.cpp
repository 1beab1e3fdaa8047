// Breakpoint records as functions: evaluation with and without kept zeros, the interval mean
// against a direct integration, point removal, point reads, and empty or null records.

#include "qln/foundations/bpf_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace QLN_NAMESPACE;

namespace {

using Points = std::vector<std::pair<float, float>>;

struct Record {
  explicit Record(Points const& p) : r(bpf_NewBreakPoint()) {
    for (auto const& xy : p) EXPECT_TRUE(bpf_AddBreakPoint(r, xy.first, xy.second));
  }
  ~Record() { bpf_FreeBreakPoint(r); }
  Points points() const {
    Points p;
    for (int i = 0; i < r->count; ++i) p.emplace_back(r->x[i], r->y[i]);
    return p;
  }
  BreakPoint* r;
};

// The function the record stands for, in double: held at its ends, linear between points.
double direct(Points const& p, double x) {
  if (x <= p.front().first) return p.front().second;
  if (x >= p.back().first) return p.back().second;
  size_t k = 1;
  while (p[k].first < x) ++k;
  double const t = (x - p[k - 1].first) / (p[k].first - p[k - 1].first);
  return p[k - 1].second + t * (p[k].second - p[k - 1].second);
}

double directMean(Points const& p, double a, double b) {
  int const steps = 200000;
  double sum = 0;
  for (int i = 0; i < steps; ++i) sum += direct(p, a + (b - a) * (i + 0.5) / steps);
  return sum / steps;
}

}  // namespace

TEST(BpfEval, InsertionKeepsTheAbscissaeAscending) {
  Record rec({{2, 20}, {0, 0}, {1, 10}, {3, 30}, {1, 11}, {0, -1}, {3, 31}});
  // An equal first or last abscissa goes before or after; an equal inner one replaces.
  EXPECT_EQ(rec.points(), (Points{{0, -1}, {0, 0}, {1, 11}, {2, 20}, {3, 30}, {3, 31}}));
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(bpf_AddBreakPoint(rec.r, 10.f + i, 1.f));
  EXPECT_EQ(rec.r->capacity, 10 + 256 + 256);  // a full record grows by 256 points
  EXPECT_FALSE(bpf_AddBreakPoint(nullptr, 0, 0));
}

TEST(BpfEval, EvaluationTable) {
  Points const p = {{0, 1}, {1, 3}, {2, 0}, {4, 4}, {4, 8}, {5, 6}};
  Record rec(p);
  struct Case {
    float x, linear, keepingZeros;
  };
  Case const cases[] = {
      {-1, 1, 1},     {0, 1, 1},    // at or before the first point
      {0.5f, 2, 2},                 // interpolated
      {1, 3, 3},                    // a probe's exact hit
      {1.5f, 1.5f, 0},              // next to the zero at 2
      {3, 2, 0},      {2, 0, 0},    // on both segments that touch it
      {4.5f, 7, 7},                 // after the step at 4
      {5, 6, 6},      {9, 6, 6},    // at or after the last point
  };
  for (Case const& c : cases) {
    EXPECT_FLOAT_EQ(bpf_EvalBreakPoint(rec.r, c.x), c.linear) << c.x;
    EXPECT_FLOAT_EQ(bpf_EvalBreakPointForceZeros(rec.r, c.x), c.keepingZeros) << c.x;
  }
  // A step: the probe order meets (4, 4) or (4, 8) first; either is a point of the record.
  float const atStep = bpf_EvalBreakPoint(rec.r, 4);
  EXPECT_TRUE(atStep == 4 || atStep == 8) << atStep;

  Record one({{2, 5}});
  for (float x : {-10.f, 2.f, 10.f}) {
    EXPECT_EQ(bpf_EvalBreakPoint(one.r, x), 5);
    EXPECT_EQ(bpf_EvalBreakPointForceZeros(one.r, x), 5);
    EXPECT_EQ(bpf_EvalMeanBreakPoint(one.r, x, x + 3), 5);
  }
  Record empty({});
  EXPECT_EQ(bpf_EvalBreakPoint(empty.r, 1), 0);
  EXPECT_EQ(bpf_EvalBreakPointForceZeros(nullptr, 1), 0);
  EXPECT_EQ(bpf_EvalMeanBreakPoint(empty.r, 0, 1), 0);
}

TEST(BpfEval, MeanIsTheIntegralOfThePiecewiseLinearFunction) {
  Points const p = {{0, 1}, {1, 3}, {2, 0}, {3.5f, 4}, {4, 4}, {6, -2}, {7, 1}};
  Record rec(p);
  std::pair<float, float> const intervals[] = {
      {0.25f, 0.75f},  // inside one segment
      {0.5f, 2.5f},    // across two points
      {1, 4},          // from one point to another
      {-3, 9},         // beyond both ends: the end values are held
      {-3, -1},        // wholly before: y[0]
      {8, 12},         // wholly after: y[n-1]
      {0.3f, 6.7f},    // every piece once
      {2, 2},          // a = b: the value there
      {1.7f, 1.7f},
  };
  for (auto const& ab : intervals) {
    double const expected = ab.first == ab.second ? direct(p, ab.first) : directMean(p, ab.first, ab.second);
    // Float arithmetic on values of order 10: a few ulps of the sums.
    EXPECT_NEAR(bpf_EvalMeanBreakPoint(rec.r, ab.first, ab.second), expected, 1e-5) << ab.first << ' ' << ab.second;
    EXPECT_EQ(bpf_EvalMeanBreakPoint(rec.r, ab.first, ab.second), bpf_EvalMeanBreakPoint(rec.r, ab.second, ab.first));
  }
}

TEST(BpfEval, ExtractionRemovesTheNearestPoint) {
  struct Case {
    float x;
    Points left;
  };
  Points const p = {{0, 0}, {1, 1}, {2, 2}, {4, 4}};
  Case const cases[] = {
      {-5, {{1, 1}, {2, 2}, {4, 4}}},  // before: the first
      {9, {{0, 0}, {1, 1}, {2, 2}}},   // after: the last
      {2, {{0, 0}, {1, 1}, {4, 4}}},   // exact
      {3, {{0, 0}, {1, 1}, {2, 2}}},   // halfway: the later
      {2.9f, {{0, 0}, {1, 1}, {4, 4}}},
      {1.2f, {{0, 0}, {2, 2}, {4, 4}}},
  };
  for (Case const& c : cases) {
    Record rec(p);
    bpf_ExtractBreakPoint(rec.r, c.x);
    EXPECT_EQ(rec.points(), c.left) << c.x;
    EXPECT_EQ(rec.r->capacity, 10);
  }
  Record empty({});
  bpf_ExtractBreakPoint(empty.r, 1);
  bpf_ExtractBreakPoint(nullptr, 1);
  EXPECT_EQ(empty.r->count, 0);
}

TEST(BpfEval, PointReads) {
  Record rec({{0, 5}, {1, 6}});
  float x = -1, y = -1;
  EXPECT_TRUE(bpf_GetBreakPoint(rec.r, 1, &x, &y));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 6);
  for (int bad : {2, -1}) {
    x = y = -1;
    EXPECT_FALSE(bpf_GetBreakPoint(rec.r, bad, &x, &y));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
  }
  EXPECT_FALSE(bpf_GetBreakPoint(nullptr, 0, &x, &y));
}
