// quillon.play~ on the engine at every pair of DSP and source rates: the end of a sound and the
// tail after a pause come out whole and fall smoothly to silence, and "end" or "halted" follows
// the last audible sample within the marker's own delay.
#include "real_engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qlntest::Played;

constexpr long kVector = 64;
// Audible: above -60 dB of the 0.5 sine. Below it only the engine's fading residue lasts.
constexpr float kAudible = 5e-4f;

struct RateCase {
    double dsp, source;
};

struct Halt {
    const char *name;
    const char *settings; // box attributes
    const char *halt;     // the message at 1500 ms, or "" to play to the end
    const char *marker;
    double stretch;
};

TEST(RealEngineRates, TheTailAndTheMarkerAreTheSameAtEveryPairOfRates)
{
    const Halt halts[] = {
        {"end", "", "", "end", 1.0},
        {"pause", " @transpose -1200 @stretch 1.5", "pause", "halted", 1.5},
    };
    std::vector<RateCase> cases;
    for (double dsp : {44100.0, 48000.0, 96000.0})
        for (double source : {22050.0, 44100.0, 48000.0, 96000.0})
            cases.push_back({dsp, source});
    for (const RateCase &k : cases) {
        const std::string tone = qlntest::steady_tone("rates-" + std::to_string(int(k.source)) + ".wav", 440, 3,
                                                      k.source);
        for (const Halt &h : halts) {
            SCOPED_TRACE(std::string(h.name) + ": DSP " + std::to_string(int(k.dsp)) + " Hz, source " +
                         std::to_string(int(k.source)) + " Hz");
            std::vector<std::string> lines = {"dsp " + std::to_string(int(k.dsp)) + " " + std::to_string(kVector),
                                              "buffer snd \"" + tone + "\"",
                                              std::string("object p quillon.play~ snd 1") + h.settings,
                                              "at 0 p start", "at 0 p getlatency", "at 0 p getwindowsize"};
            if (*h.halt)
                lines.push_back(std::string("at 1500 p ") + h.halt);
            lines.push_back("until 6000");
            Played p = qlntest::play("", lines, qlntest::temp_dir() + "/rates-played.wav");
            ASSERT_TRUE(p.errors.empty()) << p.errors.front();
            ASSERT_EQ(p.out.samplerate, k.dsp);
            const double ms = k.dsp / 1000.0; // output frames per ms
            const long last = qlntest::last_above(p.out, kAudible);
            if (!*h.halt) // the source's 3 s, within one vector
                EXPECT_NEAR(double(last), 3000 * ms, double(kVector));
            else // the drain gives out what the engine held at the pause
                EXPECT_GT(double(last), 1500 * ms);

            // The largest step of the steady output, against the last 10 ms and what follows.
            // The end of the source is a cut at a zero crossing, which band-limited resampling
            // rings on (Gibbs) by less than a quarter of the sine's own slope.
            const float steady = qlntest::largest_step(p.out, long(500 * ms), long(1000 * ms));
            // After a pause, all that follows it.
            const long from = *h.halt ? long(1500 * ms) : last - long(10 * ms);
            const float tail = qlntest::largest_step(p.out, from, p.out.frames());
            EXPECT_LE(tail, 1.25f * steady) << "steady " << steady;

            // the marker once, after the last audible sample and no later than a vector plus the
            // marker's delay: (half a window + delay) x stretch + half a window, in source frames,
            // the engine's delay bounded by the latency the player reports (frames of the DSP)
            std::vector<double> marks = qlntest::sent_at(p, h.marker);
            ASSERT_EQ(marks.size(), 1u);
            ASSERT_GT(p.latency, 0);
            const double window = double(p.windowsize);
            ASSERT_GT(window, 0);
            const double delay = double(p.latency) * k.source / k.dsp;
            const double lag_ms = ((window / 2.0 + delay) * h.stretch + window / 2.0) / (k.source / 1000.0);
            const double last_ms = double(last) / ms;
            EXPECT_GE(marks[0], last_ms);
            EXPECT_LE(marks[0], last_ms + kVector / ms + lag_ms);
        }
    }
}

} // namespace
