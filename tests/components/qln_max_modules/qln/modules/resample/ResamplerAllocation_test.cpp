// The resampler's step allocates nothing from the first: its cache, its segment records and
// its frames are made at connection; streams at a fixed rate and under gliding transposition.
#include <gtest/gtest.h>

#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "ResamplerRig.h"
#include "qln/core/QLNLibrary.h"

using namespace qln_test;

namespace {

TEST(ResamplerAllocation, SteadyStepsAllocateNothing) {
  initLibrary(false);
  struct {
    char const* name;
    double newRate;
    bool transpose;
  } const cases[] = {{"44.1 to 48 kHz", 48000, false}, {"gliding transposition", 0, true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ResamplerRig rig(44100, c.newRate, c.transpose, c.transpose ? 50 : 70, 1200);
    rig.connect();
    int const frame = 512;
    std::vector<float> const x = sine(440, 44100, 0, 64 * frame);
    rig.reserveOutput(4 * x.size());
    auto factor = [](int i) { return 1.0 + 0.5 * ((i % 4) / 4.0); };
    // The rig's own header gets its room; the resampler made its records at connection.
    FrameHeader& h = rig.in().fhead;
    for (auto* v : {&h.origTimes, &h.mDilation, &h.mTransposition}) v->reserve(4);
    AllocationCounter counter;
    for (int i = 0; i < 64; ++i) rig.feed(x.data() + i * frame, frame, factor(i), factor(i + 1));
    EXPECT_EQ(counter.count(), 0) << "from the first step";
    EXPECT_GT(rig.out().size(), 50u * frame);
  }
}

// Each record copies the input's whole header: a header the input reserved wider than the
// records' own room (a dense time map, user data) and a transposition an octave down, which
// keeps many frames' segments queued, still allocate nothing from the first step.
TEST(ResamplerAllocation, RecordsHoldTheInputHeaderAsItIsReservedAndManyQueuedFrames) {
  initLibrary(false);
  ResamplerRig rig(44100, 0, true, 70, 1200);
  int const points = 12, userData = 24;  // above the records' own room of 8 points
  FrameHeader& h = rig.in().fhead;
  h.reserveTimeMap(points + 1);
  h.mUserData.resize(userData);
  h.mRtParamIndex.reserve(P_handle::kRtParamCapacity);
  rig.connect();
  int const frame = 480;
  std::vector<float> const x = sine(440, 44100, 0, 48 * frame);
  rig.reserveOutput(8 * x.size());
  std::vector<double> lengths(points, double(frame) / points), v(points + 1);
  AllocationCounter counter;
  for (int i = 0; i < 48; ++i) {
    h.mUserData.resize(userData - i % 3);
    for (int k = 0; k <= points; ++k) v[k] = 0.5 + 0.01 * ((i + k) % 5);  // about an octave down
    rig.feed(x.data() + i * frame, frame, lengths.data(), points, v.data());
  }
  EXPECT_EQ(counter.count(), 0) << "from the first step";
  EXPECT_GT(rig.out().size(), 60u * frame);  // an octave down: nearly twice the input
}

}  // namespace
