// The resampler's step: segment records from frame headers, cache seeding, output counts at
// segment boundaries with the overshoot carried, the end-of-stream drop rule and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "../../test_support/ShippedCatalogue.h"
#include "ResamplerRig.h"
#include "qln/core/QLNLibrary.h"

using namespace qln_test;

namespace {

class ResamplerRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initLibrary(false);
    loadShippedCatalogue();
  }
};

TEST_F(ResamplerRun, FixedChangeEndsASegmentAfterItsLastOutputAndCarriesTheOvershoot) {
  ResamplerRig rig(44100, 48000, false, 70, 0);
  rig.connect();
  std::vector<float> const x = sine(1000, 44100, 0, 2000);

  // The first frame's segment needs samples beyond its end: nothing is emitted yet.
  EXPECT_EQ(rig.feed(x.data(), 1000), ISZERO);
  EXPECT_EQ(rig.lastEmitted(), 0);
  EXPECT_EQ(rig.rs().mOutput->fhead.origTimes.size(), 0);
  EXPECT_DOUBLE_EQ(rig.rs().mResB, 0.91875);
  EXPECT_EQ(rig.rs().mResA, 0.0);
  EXPECT_DOUBLE_EQ(rig.rs().mSegOutLen, 1000 / 0.91875);

  // Output 1089 (index 1088) is read at 999.6, the last inside the segment; the next one
  // lies 0.565 outputs into the second segment, which is where its count starts.
  EXPECT_EQ(rig.feed(x.data() + 1000, 1000), ISZERO);
  EXPECT_EQ(rig.lastEmitted(), 1089);
  double const carried = 1089 - 1000 / 0.91875;
  EXPECT_NEAR(rig.rs().mSegCount - std::floor(rig.rs().mSegCount), carried, 1e-9);
  FrameHeader const& oh = rig.rs().mOutput->fhead;
  ASSERT_EQ(oh.origTimes.size(), 2);
  EXPECT_DOUBLE_EQ(oh.origTimes[1], 1000 / 44100.0);
  EXPECT_EQ(oh.mDilation.size(), 1);
  EXPECT_EQ(oh.mTransposition.size(), 2);
  EXPECT_EQ(oh.mSampleRate, 48000);
}

TEST_F(ResamplerRun, SegmentsYieldTheirOutputCount) {
  struct {
    char const* name;
    double newRate;
    bool transpose;
    int len;
    double v0, v1;
    int outputs;  // emitted when the segment ends
  } const cases[] = {
      {"44.1 to 48 kHz", 48000, false, 1000, 1, 1, 1089},
      {"glide 1 to 2", 0, true, 300, 1, 2, 200},
      {"glide 2 to 1", 0, true, 300, 2, 1, 200},
      {"constant 1.5", 0, true, 300, 1.5, 1.5, 200},
      {"constant 0.5 at a rate change", 22050, true, 300, 0.5, 0.5, 300},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ResamplerRig rig(44100, c.newRate, c.transpose, 50, 1200);
    rig.connect();
    std::vector<float> const x = sine(500, 44100, 0, 3 * c.len);
    rig.feed(x.data(), c.len, c.v0, c.v1);
    EXPECT_EQ(rig.lastEmitted(), 0);
    // The second frame brings the samples the kernel needs past the first boundary.
    rig.feed(x.data() + c.len, c.len, c.v1, c.v1);
    EXPECT_EQ(rig.lastEmitted(), c.outputs);
    EXPECT_EQ(rig.finishedSegments(), 1);
    rig.feed(x.data() + 2 * c.len, c.len, c.v1, c.v1);
    rig.finish();
    EXPECT_EQ(rig.finishedSegments(), 3);
  }
}

TEST_F(ResamplerRun, SegmentRecordsFromTheHeader) {
  ResamplerRig rig(44100, 48000, false, 70, 0);
  rig.connect();
  FrameHeader& h = rig.in().fhead;
  double const R = 44100;
  // Four points, the middle pair equal: two records; with the factors in use the empty one
  // still consumes a count, so the last segment takes the second factor.
  h.origTimes.resize(0);
  for (double t : {0.0, 0.01, 0.01, 0.02}) h.origTimes.push_back(t);
  h.mDilation.resize(0);
  for (double d : {1.0, 1.0, 2.0}) h.mDilation.push_back(d);
  h.mTransposition.resize(0);
  for (int i = 0; i < 4; ++i) h.mTransposition.push_back(1.0);
  h.mvOriToVSegFactors.resize(0);
  h.mvOriToVSegFactors.push_back(0.5);
  h.mvOriToVSegFactors.push_back(2.0);
  h.mvNumOriToVSegFactors.resize(0);
  h.mvNumOriToVSegFactors.push_back(2);
  h.mvNumOriToVSegFactors.push_back(1);
  h.mOriTime = 0.02;
  h.mWinLength = 0;
  rig.step();
  QLNQueue<SegInfo*>& q = rig.rs().mSegments;
  ASSERT_EQ(q.size(), 2);
  auto it = q.begin();
  EXPECT_DOUBLE_EQ((*it)->mEnd - (*it)->mBegin, 0.01 * 0.5 * R);
  EXPECT_EQ((*it)->mOriToVSegFactor, 0.5);
  EXPECT_EQ((*it)->mHeader.mWinLength, -1);
  EXPECT_EQ((*it)->mHeader.mEnvTransFactor, -1.0);
  ++it;
  EXPECT_DOUBLE_EQ((*it)->mBegin, 0.01 * 0.5 * R);
  EXPECT_DOUBLE_EQ((*it)->mEnd - (*it)->mBegin, 0.01 * 2.0 * 2.0 * R);
  EXPECT_EQ((*it)->mOriToVSegFactor, 2.0);
  ASSERT_EQ((*it)->mHeader.origTimes.size(), 2);
  EXPECT_EQ((*it)->mHeader.origTimes[0], 0.01);
  EXPECT_EQ((*it)->mHeader.mDilation[0], 2.0);

  // Points within 2^-23 s: one segment of the last dilation times the new samples.
  rig.rs().mSegments.clear();
  h.origTimes.resize(0);
  for (double t : {1.0, 1.0, 1.0}) h.origTimes.push_back(t);
  h.mvNumOriToVSegFactors.resize(0);
  h.mDilation.resize(0);
  h.mDilation.push_back(1.0);
  h.mDilation.push_back(3.0);
  h.mOriTime = 0.02 + 500 / R;
  rig.step();
  ASSERT_EQ(q.size(), 1);
  EXPECT_NEAR(q.front()->mEnd - q.front()->mBegin, 1500, 1e-6);
  EXPECT_EQ(q.front()->mOriToVSegFactor, 1.0);
  // Nothing new: no segment.
  rig.step();
  EXPECT_EQ(q.size(), 1);
  // Segment records are recycled through the queue's pool.
  rig.rs().mSegments.clear();
  int const spare = q.spare();
  rig.step();
  h.mOriTime += 100 / R;
  rig.step();
  EXPECT_EQ(q.spare(), spare - 1);

  // A frame without points adds samples but no segment, and the step waits.
  rig.rs().mSegments.clear();
  h.origTimes.resize(0);
  h.mWinLength = 10;
  EXPECT_EQ(rig.step(), ISACTIV);
}

TEST_F(ResamplerRun, FirstFrameAndResetSeedTheCache) {
  ResamplerRig rig(44100, 48000, false, 70, 0);
  rig.connect();
  int const N = rig.rs().mHalfLength;
  for (float first : {0.7f, -0.3f}) {
    SCOPED_TRACE(first);
    std::vector<float> x(10, 0.25f);
    x[0] = first;
    rig.feed(x.data(), 10);
    Module_Resampler const& rs = rig.rs();
    ASSERT_EQ(rs.mCacheFill, N + 1 + 10);
    for (int i = 0; i <= N; ++i) ASSERT_EQ(rs.mCache[i], first) << i;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(rs.mCache[N + 1 + i], x[i]) << i;
    rig.rs().reset();
    EXPECT_TRUE(rs.mFirstRun);
    EXPECT_EQ(rs.mSegments.size(), 0);
  }
}

TEST_F(ResamplerRun, EndOfStreamKeepsTheOutputsOfTheSegmentRounded) {
  // len / 0.91875 = 1088.44: output 1089 lies 0.56 past the end and is dropped; for
  // 1089.52 the overshoot is 0.48 and output 1090 stays.
  struct {
    int len, outputs;
  } const cases[] = {{1000, 1088}, {1001, 1090}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.len);
    ResamplerRig rig(44100, 48000, false, 70, 0);
    rig.connect();
    std::vector<float> const x = sine(1000, 44100, 0, c.len);
    rig.feed(x.data(), c.len);
    EXPECT_EQ(rig.finish(), ISEOF);
    EXPECT_EQ(int(rig.out().size()), c.outputs);
    EXPECT_TRUE(rig.rs().mOutput->fhead.mEndOfInput);
    EXPECT_TRUE(rig.rs().mFlushed);
  }
}

TEST_F(ResamplerRun, FramesLongerThanConnectedForGrowTheCacheWithAWarning) {
  // An octave up halves the outputs, so frames far beyond the connected size still fit the
  // output frame while the cache must grow.
  int const size = 256;
  ResamplerRig rig(44100, 0, true, 50, 1200, size);
  rig.connect();
  rig.in().resize(6 * size, true);
  std::vector<float> const x = sine(1000, 44100, 0, 15 * size);
  ErrfileCapture out;
  rig.feed(x.data(), 3 * size, 2, 2);
  EXPECT_NE(out.take().find(LookupMessage("resampler:cacheoverflow")), std::string::npos);
  rig.feed(x.data() + 3 * size, 6 * size, 2, 2);
  // The key of the later frames holds a blank: it is printed as it stands.
  EXPECT_NE(out.take().find("resampler: cacheoverflow"), std::string::npos);
  rig.feed(x.data() + 9 * size, 6 * size, 2, 2);
  rig.finish();
  EXPECT_NEAR(double(rig.out().size()), 15 * size / 2.0, 1.0);
}

}  // namespace
