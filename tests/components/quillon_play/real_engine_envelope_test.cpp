// quillon.play~ on the engine, played by the host from a score file: a vowel transposed with
// the envelope preserved in the player's default (true-envelope) mode keeps its formants, and
// an envelope transposed far from the pitch leaves the pitch where it was asked for.
#include "real_engine_fixture.h"
#include "synthetic_vowel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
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

// Harmonics of 100 Hz up to 20 kHz at one level (a flat envelope) through a player transposed by
// `cents` with the envelope transposed by `envtrans`, the two more than 4800 cents apart. The
// output's pitch is the transposed one: its harmonics k f0 (k = 1 to 3, where the moved envelope
// still reads the flat band) stand at least 15 dB above the midpoints (k + 1/2) f0 between them,
// over 8192 frames half a second in. A pitch taken from the envelope's transposition instead
// (4 octaves away) puts no line on those harmonics: about 0 dB.
TEST(RealEngineEnvelope, AnEnvelopeTransposedFarFromThePitchLeavesThePitchAsAsked)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::Sound comb;
    comb.samplerate = qlntest::kVowelRate;
    std::vector<double> x(size_t(qlntest::kVowelRate), 0.0);
    for (int k = 1; k <= 200; ++k) {
        std::complex<double> z = std::polar(0.004, 0.3 * k * k);
        const std::complex<double> turn = std::polar(1.0, 2 * M_PI * 100.0 * k / qlntest::kVowelRate);
        for (double &v : x) {
            v += z.imag();
            z *= turn;
        }
    }
    comb.samples.assign(x.begin(), x.end());
    qlntest::write_sound(dir + "/comb.wav", comb);
    struct Row {
        double cents, envtrans;
    } const rows[] = {{560, -4800}, {-700, 4800}};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const size_t played = 1; // the two directions take one path
#else
    const size_t played = std::size(rows);
#endif
    for (size_t i = 0; i < played; ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(std::to_string(r.cents) + " cents, envelope " + std::to_string(r.envtrans));
        const Played p = qlntest::play("",
                                       {"dsp 44100 64", "buffer snd \"" + dir + "/comb.wav\"",
                                        "object p quillon.play~ snd 1 @enable-envtrans 1 @transpose " +
                                            std::to_string(r.cents) + " @envtrans " + std::to_string(r.envtrans),
                                        "at 0 p start", "until 1000"},
                                       dir + "/comb-played.wav");
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        const long n = 8192, from = long(0.5 * qlntest::kVowelRate);
        ASSERT_LE(from + n, p.out.frames());
        const double f0 = 100.0 * std::exp2(r.cents / 1200.0);
        double contrast = 0;
        for (int k = 1; k <= 3; ++k)
            contrast += 20 * std::log10(qlntest::harmonic_level(p.out.samples, 1, from, n, k * f0) /
                                        qlntest::harmonic_level(p.out.samples, 1, from, n, (k + 0.5) * f0)) / 3;
        EXPECT_GT(contrast, 15.0);
    }
}

} // namespace
