// The weighted median and the two delay lines of the f0 track: values, delays, the drain at
// the end of the input and the confidence filter.
#include "qln/modules/analyse/f0/F0Smoothing.h"

#include <gtest/gtest.h>

#include <vector>

#include "qln/core/QLNLibrary.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;

namespace {

class Quiet : public testing::Environment {
  void SetUp() override { initLibrary(false); }
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new Quiet);

struct Out {
  int status;
  float v[4];
  double time;
};

Out step(F0DelayLine& line, F0DelayLine::Kind kind, int status, float f0, float amp, double time, float conf = 1,
         bool weighted = false, double filter = 0) {
  Out o{0, {-9, -9, -9, -9}, -9};
  o.status = line.run(kind, status, {{f0, 0.5f, amp, conf}}, time, weighted, filter, o.v, &o.time);
  return o;
}

}  // namespace

TEST(F0Smoothing, WeightedMedian) {
  std::pair<float, float> equal[] = {{400, 1}, {100, 1}, {200, 1}};
  float r = 0;
  ASSERT_TRUE(wmedian(equal, 3, &r));
  EXPECT_EQ(r, 200);
  // Weights 1, 1, 2 on 100, 200, 400: half 2 lies between the midpoints 1.5 and 3 of 200 and
  // 400, a third of the way.
  std::pair<float, float> heavy[] = {{100, 1}, {200, 1}, {400, 2}};
  ASSERT_TRUE(wmedian(heavy, 3, &r));
  EXPECT_FLOAT_EQ(r, 200 + (400 - 200) * (2 - 1.5f) / (3 - 1.5f));
  std::pair<float, float> none[] = {{100, 0}, {200, 0}};
  EXPECT_FALSE(wmedian(none, 2, &r));
  EXPECT_FALSE(wmedian(none, 0, &r));
}

TEST(F0Smoothing, PreSmoothingRunsFourFramesBehindAndDrains) {
  F0DelayLine line;
  line.configure(5);
  float const track[] = {100, 100, 300, 100, 100, 100, 100};
  std::vector<Out> outs;
  for (int i = 0; i < 7; ++i) {
    Out o = step(line, F0DelayLine::ePre, ISACTIV, track[i], 1, 0.01 * i);
    if (i < 4) {
      EXPECT_EQ(o.status, ISSKIP) << i;
    } else {
      ASSERT_EQ(o.status, ISACTIV) << i;
      EXPECT_DOUBLE_EQ(o.time, 0.01 * (i - 4)) << "the frame four behind the newest";
      outs.push_back(o);
    }
  }
  // The outlier at frame 2 is the median of no window.
  for (Out const& o : outs) EXPECT_EQ(o.v[0], 100);
  // End of input: the four frames still queued come out one per step (each step asks to be
  // resumed), then -1.
  for (int k = 3; k < 7; ++k) {
    Out o = step(line, F0DelayLine::ePre, ISEOF, 0, 0, 0);
    EXPECT_EQ(o.status, ISLOOP) << k;
    EXPECT_DOUBLE_EQ(o.time, 0.01 * k);
  }
  EXPECT_EQ(step(line, F0DelayLine::ePre, ISEOF, 0, 0, 0).status, ISEOF);
}

TEST(F0Smoothing, WeightedPreSmoothingWithZeroAmplitudesGivesZeros) {
  F0DelayLine line;
  line.configure(3);
  step(line, F0DelayLine::ePre, ISACTIV, 100, 0, 0.0);
  step(line, F0DelayLine::ePre, ISACTIV, 110, 0, 0.1);
  Out o = step(line, F0DelayLine::ePre, ISACTIV, 120, 0, 0.2, 1, true);
  ASSERT_EQ(o.status, ISACTIV);
  for (float v : o.v) EXPECT_EQ(v, 0);
}

TEST(F0Smoothing, PostSmoothingStartsWithTwoFramesAfterTheCentreAndFilters) {
  F0DelayLine line;
  line.configure(5);
  EXPECT_EQ(step(line, F0DelayLine::ePost, ISACTIV, 200, 1, 0.0).status, ISSKIP);
  EXPECT_EQ(step(line, F0DelayLine::ePost, ISACTIV, 210, 1, 0.1).status, ISSKIP);
  Out o = step(line, F0DelayLine::ePost, ISACTIV, 400, 1, 0.2);
  ASSERT_EQ(o.status, ISACTIV);
  EXPECT_DOUBLE_EQ(o.time, 0.0);
  EXPECT_EQ(o.v[0], 210);  // median of 200, 210, 400
  // A centre whose confidence 0.4 is below the filter 0.5: f0 0, the other values its own.
  F0DelayLine filtered;
  filtered.configure(3);
  step(filtered, F0DelayLine::ePost, ISACTIV, 200, 0.7f, 0.0, 0.4f, false, 0.5);
  o = step(filtered, F0DelayLine::ePost, ISACTIV, 200, 0.7f, 0.1, 0.9f, false, 0.5);
  ASSERT_EQ(o.status, ISACTIV);
  EXPECT_EQ(o.v[0], 0);
  EXPECT_EQ(o.v[1], 0.5f);
  EXPECT_EQ(o.v[2], 0.7f);
  EXPECT_EQ(o.v[3], 0.4f);
  // The drain: the last frame, then -1.
  o = step(filtered, F0DelayLine::ePost, ISEOF, 0, 0, 0, 0, false, 0.5);
  EXPECT_EQ(o.status, ISLOOP);
  EXPECT_FLOAT_EQ(o.v[0], 200);
  EXPECT_EQ(step(filtered, F0DelayLine::ePost, ISEOF, 0, 0, 0).status, ISEOF);
}
