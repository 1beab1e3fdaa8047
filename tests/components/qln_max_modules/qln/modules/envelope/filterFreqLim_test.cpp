// The step-limited tracker: bounded moves of the state, the accumulated scaled moves, resets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qln/modules/envelope/filterFreqLim.h"

using namespace QLN_NAMESPACE;

TEST(filterFreqLim, StepsAreBoundedAndAccumulated) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float maxStep;
    float in0, in1;        // state starts at 0; differences in - state
    float state0, state1;  // expected state
    float acc0, acc1;      // expected acc, fac 0.5, acc starts at 1
  };
  Case const cases[] = {
      {0.0f, 5.0f, -5.0f, 0.0f, 0.0f, 1.0f, 1.0f},       // never moves
      {2.0f, 5.0f, -5.0f, 2.0f, -2.0f, 2.0f, 0.0f},      // clamped both ways
      {2.0f, 1.5f, nan, 1.5f, -2.0f, 1.75f, 0.0f},       // a NaN difference meets -maxStep first
      {-1.0f, 5.0f, -5.0f, 5.0f, -5.0f, 3.5f, -1.5f},    // reset to the input
      {nan, 5.0f, -5.0f, 5.0f, -5.0f, 3.5f, -1.5f},      // NaN bound: as negative
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.maxStep);
    LorvekVector<float> in{c.in0, c.in1}, state{0.0f, 0.0f};
    LorvekVectorDC<float> acc{1.0f, 1.0f};
    filterFreqLim(in, state, c.maxStep, 0.5, acc);
    EXPECT_FLOAT_EQ(state[0], c.state0);
    EXPECT_FLOAT_EQ(state[1], c.state1);
    EXPECT_FLOAT_EQ(acc[0], c.acc0);
    EXPECT_FLOAT_EQ(acc[1], c.acc1);
  }
}

TEST(filterFreqLim, EmptyAccumulatorOrInputChangesNothing) {
  LorvekVector<float> in{3.0f}, state{0.0f};
  LorvekVectorDC<float> none;
  filterFreqLim(in, state, -1.0f, 1.0, none);
  EXPECT_EQ(state[0], 0.0f);
  LorvekVector<float> empty;
  LorvekVectorDC<float> acc{1.0f};
  filterFreqLim(empty, state, -1.0f, 1.0, acc);
  EXPECT_EQ(state[0], 0.0f);
  EXPECT_EQ(acc[0], 1.0f);
  // The same vector as input and state: a reset moves nothing.
  filterFreqLim(in, in, -1.0f, 1.0, acc);
  EXPECT_EQ(in[0], 3.0f);
  EXPECT_EQ(acc[0], 1.0f);
}
