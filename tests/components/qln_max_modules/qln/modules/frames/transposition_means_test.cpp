// The means of a frame's transposition: the automatic mode's cases (1.0, 0.5, 2.0), a single
// breakpoint, coincident times, a ramp, and the one warning per mean for extreme factors.
#include <gtest/gtest.h>

#include <string>

#include "../../test_support/ErrfileCapture.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/modules/frames/transposition_means.h"

using namespace QLN_NAMESPACE;
using lorvek::LorvekVectorDC;

namespace {
LorvekVectorDC<double> vec(std::initializer_list<double> v) {
  LorvekVectorDC<double> r;
  for (double x : v) r.push_back(x);
  return r;
}

int count(std::string const& s, std::string const& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(TranspositionMeans, Cases) {
  struct Case {
    char const* name;
    LorvekVectorDC<double> t, p;
    double dilate, transp;
  };
  // Exact in binary: a ramp 1 -> 2 over one span weighs 2/3 and 3/2.
  Case const cases[] = {
      {"constant 1.0", vec({0.0, 0.01}), vec({1.0, 1.0}), 1.0, 1.0},
      {"constant 0.5", vec({0.0, 0.01}), vec({0.5, 0.5}), 2.0, 0.5},
      {"constant 2.0", vec({0.0, 0.01}), vec({2.0, 2.0}), 0.5, 2.0},
      {"one breakpoint", vec({0.3}), vec({2.0}), 0.5, 2.0},
      {"no breakpoint", vec({}), vec({}), 0.0, 0.0},
      {"coincident times", vec({0.25, 0.25}), vec({1.0, 2.0}), 1.0, 1.0},
      {"ramp", vec({0.0, 4.0}), vec({1.0, 2.0}), 2.0 / 3.0, 1.5},
      {"two intervals", vec({0.0, 1.0, 3.0}), vec({1.0, 1.0, 3.0}), (1.0 + 2.0 * 0.5) / 3.0, (1.0 + 2.0 * 2.0) / 3.0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(getMeanDilate(c.t, c.p), c.dilate);
    EXPECT_DOUBLE_EQ(getMeanTransp(c.t, c.p), c.transp);
    // A positive scale of the times (seconds to samples) changes nothing here.
    EXPECT_DOUBLE_EQ(getMeanDilate(c.t * 44100.0, c.p), c.dilate);
  }
}

TEST(TranspositionMeans, ExtremeFactorsWarnOncePerMeanAndWeighTheLaterFactor) {
  qln_test::ErrfileCapture capture;
  // Float factors make template instances of their own: no other test has raised their flags.
  LorvekVectorDC<double> const t = vec({0.0, 1.0});
  // 1 + (-2) < 0: the interval is weighed by its later factor.
  LorvekVectorDC<float> const pf = [] {
    LorvekVectorDC<float> r;
    r.push_back(1.0f);
    r.push_back(-2.0f);
    return r;
  }();
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(getMeanDilate(t, pf), -2.0);
    EXPECT_DOUBLE_EQ(getMeanTransp(t, pf), -2.0);
  }
  std::string const printed = capture.take();
  EXPECT_EQ(count(printed, "extreme transposition settings deteced, output may be noisy"), 2) << printed;
  // An overflowing weight (not finite) takes the same fallback.
  LorvekVectorDC<double> const huge = vec({1e308, 1.7e308});
  EXPECT_DOUBLE_EQ(getMeanTransp(t, huge), 1.7e308);
}
}  // namespace
