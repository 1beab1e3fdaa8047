// quillon.play~ on the engine, on a steady 0.5 sine: starting, halting and every jump of the
// read position come out without a click at identity settings as at others, and a change of
// transposition while playing leaves nothing above the tone.
#include "peak_frequency.h"
#include "real_engine_fixture.h"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

using qlntest::Played;

constexpr double kRate = 44100, kTone = 440;

long frames_at(double ms) { return std::lround(ms * kRate / 1000.0); }

// The largest sample step against the one the tone can make at its level around it: a sine of
// amplitude a at f moves by at most 2 a sin(pi f / rate) between samples. The level is the peak
// within one period on each side; below `floor` the floor is used, so a click in a quiet fade
// still shows.
double step_against_level(const qlntest::Sound &s, long from, long to, double hz, double floor)
{
    const double slope = 2 * std::sin(M_PI * hz / s.samplerate);
    const long P = long(std::ceil(s.samplerate / hz));
    double worst = 0;
    for (long i = std::max(from, P + 1); i < std::min(to, s.frames() - P); ++i) {
        float level = 0;
        for (long j = i - P; j <= i + P; ++j)
            level = std::max(level, std::abs(s.at(j, 0)));
        const double step = std::abs(s.at(i, 0) - s.at(i - 1, 0));
        worst = std::max(worst, step / (slope * std::max(double(level), floor)));
    }
    return worst;
}

// The energy at and above `hz` and all of it over `frames` frames from `from`: a
// Blackman-Harris window keeps the tone's own leakage below -92 dB past a few bins.
struct BandEnergy {
    double high, all;
};
BandEnergy band_energy(const qlntest::Sound &s, long from, long frames, double hz)
{
    std::vector<double> in(static_cast<size_t>(frames));
    std::vector<fftw_complex> spec(static_cast<size_t>(frames / 2 + 1));
    for (long i = 0; i < frames; ++i) {
        const double t = 2 * M_PI * double(i) / double(frames);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        in[size_t(i)] = s.at(from + i, 0) * w;
    }
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(frames), in.data(), spec.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    BandEnergy e{0, 0};
    for (long k = 1; k <= frames / 2; ++k) {
        const double v = spec[size_t(k)][0] * spec[size_t(k)][0] + spec[size_t(k)][1] * spec[size_t(k)][1];
        e.all += v;
        if (double(k) * s.samplerate / double(frames) >= hz)
            e.high += v;
    }
    return e;
}

// the energy at and above `hz` against all of it, dB
double energy_above_db(const qlntest::Sound &s, long from, long frames, double hz)
{
    const BandEnergy e = band_energy(s, from, frames, hz);
    return 10 * std::log10(e.high / e.all);
}

// The loudest energy above 8 kHz in any frame of 1024 (23 ms), every 256 frames from 600 ms on,
// against the steady tone's whole energy in such a frame at 500 ms, dB: where a click shows.
double loudest_click_db(const qlntest::Sound &s)
{
    const double tone = band_energy(s, frames_at(500), 1024, 0).all;
    double worst = -300;
    for (long f = frames_at(600); f + 1024 <= s.frames(); f += 256)
        worst = std::max(worst, 10 * std::log10(band_energy(s, f, 1024, 8000).high / tone));
    return worst;
}

struct Action {
    const char *name;
    std::vector<std::string> lines; // score lines after the object's creation
};

struct Setting {
    double stretch, cents;
};

// The tone through a mono player at the setting (and `attributes`), DSP at 44.1 kHz in blocks
// of `vector`, with the score's `actions` and its end at `until` ms.
Played play_tone(const std::string &tone, const Setting &k, const std::string &attributes, long vector,
                 const std::vector<std::string> &actions, long until, const std::string &out)
{
    std::vector<std::string> lines = {"dsp 44100 " + std::to_string(vector), "buffer snd \"" + tone + "\"",
                                      "object p quillon.play~ snd 1 @stretch " + std::to_string(k.stretch) +
                                          " @transpose " + std::to_string(k.cents) + attributes};
    lines.insert(lines.end(), actions.begin(), actions.end());
    lines.push_back("until " + std::to_string(until));
    return qlntest::play("", lines, qlntest::temp_dir() + "/" + out);
}

TEST(RealEngineClicks, StartingHaltingAndJumpsGiveNoStepAboveTheTonesOwn)
{
    const std::string tone = qlntest::steady_tone("clicks.wav", kTone, 10);
    const Action actions[] = {
        {"pause", {"at 0 p start", "at 1000 p pause"}},
        {"start after pause", {"at 0 p start", "at 800 p pause", "at 1000 p start"}},
        {"stop", {"at 0 p start", "at 1000 p stop"}},
        {"start from begin", {"at 0 p start", "at 700 p stop", "at 700 p begin 1234.5", "at 1000 p start"}},
        {"position", {"at 0 p start", "at 1000 p position 5123.4"}},
        {"loop point", {"at 0 p play 0 600.3 1 1"}},
        {"segment change", {"at 0 p play 0 600.3", "at 0 p append 5123.4 9000"}},
        {"play while playing", {"at 0 p start", "at 1000 p play 3210.9"}},
    };
    const Setting settings[] = {{1, 0}, {1.5, 300}};
    for (const Setting &k : settings) {
        const double hz = kTone * std::exp2(k.cents / 1200);
        for (const Action &a : actions) {
            SCOPED_TRACE(std::string(a.name) + " at stretch " + std::to_string(k.stretch) + ", " +
                         std::to_string(k.cents) + " cents");
            Played p = play_tone(tone, k, "", 64, a.lines, 2500, "clicks-played.wav");
            ASSERT_TRUE(p.errors.empty()) << p.errors.front();
            // the steady tone before anything happens; the actions come from 900 ms of output on
            const float steady = qlntest::largest_step(p.out, frames_at(200), frames_at(850));
            ASSERT_GT(steady, 0.5 * 2 * std::sin(M_PI * hz / kRate) * 0.5) << "no steady tone";
            // a sampled sine's peak is below its amplitude by 1 - cos(pi f / rate), 0.2 % here;
            // the rest of the 5 % is the level changing within the two periods
            EXPECT_LE(step_against_level(p.out, frames_at(200), p.out.frames(), hz, 0.05), 1.05);
            // The tone's level stays: no step above the steady tone's largest but for the 1 % its
            // level may ripple. Transformed, this rests on the fades of one and a half windows:
            // with 10 ms fades the side bins of the widened lobe failed the phase locking's
            // frequency test, kept phases of their own, and the tone swelled by up to 7.5 % for a few
            // ms around each jump.
            EXPECT_LE(qlntest::largest_step(p.out, frames_at(850), p.out.frames()), 1.01f * steady);
            // Nor a click, which spreads over the whole spectrum: above 8 kHz every 23 ms frame
            // from before the first action on stays 70 dB below the steady tone, the limit
            // transposition changes keep; a step of a tenth of the tone's amplitude reads -47 to
            // -56 dB there.
            EXPECT_LE(loudest_click_db(p.out), -70.0);
        }
    }
}


// Jumps closer together than a fade (one and a half windows, 35 ms at 1024): `position` every
// 5 ms, a loop of 7.3 ms, and `position` at every block of 32 frames with an analysis step of 16
// frames (32 under a sanitizer). Jumps between two feeds of the engine count as one (only the
// last is heard), so the engine's step bounds how many fades are under way: seven at the default
// step of 256, 96 at 16 and 48 at 32, more than the player holds. Each jump lands at another phase of the tone, so while fades
// overlap the mix is the tone at a lower level; what may not come is a step, which a fade
// dropped before its end makes (the mix falls at once to the streams left), a swell above the
// tone, or a level that stays low once the jumps are over.
TEST(RealEngineClicks, JumpsCloserThanAFadeGiveNoStepAndLeaveTheLevel)
{
    const std::string tone = qlntest::steady_tone("rapid.wav", kTone, 20);
    struct Row {
        const char *name;
        const char *attributes;
        int vector;
        std::vector<std::string> lines; // after the start at 0; the jumps from 1000 ms on
    };
    std::vector<std::string> every_5_ms, every_block;
    for (int k = 0; k < 40; ++k)
        every_5_ms.push_back("at " + std::to_string(1000 + 5 * k) + " p position " + std::to_string(2000 + 37.3 * k));
    for (int k = 0; k < 300; ++k) // a block of 32 frames is 0.726 ms
        every_block.push_back("at " + std::to_string(1000 + 0.7256 * k) + " p position " +
                              std::to_string(4000 + 37.3 * k));
    // under a sanitizer one corner: the most fades, transformed
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const Setting settings[] = {{1.5, 300}};
    const size_t first_row = 2;
    const char *const densest = " @oversamp 32";
#else
    const Setting settings[] = {{1, 0}, {1.5, 300}};
    const size_t first_row = 0;
    const char *const densest = " @oversamp 64";
#endif
    for (const Setting &k : settings) {
        const double hz = kTone * std::exp2(k.cents / 1200);
        const std::string speed = " " + std::to_string(1 / k.stretch); // `play` sets the stretch too
        const Row rows[] = {
            {"position every 5 ms", "", 64, every_5_ms},
            {"a loop of 7.3 ms", "", 64,
             {"at 1000 p play 3000 3007.3" + speed + " 1", "at 1300 p play 5000 100000" + speed}},
            {"position at every block", densest, 32, every_block},
        };
        for (size_t r = first_row; r < std::size(rows); ++r) {
            const Row &row = rows[r];
            SCOPED_TRACE(std::string(row.name) + " at stretch " + std::to_string(k.stretch) + ", " +
                         std::to_string(k.cents) + " cents");
            std::vector<std::string> actions = {"at 0 p start"};
            actions.insert(actions.end(), row.lines.begin(), row.lines.end());
            Played p = play_tone(tone, k, row.attributes, row.vector, actions, 3000, "rapid-played.wav");
            ASSERT_TRUE(p.errors.empty()) << p.errors.front();
            // the tone before the jumps, the start's fade and the engine's delay long over
            const float steady = qlntest::largest_step(p.out, frames_at(500), frames_at(950));
            ASSERT_GT(steady, 0.5 * 2 * std::sin(M_PI * hz / kRate) * 0.5) << "no steady tone";
            float peak = 0, most = 0, after = 0;
            for (long i = frames_at(500); i < frames_at(950); ++i)
                peak = std::max(peak, std::abs(p.out.at(i, 0)));
            for (long i = frames_at(950); i < p.out.frames(); ++i)
                most = std::max(most, std::abs(p.out.at(i, 0)));
            // and more than a second after the last jump
            for (long i = frames_at(2500); i < frames_at(2950); ++i)
                after = std::max(after, std::abs(p.out.at(i, 0)));
            // the limits of a single jump above: a step or a swell of the tone's own 1 % ripple,
            // nothing above 8 kHz within 70 dB of the tone. With four fades at most, the oldest
            // dropped at a fifth jump, the burst every 5 ms stepped by five times the tone's own
            // step and read -38 dB above 8 kHz.
            EXPECT_LE(qlntest::largest_step(p.out, frames_at(950), p.out.frames()), 1.01f * steady);
            EXPECT_LE(most, 1.01f * peak);
            EXPECT_NEAR(after, peak, 0.01 * peak);
            EXPECT_LE(loudest_click_db(p.out), -70.0);
        }
    }
}

// transpose between -300 and +300 cents every 50 ms: nothing above 8 kHz within 70 dB of the
// tone, and each pitch heard within 30 ms of its message
TEST(RealEngineClicks, TranspositionChangesLeaveNothingAboveTheTone)
{
    const std::string tone = qlntest::steady_tone("transposed.wav", kTone, 6);
    std::vector<std::string> lines = {"dsp 44100 64", "buffer snd \"" + tone + "\"", "object p quillon.play~ snd 1",
                                      "at 0 p start", "at 0 p getlatency"};
    for (int k = 0; k < 80; ++k)
        lines.push_back("at " + std::to_string(500 + 50 * k) + " p transpose " + (k % 2 ? "300" : "-300"));
    lines.push_back("until 5000");
    Played p = qlntest::play("", lines, qlntest::temp_dir() + "/transposed-played.wav");
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    ASSERT_GT(p.latency, 0);
    // in frames of 1024 (23 ms) every 256 across 3 s of changes; before the glide the worst
    // frame came within 65 dB of the tone
    double worst = -300;
    for (long f = frames_at(1000); f < frames_at(4000); f += 256)
        worst = std::max(worst, energy_above_db(p.out, f, 1024, 8000));
    EXPECT_LE(worst, -70.0);
    // 20 ms from 30 ms after each message: an upward change reaches the output about 27 ms after
    // its message and glides over one segment of 64 frames; a window still holding the old pitch
    // for a tenth of its length would read tens of cents off
    for (int k = 10; k < 70; ++k) {
        const double want = k % 2 ? 300 : -300;
        const double hz = qlntest::peak_hz(p.out, 0, frames_at(500 + 50 * k + 30), frames_at(20), 300, 600);
        EXPECT_NEAR(qlntest::cents(hz, kTone), want, 10.0) << "message " << k;
    }
}

} // namespace
