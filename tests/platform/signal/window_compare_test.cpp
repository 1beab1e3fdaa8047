// The window-by-window comparison and the band energy read what was put into a sound, and the
// dense test sound's hits leave its held notes' bands alone.
#include "dense_music.h"
#include "window_compare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A copy delayed by 300 frames with one 10 ms window 1 dB louder and noise 40 dB down over
// another: the delay is found, the two windows read what was done to them and no other moves.
TEST(WindowCompare, ReadsTheDelayAndWhatWasDoneToEachWindow)
{
    const qlntest::Sound ref = qlntest::tones(1, 44100, 44100);
    qlntest::Sound out = ref;
    out.samples.insert(out.samples.begin(), 300, 0.0f);
    const long louder = 20 * 441, noisy = 50 * 441;
    for (long i = louder; i < louder + 441; ++i)
        out.samples[size_t(i + 300)] *= float(std::pow(10.0, 1.0 / 20));
    // a tone at 0.5 has a mean square of 1/8; ±a square noise has a²
    const double a = std::sqrt(0.125) * 0.01;
    for (long i = noisy; i < noisy + 441; ++i)
        out.samples[size_t(i + 300)] += float(i % 2 ? a : -a);
    const long lag = qlntest::find_lag(out, ref, 0, 2000);
    ASSERT_EQ(lag, 300);
    const qlntest::WindowComparison c = qlntest::compare_windows(out, ref, 0, lag);
    ASSERT_EQ(c.level.size(), 100u);
    EXPECT_EQ(c.worst_level_window, 20);
    EXPECT_NEAR(c.level[20], 1.0, 1e-4);
    double r2 = 0; // the tone's energy over its 2.2 periods in the window
    for (long i = noisy; i < noisy + 441; ++i)
        r2 += double(ref.at(i, 0)) * ref.at(i, 0);
    EXPECT_NEAR(c.snr[50], 10 * std::log10(r2 / (441 * a * a)), 0.01);
    EXPECT_EQ(c.below(30), 1);          // the louder window: a 1 dB step is 18.3 dB
    for (int w = 0; w < 100; ++w) {
        if (w != 20 && w != 50) {
            EXPECT_GT(c.snr[size_t(w)], 100) << w; // float rounding only
        }
    }
}

// A sine reads its mean square in a band around it and next to nothing beside it, whatever its
// frequency against the FFT's bins.
TEST(BandEnergy, ASineReadsItsMeanSquare)
{
    for (const double hz : {440.0, 443.3, 1000.7}) {
        qlntest::Sound s;
        s.samples.resize(8192);
        for (size_t i = 0; i < s.samples.size(); ++i)
            s.samples[i] = float(0.3 * std::sin(2 * M_PI * hz * double(i) / 44100 + 1));
        EXPECT_NEAR(qlntest::db(qlntest::band_energy(s, 0, 1000, 4096, {{hz - 40, hz + 40}}) / 0.045) / 2, 0.0, 0.01)
            << hz;
        EXPECT_LT(qlntest::band_energy(s, 0, 1000, 4096, {{hz + 100, hz + 200}}), 0.045 * 1e-6) << hz;
    }
}

// Over each hit and the 100 ms after it the held notes' bands hold the same energy with the hits
// as without them, within 0.05 dB: a change of their level through a hit is the engine's.
TEST(DenseMusic, HitsLeaveTheHeldNotesBandsAlone)
{
    qlntest::DenseMusicSettings set;
    set.seconds = 3;
    const qlntest::DenseMusic with = qlntest::dense_music(set);
    set.first_hit = 10; // none
    const qlntest::DenseMusic without = qlntest::dense_music(set);
    ASSERT_EQ(with.hits.size(), 5u);
    ASSERT_TRUE(without.hits.empty());
    ASSERT_EQ(with.partials.size(), 18u);
    const std::vector<qlntest::Band> bands = qlntest::partial_bands(with.partials, 25);
    for (const double t : with.hits) {
        const long from = long((t - 0.02) * 44100), frames = long(0.12 * 44100);
        const double a = qlntest::band_energy(with.sound, 0, from, frames, bands);
        const double b = qlntest::band_energy(without.sound, 0, from, frames, bands);
        EXPECT_NEAR(10 * std::log10(a / b), 0.0, 0.05) << t;
    }
}

} // namespace
