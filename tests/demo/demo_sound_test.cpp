// The demo's sound is what the README says it is: 6 s of stereo at 44.1 kHz, its held tone at
// 220 Hz from start to end, the right channel the left 30 frames late, nothing clipped.
#include "DemoSound.h"
#include "peak_frequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

qlntest::Sound demo()
{
    qlntest::Sound s;
    s.channels = qlndemo::kChannels;
    s.samplerate = qlndemo::kSampleRate;
    s.samples = qlndemo::render();
    return s;
}

TEST(DemoSound, SixSecondsOfStereoWithTheRightChannelLate)
{
    const qlntest::Sound s = demo();
    ASSERT_EQ(s.frames(), long(6 * 44100));
    float peak = 0;
    for (float v : s.samples)
        peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.7f, 1e-6f); // float rounding of the gain that sets it
    for (long i = 0; i < s.frames(); ++i) {
        const float late = i >= qlndemo::kRightDelay ? s.at(i - qlndemo::kRightDelay, 0) : 0.0f;
        ASSERT_EQ(s.at(i, 1), late) << "frame " << i;
    }
}

// The held tone is steady: the same pitch in every second of its span. What plays over it leaks
// into its band at a small fraction r of its level, which moves the peak by at most r times the
// half width of a 1 s Hann main lobe (2 Hz): 0.2 cents allows r up to 1.3 %, and is still a
// hundredth of the 25 cents a vibrato would show.
TEST(DemoSound, TheHeldToneStaysAt220Hz)
{
    const qlntest::Sound s = demo();
    for (double from = 0.5; from + 1.0 <= qlndemo::kHeldTo - 0.3; from += 1.0) {
        SCOPED_TRACE("second from " + std::to_string(from) + " s");
        const double hz = qlntest::peak_hz(s, 0, long(from * 44100), 44100, 200, 240);
        EXPECT_NEAR(qlntest::cents(hz, qlndemo::kHeldHz), 0.0, 0.2) << hz << " Hz";
    }
}

} // namespace
