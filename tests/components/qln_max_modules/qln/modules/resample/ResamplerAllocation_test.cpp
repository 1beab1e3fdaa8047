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

}  // namespace
