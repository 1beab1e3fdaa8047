// The sinusoid thresholds built in at build time: each entry is what the simulation gives for
// its inputs, to the bit, and is found under exactly those inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "qln/modules/analyse/fft/sin_threshold_simulation.h"
#include "qln/modules/analyse/fft/sin_threshold_table.h"

using namespace QLN_NAMESPACE;

namespace {

// Floats compared by their bits, so a table written or read back inexactly cannot pass.
template <class T>
bool sameBits(std::vector<T> const& a, std::vector<T> const& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SinThresholdTable, EveryEntryIsWhatTheSimulationGives) {
  ASSERT_GT(kBuiltInSinThresholdCount, 0);
  for (int i = 0; i < kBuiltInSinThresholdCount; ++i) {
    SCOPED_TRACE(i);
    SinThresholdInputs in;
    SinThresholdOutcome built, simulated;
    builtInSinThresholds(i, in, built);
    simulateSinThresholds(in, simulated);
    EXPECT_TRUE(sameBits(built.edges, simulated.edges));
    EXPECT_TRUE(sameBits(built.prob, simulated.prob));
    EXPECT_EQ(built.hist, simulated.hist);
    EXPECT_TRUE(sameBits(built.thresholds.mSinErrLevel, simulated.thresholds.mSinErrLevel));
    EXPECT_TRUE(sameBits(built.thresholds.mSinNBDThresh, simulated.thresholds.mSinNBDThresh));
    EXPECT_TRUE(sameBits(built.thresholds.mSinNBDFade, simulated.thresholds.mSinNBDFade));
    EXPECT_TRUE(sameBits(built.thresholds.mNoiseRatioThresh, simulated.thresholds.mNoiseRatioThresh));
    EXPECT_EQ(built.rngState, simulated.rngState);

    // Found only under its complete inputs: one window sample or the seed off misses.
    SinThresholdOutcome found;
    EXPECT_TRUE(findBuiltInSinThresholds(in, found));
    EXPECT_EQ(found.rngState, built.rngState);
    SinThresholdInputs off = in;
    off.window[off.window.size() / 2] *= 1.0f + 1e-6f;
    EXPECT_FALSE(findBuiltInSinThresholds(off, found));
    off = in;
    off.rngState ^= 1;
    EXPECT_FALSE(findBuiltInSinThresholds(off, found));
  }
}

}  // namespace
