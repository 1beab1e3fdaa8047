// quillon.play~ on the engine, played by the host in-process: the demo's held tone keeps its
// level when the demo is stretched.
#include "real_engine_fixture.h"
#include "sound_level.h"

#include <gtest/gtest.h>

#include <DemoSound.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double kRate = 44100;

// The held tone's fundamental keeps its level within 0.3 dB in both channels at @stretch 3, read
// over the spans of the source where no hit plays and over the same spans stretched in the
// output. Each span holds 0.45 s or more of the source: the phrase's notes, none of them within
// 100 Hz of 220 Hz, leak into the reading far below 0.01 dB there. Where a hit plays (a snare
// with a 190 Hz tone, kicks falling through 150 Hz), the held tone shares its spectral region
// with the hit: at the player's window of 1024 (bins of 43 Hz) the snare's tone lies 0.7 bins
// from the held tone, within its main lobe, and the two are one beating component whose beat
// the stretch slows, so the 220 Hz reading loses level there: those spans are logged. A window
// of 4096 (bins of 10.8 Hz) puts 2.8 bins between them, outside each other's main lobe of +-2
// bins, and each is stretched as a partial of its own: there the hit spans keep the 0.3 dB too.
TEST(RealEngineLevel, TheDemosHeldToneKeepsItsLevelAtStretchThree)
{
    const double stretch = 3;
    const qlntest::Sound source = qlntest::read_sound(QLN_DEMO_SOUND);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int windows[] = {1024};
#else
    const int windows[] = {1024, 4096};
#endif
    for (const int window : windows) {
        SCOPED_TRACE("window " + std::to_string(window));
        const qlntest::Played p = qlntest::play(
            "",
            {"dsp 44100 64", "buffer snd \"" + std::string(QLN_DEMO_SOUND) + "\"",
             "object p quillon.play~ snd 2 @stretch 3 @windowsize " + std::to_string(window), "at 0 p getlatency",
             "at 0 p start", "until " + std::to_string(long(1000 * (stretch * qlndemo::kSeconds + 2)))},
            qlntest::temp_dir() + "/demo-stretch3.wav");
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_GT(p.latency, 0);
        struct Span {
            double from, to; // s of the source
            bool hit;
        };
        const Span spans[] = {{0.35, 0.85, false}, {0.9, 1.35, true},  {1.4, 2.15, false}, {2.2, 3.4, true},
                              {3.45, 4.05, false}, {4.1, 4.9, true},   {4.95, 5.4, false}};
        for (int c = 0; c < 2; ++c)
            for (const Span &s : spans) {
                SCOPED_TRACE("channel " + std::to_string(c) + ", " + std::to_string(s.from) + " s to " +
                             std::to_string(s.to) + " s of the source");
                const long from = long(s.from * kRate), frames = long((s.to - s.from) * kRate);
                const double in = qlntest::partial_amplitude(source, c, from, frames, qlndemo::kHeldHz, 1.0);
                const double out = qlntest::partial_amplitude(p.out, c, long(stretch * double(from)) + p.latency,
                                                              long(stretch * double(frames)), qlndemo::kHeldHz, 1.0);
                const double level = qlntest::db(out / in);
                if (s.hit && window < 4096)
                    std::printf("window %d, channel %d, %.2f s to %.2f s (hits): %.2f dB\n", window, c, s.from,
                                s.to, level);
                else
                    EXPECT_NEAR(level, 0.0, 0.3) << in << " in, " << out << " out";
            }
    }
}

} // namespace
