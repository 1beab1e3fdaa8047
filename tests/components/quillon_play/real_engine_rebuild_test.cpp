// quillon.play~ on the engine, on a steady 0.5 sine: a setting that rebuilds the handle while it
// plays fades the old handle into the new one, with no step, no lost source and "end" on time.
#include "real_engine_fixture.h"
#include "synthetic_vowel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using qlntest::Played;

constexpr double kRate = 44100, kTone = 440;
constexpr long kVector = 64;

long frames_at(double ms) { return std::lround(ms * kRate / 1000.0); }

// the value of the last "position" reply, ms; -1 without one
double last_position(const Played &p)
{
    double ms = -1;
    for (const auto &o : p.report.outlets)
        if (o.selector == gensym("position") && o.atoms.size() == 1)
            ms = atom_getfloat(&o.atoms[0]);
    return ms;
}

// the time of the first sample at or after `from` ms of half the tone's level, ms; -1 without one
double rises(const Played &p, double from)
{
    for (long i = frames_at(from); i < p.out.frames(); ++i)
        if (std::abs(p.out.at(i, 0)) >= 0.25f)
            return 1000.0 * double(i) / kRate;
    return -1.0;
}

// the largest difference between neighbouring samples of a channel in [from, to)
float largest_step(const qlntest::Sound &s, int channel, long from, long to)
{
    float step = 0;
    for (long i = std::max(1L, from); i < std::min(to, s.frames()); ++i)
        step = std::max(step, std::abs(s.at(i, channel) - s.at(i - 1, channel)));
    return step;
}

// The tone through a mono player with `attributes`, started at 0, the score's `actions`, a
// position asked for at `ask` ms, until "end" (at most `until` ms).
Played play_tone(const std::string &tone, const std::string &attributes, const std::vector<std::string> &actions,
                 double ask, long until)
{
    std::vector<std::string> lines = {"dsp 44100 " + std::to_string(kVector), "buffer snd \"" + tone + "\"",
                                      "object p quillon.play~ snd 1" + attributes, "at 0 p start",
                                      "at " + std::to_string(ask) + " p getposition"};
    lines.insert(lines.end(), actions.begin(), actions.end());
    lines.push_back("until p end");
    lines.push_back("until " + std::to_string(until));
    return qlntest::play("", lines, qlntest::temp_dir() + "/rebuild-played.wav");
}

struct Toggle {
    const char *on, *off; // messages; the box's attributes set what `on` needs besides
    const char *attributes;
};

// Each rebuilding setting switched on at 1 s and back at 1.6 s under the tone, against the same
// box without the switches: the tone's own step, position and end stay.
TEST(RealEngineRebuild, EachRebuildingSettingFadesWithoutAStepOrALoss)
{
    const std::string tone = qlntest::steady_tone("rebuild.wav", kTone, 3);
    const Toggle toggles[] = {
        {"transients 1", "transients 0", ""},
        {"stereopres 1", "stereopres 0", ""},
        {"shapeinv 1", "shapeinv 0", ""},
        {"envpres 1", "envpres 0", ""},
        {"envmode lpc", "envmode trueenv", " @envpres 1"},
        {"sinmode additive", "sinmode vocoder", ""},
        {"enable-remix 1", "enable-remix 0", ""},
        {"transmode freq", "transmode time", ""},
        {"windowsize 2048", "windowsize 1024", ""},
        {"oversamp 8", "oversamp 4", ""},
        {"fftover 1", "fftover 0", ""},
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const Toggle *const rows[] = {&toggles[0], &toggles[8]}; // a handle of its own window
#else
    std::vector<const Toggle *> rows;
    for (const Toggle &t : toggles)
        rows.push_back(&t);
#endif
    for (const Toggle *row : rows) {
        const Toggle &t = *row;
        SCOPED_TRACE(t.on);
        const Played plain = play_tone(tone, t.attributes, {}, 2200, 6000);
        ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
        const Played p = play_tone(tone, t.attributes,
                                   {std::string("at 1000 p ") + t.on, std::string("at 1600 p ") + t.off}, 2200, 6000);
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        const float steady = qlntest::largest_step(plain.out, frames_at(200), frames_at(2900));
        ASSERT_GT(steady, 0.9 * 2 * std::sin(M_PI * kTone / kRate) * 0.5) << "no steady tone";
        EXPECT_LE(qlntest::largest_step(p.out, frames_at(900), frames_at(2900)), 1.05f * steady);
        const double vector_ms = 1000.0 * kVector / kRate;
        EXPECT_NEAR(last_position(p), last_position(plain), vector_ms);
        ASSERT_GT(plain.end_ms, 0);
        EXPECT_NEAR(p.end_ms, plain.end_ms, vector_ms);
    }
}

// Settings switched on and back while the player rests after a pause, against the same pause
// and resume without them: the rebuilt handle sounds after the delay the one it replaced would
// have given, so the resumed tone rises, the position stands and "end" comes as without the
// rebuilds (a new handle that sounded at once would be the old one's 29 ms early).
TEST(RealEngineRebuild, AResumeAfterRebuildsAtRestIsHeardAsWithoutThem)
{
    const std::string tone = qlntest::steady_tone("rest.wav", kTone, 2);
    const Toggle toggles[] = {{"envpres 1", "envpres 0", ""}, {"windowsize 2048", "windowsize 1024", ""}};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const size_t rows = 1;
#else
    const size_t rows = std::size(toggles);
#endif
    const double vector_ms = 1000.0 * kVector / kRate;
    for (size_t r = 0; r < rows; ++r) {
        const Toggle &t = toggles[r];
        SCOPED_TRACE(t.on);
        const std::vector<std::string> rest = {"at 600 p pause", "at 1300 p start"};
        const Played plain = play_tone(tone, t.attributes, rest, 1500, 5000);
        std::vector<std::string> rebuilt = rest;
        rebuilt.insert(rebuilt.end(), {std::string("at 900 p ") + t.on, std::string("at 1000 p ") + t.off});
        const Played p = play_tone(tone, t.attributes, rebuilt, 1500, 5000);
        ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_GT(rises(plain, 1300), 1300);
        EXPECT_NEAR(rises(p, 1300), rises(plain, 1300), vector_ms);
        const float steady = qlntest::largest_step(plain.out, frames_at(1400), frames_at(1900));
        EXPECT_LE(qlntest::largest_step(p.out, frames_at(1300), frames_at(1900)), 1.05f * steady);
        EXPECT_NEAR(last_position(p), last_position(plain), vector_ms);
        ASSERT_GT(plain.end_ms, 0);
        EXPECT_NEAR(p.end_ms, plain.end_ms, vector_ms);
    }
}

// An envelope switch during the drain of a pause, while the tone is transposed, switched back
// before the resume: the handle that drains was built without the envelope and keeps its
// transposition as it was built, so the resumed tone rises and "end" comes as without the
// switches, within a vector (where the draining handle took the envelope's split of the
// transposition, the resume came 6 ms early).
TEST(RealEngineRebuild, AnEnvelopeSwitchDuringADrainLeavesTheDrainingHandlesTransposition)
{
    const std::string tone = qlntest::steady_tone("rebuild-drain.wav", kTone, 1.2);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::vector<const char *> settings = {" @transpose -500"};
#else
    const std::vector<const char *> settings = {" @transpose -500", " @stretch 1.5 @transpose 300"};
#endif
    const double vector_ms = 1000.0 * kVector / kRate;
    for (const char *attributes : settings) {
        SCOPED_TRACE(attributes);
        const std::vector<std::string> rest = {"at 250 p pause", "at 450 p start"};
        std::vector<std::string> switched = rest;
        switched.insert(switched.end(), {"at 300 p envpres 1", "at 350 p envpres 0"}); // both drains last past 330 ms
        const Played plain = play_tone(tone, attributes, rest, 500, 4000);
        const Played p = play_tone(tone, attributes, switched, 500, 4000);
        ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_GT(rises(plain, 450), 450);
        EXPECT_NEAR(rises(p, 450), rises(plain, 450), vector_ms);
        ASSERT_GT(plain.end_ms, 0);
        EXPECT_NEAR(p.end_ms, plain.end_ms, vector_ms);
    }
}

// The hand-over where the stream is not the plain one: stretched and transposed (the engine
// resamples its output), stretched four times (a new handle's first window is then four times
// as long, and an attack to its transient detection unless it is fed the stream before), from a
// source at another rate (its input), in stereo, and in a loop of 507 ms with a segment after it,
// switched just after jumps of what the engine is fed. The tone keeps its own steps, and the
// markers their times within a vector and the whole ms a marker is scheduled in. The position
// keeps its vector but where the engine resamples (a transposition, a source at another rate):
// its hops are then no whole number of the frames fed, and the frames fed ahead of what is heard
// may differ by up to one hop (256 frames, 5.8 ms).
TEST(RealEngineRebuild, HandOversKeepTheToneStretchedResampledInStereoAndLooping)
{
    struct Context {
        const char *name, *attributes, *start, *list;
        double rate, seconds;
        int channels;
        double position_ms; // the position's tolerance
        bool sanitized;     // played under a sanitizer too
    };
    const double vector_ms = 1000.0 * kVector / kRate, hop_ms = 1000.0 * 256 / kRate;
    const Context contexts[] = {
        {"stretched and transposed", " @stretch 1.5 @transpose 300", "start", "", 44100, 3, 1, hop_ms, false},
        {"stretched four times", " @stretch 4", "start", "", 44100, 1, 1, vector_ms, true},
        {"a 48 kHz source", "", "start", "", 48000, 3, 1, hop_ms, false},
        {"stereo", "", "start", "", 44100, 3, 2, vector_ms, true},
        {"a loop, then a segment", "", "play 0 507.3 1 1", "append 1000 1700", 44100, 3, 1, vector_ms, false},
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool sanitizer = true;
#else
    const bool sanitizer = false;
#endif
    for (const Context &c : contexts) {
        if (sanitizer && !c.sanitized)
            continue;
        SCOPED_TRACE(c.name);
        qlntest::Sound s;
        s.samplerate = c.rate;
        s.channels = c.channels;
        const long frames = long(c.seconds * c.rate);
        s.samples.resize(size_t(frames * c.channels));
        for (long i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                s.samples[size_t(i * c.channels + ch)] =
                    float(0.5 * std::sin(2 * M_PI * (kTone + 110 * ch) * double(i) / c.rate));
        const std::string tone = qlntest::temp_dir() + "/rebuild-context.wav";
        qlntest::write_sound(tone, s);
        auto run = [&](const std::vector<std::string> &actions) {
            std::vector<std::string> lines = {"dsp 44100 64", "buffer snd \"" + tone + "\"",
                                              "object p quillon.play~ snd " + std::to_string(c.channels) +
                                                  c.attributes,
                                              std::string("at 0 p ") + c.start, "at 2200 p getposition"};
            if (c.list[0])
                lines.push_back(std::string("at 0 p ") + c.list);
            lines.push_back("at 1800 p loop 0");
            lines.insert(lines.end(), actions.begin(), actions.end());
            lines.push_back("until 5000");
            return qlntest::play("", lines, qlntest::temp_dir() + "/rebuild-context-played.wav");
        };
        const Played plain = run({});
        ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
        // each just after the engine was fed a jump back to the loop's start, 25 ms before it is heard
        const Played p = run({"at 1000 p transients 1", "at 1507 p transients 0"});
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        for (int ch = 0; ch < c.channels; ++ch) {
            const float steady = largest_step(plain.out, ch, frames_at(200), frames_at(2900));
            EXPECT_LE(largest_step(p.out, ch, frames_at(900), frames_at(2900)), 1.05f * steady) << "channel " << ch;
        }
        EXPECT_NEAR(last_position(p), last_position(plain), c.position_ms);
        for (const char *marker : {"loop", "next", "end"}) {
            const std::vector<double> got = qlntest::sent_at(p, marker), want = qlntest::sent_at(plain, marker);
            ASSERT_EQ(got.size(), want.size()) << marker;
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], want[i], vector_ms + 1.0) << marker << " " << i;
        }
    }
}

// Where the engine's hops fall off the blocks (a stretch, a transposition it resamples for), a
// rebuilt handle splits what it has not given out yet between output it made and its delay
// otherwise than the handle it replaced. Tones of six lengths, rebuilt while playing and while
// resting, against the same renders without the rebuilds: "end" comes in the same block, but
// where the two lie within a few frames of a block's edge (the rebuilt handle starts on a whole
// frame): at most one of the twelve, none more than a vector off. The sound is over by the block
// of "end" in both, and its last sample above -80 dB lies within a hop of the output of the
// plain render's (the rebuilt handle's phases differ).
TEST(RealEngineRebuild, EndComesWithTheSoundAfterRebuildsWhereHopsFallOffTheBlocks)
{
    struct Setting {
        const char *attributes;
        double hop_out; // an analysis hop (256 frames) at the output, frames
    };
    const Setting settings[] = {{" @stretch 1.5 @transpose 300", 256 * 1.5 / std::exp2(0.25)},
                                {" @stretch 0.7", 256 * 0.7},
                                {" @transpose -500", 256 / std::exp2(-500.0 / 1200)}};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const size_t played = 1;
    const std::vector<long> extras = {0, 160};
#else
    const size_t played = std::size(settings);
    const std::vector<long> extras = {0, 40, 80, 120, 160, 200};
#endif
    const std::vector<std::string> playing = {"at 1000 p envpres 1", "at 1300 p envpres 0"};
    const std::vector<std::string> rest = {"at 600 p pause", "at 1300 p start"};
    std::vector<std::string> rebuilt_at_rest = rest;
    rebuilt_at_rest.insert(rebuilt_at_rest.end(), {"at 900 p envpres 1", "at 1000 p envpres 0"});
    for (size_t i = 0; i < played; ++i) {
        const Setting &s = settings[i];
        SCOPED_TRACE(s.attributes);
        int apart = 0;
        for (long extra : extras) {
            qlntest::Sound tone;
            tone.samplerate = kRate;
            tone.samples.resize(size_t(frames_at(2000) + extra));
            for (size_t f = 0; f < tone.samples.size(); ++f)
                tone.samples[f] = float(0.5 * std::sin(2 * M_PI * kTone * double(f) / kRate));
            const std::string path = qlntest::temp_dir() + "/rebuild-end.wav";
            qlntest::write_sound(path, tone);
            const std::pair<std::vector<std::string>, std::vector<std::string>> pairs[] = {
                {{}, playing}, {rest, rebuilt_at_rest}};
            for (const auto &[plain_actions, rebuilt_actions] : pairs) {
                SCOPED_TRACE(std::to_string(extra) + " frames more, " + (plain_actions.empty() ? "playing" : "at rest"));
                const Played plain = play_tone(path, s.attributes, plain_actions, 100, 6000);
                const Played p = play_tone(path, s.attributes, rebuilt_actions, 100, 6000);
                ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
                ASSERT_TRUE(p.errors.empty()) << p.errors.front();
                ASSERT_GT(plain.end_ms, 0);
                ASSERT_GT(p.end_ms, 0);
                const long end = frames_at(p.end_ms), plain_end = frames_at(plain.end_ms);
                EXPECT_LE(std::abs(end - plain_end), kVector);
                apart += end != plain_end;
                EXPECT_LT(qlntest::last_above(p.out), end + kVector);
                EXPECT_LT(qlntest::last_above(plain.out), plain_end + kVector);
                EXPECT_NEAR(qlntest::last_above(p.out, 1e-4f), qlntest::last_above(plain.out, 1e-4f), s.hop_out);
            }
        }
        EXPECT_LE(apart, 1) << "of " << 2 * extras.size();
    }
}

// A stereo player rebuilt for one channel at 1 s and for two at 1.6 s while a stereo tone plays: the
// first channel goes on as without the switches and the second fades out and in again over the
// hand-over's fade, with no step beyond the tone's own; position and "end" within a vector.
TEST(RealEngineRebuild, AChangeOfChannelsFadesLikeTheOtherSettings)
{
    qlntest::Sound s;
    s.samplerate = kRate;
    s.channels = 2;
    s.samples.resize(size_t(3 * kRate * 2));
    for (long i = 0; i < long(3 * kRate); ++i)
        for (int ch = 0; ch < 2; ++ch)
            s.samples[size_t(i * 2 + ch)] = float(0.5 * std::sin(2 * M_PI * (kTone + 110 * ch) * double(i) / kRate));
    const std::string tone = qlntest::temp_dir() + "/rebuild-channels.wav";
    qlntest::write_sound(tone, s);
    auto run = [&](const std::vector<std::string> &actions) {
        std::vector<std::string> lines = {"dsp 44100 64", "buffer snd \"" + tone + "\"", "object p quillon.play~ snd 2",
                                          "at 0 p start", "at 2200 p getposition", "until p end", "until 6000"};
        lines.insert(lines.end(), actions.begin(), actions.end());
        return qlntest::play("", lines, qlntest::temp_dir() + "/rebuild-channels-played.wav");
    };
    const Played plain = run({});
    ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
    // channels takes effect at the next build: a rebuilding setting with it
    const Played p = run({"at 1000 p channels 1", "at 1000 p transients 1", "at 1600 p channels 2",
                          "at 1600 p transients 0"});
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    for (int ch = 0; ch < 2; ++ch) {
        const float steady = largest_step(plain.out, ch, frames_at(200), frames_at(2900));
        EXPECT_LE(largest_step(p.out, ch, frames_at(900), frames_at(2900)), 1.05f * steady) << "channel " << ch;
    }
    // the second channel silent between the two hand-overs
    float between = 0;
    for (long i = frames_at(1100); i < frames_at(1550); ++i)
        between = std::max(between, std::abs(p.out.at(i, 1)));
    EXPECT_LT(between, 1e-4f);
    const double vector_ms = 1000.0 * kVector / kRate;
    EXPECT_NEAR(last_position(p), last_position(plain), vector_ms);
    ASSERT_GT(plain.end_ms, 0);
    EXPECT_NEAR(p.end_ms, plain.end_ms, vector_ms);
}

// Jumps while the old handle still fades out under the new one (its fade takes 35 ms): a position
// 20 ms after the switch, a stop 10 ms after it (which ends the play with "halted"), and the play
// goes on as a player that had the new setting from its start plays the same jumps: no step
// beyond that player's own at its jump fades, its position, its last sound and its markers within
// a vector.
TEST(RealEngineRebuild, JumpsDuringTheHandOverPlayAsWithoutIt)
{
    const std::string tone = qlntest::steady_tone("rebuild-jumps.wav", kTone, 3);
    const double vector_ms = 1000.0 * kVector / kRate;
    for (const char *jump : {"at 1020 p position 300", "at 1010 p stop"}) {
        SCOPED_TRACE(jump);
        // the reference plays with the switched setting from its start: its latency is the one
        // the jumps are heard after
        auto run = [&](bool rebuild) {
            std::vector<std::string> lines = {"dsp 44100 64", "buffer snd \"" + tone + "\"",
                                              std::string("object p quillon.play~ snd 1") + (rebuild ? "" : " @transients 1"),
                                              "at 0 p start", jump, "at 1500 p getposition", "until 3000"};
            if (rebuild)
                lines.push_back("at 1000 p transients 1");
            return qlntest::play("", lines, qlntest::temp_dir() + "/rebuild-jumps-played.wav");
        };
        const Played plain = run(false), p = run(true);
        ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        const float own = qlntest::largest_step(plain.out, frames_at(900), frames_at(1400));
        EXPECT_LE(qlntest::largest_step(p.out, frames_at(900), frames_at(1400)), 1.05f * own);
        EXPECT_NEAR(last_position(p), last_position(plain), vector_ms);
        EXPECT_NEAR(qlntest::last_above(p.out, 1e-4f), qlntest::last_above(plain.out, 1e-4f), kVector);
        for (const char *marker : {"halted", "end"}) {
            const std::vector<double> got = qlntest::sent_at(p, marker), want = qlntest::sent_at(plain, marker);
            ASSERT_EQ(got.size(), want.size()) << marker;
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(got[i], want[i], vector_ms + 1.0) << marker;
        }
    }
}

// The vowel's harmonics of 200 Hz and its noise floor at `rate` (a source the engine resamples),
// each harmonic turned on by its own rotation a sample: cheap under the sanitizers too.
std::string vowel_at(double rate, double seconds)
{
    qlntest::Sound s;
    s.samplerate = rate;
    std::vector<double> v(size_t(seconds * rate), 0.0);
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 10 * qlntest::kVowelNoise);
    for (double &x : v)
        x = noise(gen);
    const double scale = 10 * qlntest::kVowelPeak / qlntest::vowel_gain(700.0);
    for (int k = 1; k * 200.0 < 8000.0; ++k) {
        std::complex<double> z = std::polar(scale * qlntest::vowel_gain(k * 200.0), 0.3 * k * k);
        const std::complex<double> turn = std::polar(1.0, 2 * M_PI * 200.0 * k / rate);
        for (double &x : v) {
            x += z.imag();
            z *= turn;
        }
    }
    s.samples.assign(v.begin(), v.end());
    const std::string path = qlntest::temp_dir() + "/rebuild-vowel-" + std::to_string(long(rate)) + ".wav";
    qlntest::write_sound(path, s);
    return path;
}

// A warp the rebuilt handle plays with: built from a source above the DSP rate, where the list
// must reach half the source's rate, and set while a rebuilt handle waits for its block. The
// vowel's harmonic levels over 8192 frames (4096 under a sanitizer) after the hand-over are those
// of a player that warps from its start, within 1 dB RMS (the two players' windows lie apart by up
// to a hop, and `transients` leaves a steady vowel alone), where a warp missing moves them by over
// 4 dB.
TEST(RealEngineRebuild, TheRebuiltHandleWarpsWithTheListInForce)
{
    struct Row {
        const char *name;
        double rate;
        const char *later; // a list sent just after the rebuild, "" for none
    } rows[] = {
        {"a 48 kHz source", 48000, ""},
        {"a list set while the rebuilt handle waits", 44100, "envwarp 1000 1700"},
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const Row *const played[] = {&rows[1]}; // the copies the blocks keep and give back
    const long n = 4096;
    const double measured_ms = 1100; // after the hand-over's fade
    const char *until = "until 1250";
    const bool shown_heard = false;  // that the warp is heard is shown by the plain build
#else
    const Row *const played[] = {&rows[0], &rows[1]};
    const long n = 8192;
    const double measured_ms = 1600;
    const char *until = "until 2000";
    const bool shown_heard = true;
#endif
    for (const Row *r : played) {
        const Row &row = *r;
        SCOPED_TRACE(row.name);
        const std::string vowel = vowel_at(row.rate, 2.5);
        // the harmonic levels after the hand-over, with `warp` at the start and `later` sent
        auto levels = [&](const std::string &warp, bool rebuild, const std::string &later) {
            std::vector<std::string> lines = {"dsp 44100 64", "buffer snd \"" + vowel + "\"",
                                              "object p quillon.play~ snd 1 @maxfreq 200" + warp, "at 0 p start",
                                              until};
            if (rebuild)
                lines.push_back("at 1000 p transients 1");
            if (!later.empty())
                lines.push_back("at 1001.5 p " + later);
            const Played p = qlntest::play("", lines, qlntest::temp_dir() + "/rebuild-warp-played.wav");
            EXPECT_TRUE(p.errors.empty()) << p.errors.front();
            const long from = frames_at(measured_ms);
            EXPECT_LE(from + n, p.out.frames());
            return p.errors.empty() && from + n <= p.out.frames()
                       ? qlntest::harmonic_levels_db(p.out.samples, 1, from, n, 200.0)
                       : std::vector<double>{};
        };
        const std::string warp = " @envwarp 1000 1400";
        const std::vector<double> plain = levels(warp, false, row.later);
        const std::vector<double> rebuilt = levels(warp, true, row.later);
        ASSERT_FALSE(plain.empty() || rebuilt.empty());
        EXPECT_LT(qlntest::rms_difference_db(rebuilt, plain), 1.0);
        if (shown_heard) {
            // what the rebuilt handle would play without the list in force
            const std::vector<double> missed = row.later[0] ? levels(warp, false, "") : levels("", false, "");
            ASSERT_FALSE(missed.empty());
            EXPECT_GT(qlntest::rms_difference_db(missed, plain), 4.0) << "the warp is heard";
        }
    }
}

// `transients` switched every 20 to 50 ms while the tone plays, about 200 times in 7.5 s (a
// fifth of that under a sanitizer): each switch comes before or during the fade of the one
// before. Every frame of the source is heard once ("end" on time, the tone's own steps only),
// and the blocks neither allocate nor wait on a lock across the hand-overs.
TEST(RealEngineRebuild, RapidTogglesLoseNoSourceAndBlocksStayFreeOfAllocations)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const double seconds = 3, last = 2000;
#else
    const double seconds = 9, last = 8000;
#endif
    const std::string tone = qlntest::steady_tone("toggles.wav", kTone, seconds);
    std::vector<std::string> toggles;
    unsigned seed = 12345;
    for (double t = 500; t < last; ++seed) {
        toggles.push_back("at " + std::to_string(t) + " p transients " + std::to_string(toggles.size() % 2 ? 0 : 1));
        seed = seed * 1103515245u + 12345u;
        t += 20 + (seed >> 16) % 31;
    }
    const long until = long(seconds * 1000) + 3000;
    const Played plain = play_tone(tone, "", {}, last, until);
    ASSERT_TRUE(plain.errors.empty()) << plain.errors.front();
    const Played p = play_tone(tone, "", toggles, last, until);
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    EXPECT_GT(toggles.size(), seconds > 5 ? 190u : 40u);
    const float steady = qlntest::largest_step(plain.out, frames_at(200), frames_at(1000 * seconds - 100));
    EXPECT_LE(qlntest::largest_step(p.out, frames_at(200), frames_at(1000 * seconds - 100)), 1.05f * steady);
    const double vector_ms = 1000.0 * kVector / kRate;
    ASSERT_GT(plain.end_ms, 0);
    EXPECT_NEAR(p.end_ms, plain.end_ms, vector_ms);
    EXPECT_NEAR(qlntest::last_above(p.out), qlntest::last_above(plain.out), kVector);
    if (p.report.probe.libc_wrapped) {
        EXPECT_EQ(p.report.probe.allocations(), 0) << qlnmax::probe_event_name(p.report.probe.first_event);
        EXPECT_EQ(p.report.probe.lock_waits(), 0) << qlnmax::probe_event_name(p.report.probe.first_event);
    }
}

} // namespace
