// quillon.play~ on the engine, played by the host from a score file: a vowel transposed with
// the envelope preserved in the player's default (true-envelope) mode keeps its formants.
#include "real_engine_fixture.h"
#include "synthetic_vowel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using qlntest::Played;

// The vowel (1 s, stereo) played at +500 cents with and without "@envpres 1"; its harmonic
// levels over 16384 frames of the middle against the input's envelope, as the engine's own
// check reads them: within 1.5 dB RMS with preservation (the true envelope passes over the
// harmonic peaks; the formant peaks between two harmonics leave the rest), above 5 dB without.
// The largest f0 is the vowel's own: it sets the estimator's order, and the default's (500 Hz)
// smooths over formants 130 Hz wide that harmonics of 150 Hz sample (3.1 dB RMS there).
TEST(RealEngineEnvelope, AVowelTransposedWithItsEnvelopePreservedKeepsItsFormants)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::Sound v;
    v.channels = 2;
    v.samplerate = qlntest::kVowelRate;
    v.samples = qlntest::vowel(long(qlntest::kVowelRate), 2);
    qlntest::write_sound(dir + "/vowel.wav", v);
    const double f0 = qlntest::kVowelF0 * std::exp2(500.0 / 1200.0);
    const std::vector<double> truth = qlntest::envelope_levels_db(f0, qlntest::vowel_gain);
    double distance[2] = {0, 0};
    for (int preserve : {1, 0}) {
        SCOPED_TRACE(preserve ? "preserved" : "moved");
        const std::string score = dir + "/vowel.score";
        std::ofstream(score) << "dsp 44100 64\n"
                             << "buffer snd \"" << dir << "/vowel.wav\"\n"
                             << "object p quillon.play~ snd 2 @transpose 500 @maxfreq 150 @envpres " << preserve
                             << "\n"
                             << "at 0 p getlatency\n"
                             << "at 0 p start\n"
                             << "until 1300\n";
        const Played p = qlntest::play(score, {}, dir + "/vowel-played.wav");
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_GT(p.latency, 0);
        const long n = 16384, from = p.latency + v.frames() / 2 - n / 2;
        ASSERT_LE(from + n, p.out.frames());
        distance[preserve] =
            qlntest::rms_difference_db(qlntest::harmonic_levels_db(p.out.samples, 2, from, n, f0), truth);
    }
    EXPECT_LT(distance[1], 1.5);
    EXPECT_GT(distance[0], 5.0) << "preserved " << distance[1];
}

} // namespace
