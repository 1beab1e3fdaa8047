// quillon.play~ on the engine with transient preservation, played by the host in-process: at
// stretch 1 and 0 cents dense music comes out as it went in, and the demo's held tone keeps its
// level through the hits at stretch 3.
#include "dense_music.h"
#include "real_engine_fixture.h"
#include "sound_level.h"
#include "window_compare.h"

#include <gtest/gtest.h>

#include <DemoSound.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double kRate = 44100;

// The dense sound (held notes with vibrato, a bass, drum hits with a reverberant tail) played
// with @transients 1 at the defaults, which keep the transposition on at 0 cents: SNR of 50 dB
// or more against the input over the whole and every 10 ms window within 0.3 dB of the input's
// level, the output read where it matches the input best within the reported latency (the
// player's pre-roll puts it in line with the input), from 0.1 s on: the player's start fade
// (at least one and a half windows) is no part of the sound. Under a sanitizer 2.5 s.
TEST(RealEngineTransients, DenseMusicAtStretchOnePassesThrough)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const double seconds = 2.5;
#else
    const double seconds = 10;
#endif
    qlntest::DenseMusicSettings set;
    set.channels = 2;
    set.seconds = seconds;
    const qlntest::DenseMusic m = qlntest::dense_music(set);
    const std::string file = qlntest::temp_dir() + "/dense.wav";
    qlntest::write_sound(file, m.sound);
    const qlntest::Played p = qlntest::play(
        "",
        {"dsp 44100 64", "buffer snd \"" + file + "\"", "object p quillon.play~ snd 2 @transients 1",
         "at 0 p getlatency", "at 0 p start", "until " + std::to_string(long(1000 * (seconds + 1)))},
        qlntest::temp_dir() + "/dense-played.wav");
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    ASSERT_GT(p.latency, 0);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const long lag = qlntest::find_lag(p.out, m.sound, c, p.latency);
        const qlntest::WindowComparison w = qlntest::compare_windows(p.out, m.sound, c, lag, long(0.1 * kRate));
        std::printf("channel %d, %ld frames late: SNR %.1f dB, worst window %.3f dB at %.2f s, least window SNR %.1f dB\n", c,
                    lag, w.snr_total, w.worst_level, w.from(w.worst_level_window) / kRate, w.worst_snr);
        EXPECT_GE(w.snr_total, 50.0);
        EXPECT_LE(w.worst_level, 0.3) << "at " << w.from(w.worst_level_window) / kRate << " s";
    }
}

// The demo's held tone at @stretch 3 @transients 1: its fundamental's level over the spans of
// the source with hits and without (as in RealEngineLevel) against the same spans stretched in
// the output, which measures its phase continuity as well as its level: every hit span within
// 0.5 dB, every quiet one within 0.3 dB. At a window of 4096 the snare's 190 Hz tone lies outside
// the held tone's main lobe (measured 0.13 dB). At the default window of 1024 the two share one
// spectral region, which goes on along the held tone's track through the snare (measured 0.04 dB
// at worst; stretched as one sinusoid with the snare's tone it lost 0.7 to 1.4 dB where the two
// beat), and the hit spans are no more than 0.2 dB below the same spans played with
// @transients 0: the attack handling keeps the held tone as the plain stretch does (a region
// restarted at the attack lost 2 to 3 dB). Under a sanitizer the window of 4096 over the first 2.2 s.
TEST(RealEngineTransients, TheDemosHeldToneKeepsItsLevelThroughTheHitsAtStretchThree)
{
    const double stretch = 3;
    const qlntest::Sound source = qlntest::read_sound(QLN_DEMO_SOUND);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int windows[] = {4096};
    const double played = 2.2; // s of the source: the first hits' span and the quiet ones around it
#else
    const int windows[] = {1024, 4096};
    const double played = qlndemo::kSeconds;
#endif
    struct Span {
        double from, to; // s of the source
        bool hit;
    };
    const Span spans[] = {{0.35, 0.85, false}, {0.9, 1.35, true},  {1.4, 2.15, false}, {2.2, 3.4, true},
                          {3.45, 4.05, false}, {4.1, 4.9, true},   {4.95, 5.4, false}};
    constexpr int kSpans = sizeof(spans) / sizeof(spans[0]);
    for (const int window : windows) {
        SCOPED_TRACE("window " + std::to_string(window));
        // the fundamental's level over each span, in dB against the source's, per channel
        auto levels = [&](int transients, double (&dB)[2][kSpans]) {
            const qlntest::Played p = qlntest::play(
                "",
                {"dsp 44100 64", "buffer snd \"" + std::string(QLN_DEMO_SOUND) + "\"",
                 "object p quillon.play~ snd 2 @stretch 3 @transients " + std::to_string(transients) +
                     " @windowsize " + std::to_string(window),
                 "at 0 p getlatency", "at 0 p start", "until " + std::to_string(long(1000 * (stretch * played + 2)))},
                qlntest::temp_dir() + "/demo-stretch3-transients.wav");
            ASSERT_TRUE(p.errors.empty()) << p.errors.front();
            ASSERT_GT(p.latency, 0);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kSpans; ++i) {
                    const long from = long(spans[i].from * kRate), frames = long((spans[i].to - spans[i].from) * kRate);
                    const double in = qlntest::partial_amplitude(source, c, from, frames, qlndemo::kHeldHz, 1.0);
                    const double out = qlntest::partial_amplitude(p.out, c, long(stretch * double(from)) + p.latency,
                                                                  long(stretch * double(frames)), qlndemo::kHeldHz, 1.0);
                    dB[c][i] = qlntest::db(out / in);
                }
        };
        const bool beside = window < 4096; // the hit spans against the player without transients
        double with[2][kSpans] = {}, without[2][kSpans] = {};
        levels(1, with);
        if (beside)
            levels(0, without);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kSpans; ++i) {
                const Span &s = spans[i];
                if (s.to > played)
                    continue;
                SCOPED_TRACE("channel " + std::to_string(c) + ", " + std::to_string(s.from) + " s to " +
                             std::to_string(s.to) + " s of the source");
                if (s.hit && beside) {
                    std::printf("window %d, channel %d, %.2f s to %.2f s (hits): %.2f dB, %.2f dB without transients\n",
                                window, c, s.from, s.to, with[c][i], without[c][i]);
                    EXPECT_GE(with[c][i], without[c][i] - 0.2);
                }
                EXPECT_NEAR(with[c][i], 0.0, s.hit ? 0.5 : 0.3);
            }
    }
}

} // namespace
