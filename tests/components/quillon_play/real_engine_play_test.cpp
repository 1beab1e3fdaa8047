// quillon.play~ on the engine, played by the host in-process: the demo comes out as long and as
// high as its score asks, "end" comes when the sound does, and a transposition or a stretch sent
// while playing is heard from the latency on.
#include "peak_frequency.h"
#include "real_engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qlntest::cents;
using qlntest::peak_hz;
using qlntest::Played;
using qlntest::last_above;
using qlntest::play;
using qlntest::steady_tone;

constexpr double kRate = 44100;

std::vector<std::string> tone_score(const std::string &file)
{
    return {"dsp 44100 64", "buffer snd \"" + file + "\"", "object p quillon.play~ snd 1", "at 0 p getlatency"};
}

long frames_at(double ms) { return std::lround(ms * kRate / 1000.0); }

// One row of the tables below: a 1.5 s tone played at these settings until "end".
struct PlayCase {
    double stretch, cents;
    long vectorsize;
    const char *transmode = nullptr; // the box's own ("time") unless set
};

Played play_tone_case(const std::string &tone, const PlayCase &k, const std::string &out_name)
{
    std::vector<std::string> lines = tone_score(tone);
    lines[0] = "dsp 44100 " + std::to_string(k.vectorsize);
    if (k.transmode)
        lines.push_back(std::string("at 0 p transmode ") + k.transmode);
    lines.push_back("at 0 p stretch " + std::to_string(k.stretch));
    lines.push_back("at 0 p transpose " + std::to_string(k.cents));
    lines.push_back("at 0 p start");
    lines.push_back("until " + std::to_string(1500 * k.stretch + 2000));
    return play("", lines, qlntest::temp_dir() + "/" + out_name);
}

size_t ends_sent(const Played &p) { return qlntest::sent_at(p, "end").size(); }

TEST(RealEnginePlay, TheDemoComesOutHalfAsLongAgainAndAMinorThirdUp)
{
    const qlntest::Sound source = qlntest::read_sound(QLN_DEMO_SOUND);
    Played p = play(QLN_DEMO_SCORE, {"at 0 p getwindowsize"}, qlntest::temp_dir() + "/demo-played.wav");
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    ASSERT_TRUE(p.report.marker_seen);
    ASSERT_GT(p.latency, 0);
    const long windowsize = p.windowsize;
    ASSERT_GT(windowsize, 0);

    ASSERT_EQ(p.out.channels, 2);
    EXPECT_NEAR(double(p.out.frames()), 1.5 * double(source.frames()) + double(p.latency), double(windowsize));

    // one second of the held tone, where the source (1.33 s to 2 s) has no hit; 2 cents are
    // 0.3 Hz there, a hundred times what the estimate can be off
    const double held = 220.0 * std::exp2(300.0 / 1200.0);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const double hz = peak_hz(p.out, c, frames_at(2000) + p.latency, long(kRate), held * 0.94, held * 1.06);
        EXPECT_NEAR(cents(hz, 220.0), 300.0, 2.0) << hz << " Hz";
    }
}

// "end" is sent at the time of the block in which the drain ran out, the block that still
// carries the last of the drain: the sound must be over by that block's last frame (else the
// drain cut it off) and no more than a vector before "end".
TEST(RealEnginePlay, EndComesWithinOneVectorOfTheEndOfTheSound)
{
    const std::string tone = steady_tone("end.wav", 220, 1.5);
    // "auto" resamples an upward transposition as "time" does
    const PlayCase cases[] = {{1.5, 300, 64},  {1.5, 300, 512}, {2.0, 300, 64},
                              {2.0, 300, 512}, {0.5, 0, 64},    {1.5, 700, 64, "auto"}};
    for (const PlayCase k : cases) {
        SCOPED_TRACE("stretch " + std::to_string(k.stretch) + ", " + std::to_string(k.cents) +
                     " cents, vectors of " + std::to_string(k.vectorsize) + (k.transmode ? k.transmode : ""));
        Played p = play_tone_case(tone, k, "end-played.wav");
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_GE(p.end_ms, 0) << "no \"end\"";
        const long end = frames_at(p.end_ms), last = last_above(p.out);
        EXPECT_LT(last, end + k.vectorsize - 1) << "the sound still goes on when the player falls silent at "
                                                << end + k.vectorsize;
        EXPECT_LE(end - last, k.vectorsize) << "\"end\" at " << end << ", the sound over at " << last;
        EXPECT_EQ(ends_sent(p), 1u);
    }
}

// A downward transposition's engine holds more of the sound than its delay tells: the drain
// goes on until the output is silent, so the player never falls silent on a sounding tail (a
// click) and "end" comes once. What may follow the last block is below -100 dB.
TEST(RealEnginePlay, ADownwardTranspositionsTailIsNotCutOff)
{
    const std::string tone = steady_tone("tail.wav", 220, 1.5);
    const PlayCase cases[] = {{1, -1200, 64}, {0.5, -1200, 64}, {1.5, -1200, 512}, {1.5, 300, 64}};
    for (const PlayCase k : cases) {
        SCOPED_TRACE("stretch " + std::to_string(k.stretch) + ", " + std::to_string(k.cents) +
                     " cents, vectors of " + std::to_string(k.vectorsize));
        Played p = play_tone_case(tone, k, "tail-played.wav");
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_GE(p.end_ms, 0) << "no \"end\"";
        // the player falls silent after the block in which the drain ran out
        const long silent_from = frames_at(p.end_ms) + k.vectorsize;
        ASSERT_LE(silent_from, p.out.frames());
        float tail = 0;
        for (long i = silent_from - 16; i < silent_from; ++i)
            tail = std::max(tail, std::abs(p.out.at(i, 0)));
        EXPECT_LT(tail, 1e-5f) << "the last frames before the player falls silent at " << silent_from;
        // and the sound was heard: above -60 dB until within a window of "end"
        EXPECT_GT(last_above(p.out, 1e-3f), frames_at(p.end_ms) - 1024);
        EXPECT_EQ(ends_sent(p), 1u);
    }
}

TEST(RealEnginePlay, ATranspositionSentWhilePlayingIsHeardFromTheLatencyOn)
{
    std::vector<std::string> lines = tone_score(steady_tone("transpose.wav", 220, 4));
    lines.push_back("at 0 p start");
    lines.push_back("at 2000 p transpose 700");
    lines.push_back("until 3500");
    Played p = play("", lines, qlntest::temp_dir() + "/transpose-played.wav");
    ASSERT_TRUE(p.errors.empty()) << p.errors.front();
    ASSERT_GT(p.latency, 0);
    const long quarter = long(kRate / 4), changed = frames_at(2000) + p.latency + 64;
    const double before = peak_hz(p.out, 0, frames_at(2000) - quarter, quarter, 150, 450);
    const double after = peak_hz(p.out, 0, changed, quarter, 150, 450);
    EXPECT_NEAR(cents(before, 220), 0, 2.0) << before << " Hz";
    EXPECT_NEAR(cents(after, 220), 700, 2.0) << after << " Hz";
}

TEST(RealEnginePlay, AStretchSentWhilePlayingMakesTheRestTwiceAsLong)
{
    const std::string tone = steady_tone("stretch.wav", 220, 4);
    auto run = [&](bool change) {
        std::vector<std::string> lines = tone_score(tone);
        lines.push_back("at 0 p start");
        if (change)
            lines.push_back("at 2000 p stretch 2");
        lines.push_back("until p end");
        lines.push_back("until 9000");
        return play("", lines, qlntest::temp_dir() + "/stretch-played.wav");
    };
    Played steady = run(false), stretched = run(true);
    ASSERT_TRUE(steady.errors.empty()) << steady.errors.front();
    ASSERT_TRUE(stretched.errors.empty()) << stretched.errors.front();
    // Where a sound ends is read at half its level (the steady tone is at 0.5), in the middle of
    // its fade, so that the faint tail that follows at some settings does not move it. The
    // stretch takes over at the step after the message, at most the latency and a vector later
    // (when a transposition is heard): the rest is twice as long less what was played at stretch
    // 1 in between.
    ASSERT_GT(steady.latency, 0);
    const long sent = frames_at(2000), lag = steady.latency + 64;
    const long rest = last_above(steady.out, 0.25f) - sent, stretched_rest = last_above(stretched.out, 0.25f) - sent;
    ASSERT_GT(rest, long(kRate));
    EXPECT_LE(stretched_rest, 2 * rest) << rest << " frames at stretch 1";
    EXPECT_GE(stretched_rest, 2 * rest - lag) << rest << " frames at stretch 1";
}

} // namespace

namespace {

// Whatever leaves the segment nothing to play ends it at once: its marker within one vector plus
// the marker's delay of the message, getposition at the segment's end, and the next play plays.
TEST(RealEnginePlay, ASegmentThatHoldsNothingMoreEndsWithItsMarker)
{
    struct {
        std::vector<std::pair<double, std::string>> messages; // at ms; the last one ends the segment
        double position;                                      // getposition afterwards, ms
    } table[] = {
        {{{0, "play 3000 1000"}}, 1000},
        {{{0, "play 1000 1000"}}, 1000},
        {{{0, "play 0 3000"}, {500, "position 5000"}}, 3000},
        {{{0, "play 0 6000"}, {2000, "end 1000"}}, 1000},
    };
    const std::string tone = steady_tone("segments.wav", 220, 6.5);
    for (const auto &row : table) {
        SCOPED_TRACE(row.messages.back().second);
        std::vector<std::string> lines = tone_score(tone);
        lines.push_back("at 0 p getwindowsize");
        for (const auto &[at, msg] : row.messages)
            lines.push_back("at " + std::to_string(at) + " p " + msg);
        const double ended = row.messages.back().first, asked = ended + 500, played = ended + 600;
        lines.push_back("at " + std::to_string(asked) + " p getposition");
        lines.push_back("at " + std::to_string(played) + " p play 100 300");
        lines.push_back("until " + std::to_string(played + 1000));
        Played p = play("", lines, qlntest::temp_dir() + "/segments-played.wav");
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        ASSERT_GT(p.latency, 0);
        ASSERT_GT(p.windowsize, 0);
        // (half a window + delay) x stretch 1 + half a window, the delay bounded by the latency,
        // and the fade-out of what was playing, one and a half windows
        const double lag_ms = (2.5 * double(p.windowsize) + double(p.latency)) / (kRate / 1000);
        std::vector<double> ends = qlntest::sent_at(p, "end");
        ASSERT_GE(ends.size(), 1u);
        EXPECT_GE(ends[0], ended);
        EXPECT_LE(ends[0], ended + 64 / (kRate / 1000) + lag_ms);
        EXPECT_LT(ends[0], asked);
        double position = -1;
        for (const auto &o : p.report.outlets)
            if (o.selector == gensym("position") && o.atoms.size() == 1)
                position = atom_getfloat(&o.atoms[0]);
        EXPECT_NEAR(position, row.position, 1e-6);
        // the next play is heard: the 200 ms segment at the tone's level
        EXPECT_GT(qlntest::largest_step(p.out, frames_at(played), frames_at(played + 400)),
                  0.5f * float(2 * std::sin(M_PI * 220 / kRate) * 0.5));
        EXPECT_EQ(ends.size(), 2u); // and ends in its turn
    }
}

// The largest window at the smallest stretch needs more grains than the engine's pools hold
// within their memory budget (about 400 of 65538 floats where 255 fit in 64 MB): the Max window
// says so once, and not again for a wider range. Half the window, or twice the stretch, fits and
// is not told.
TEST(RealEnginePlay, PoolsThatStopAtTheirBudgetAreToldOnce)
{
    const std::string tone = steady_tone("budget.wav", 440, 1);
    struct {
        const char *box;
        int told;
    } rows[] = {{"1 65536 @stretch 0.01", 1}, {"1 65536 @stretch 0.02", 0}, {"1 32768 @stretch 0.01", 0}};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const size_t n = 1;
#else
    const size_t n = std::size(rows);
#endif
    for (size_t r = 0; r < n; ++r) {
        SCOPED_TRACE(rows[r].box);
        const Played p = play("",
                              {"dsp 44100 64", "buffer snd \"" + tone + "\"", std::string("object p quillon.play~ snd ") + rows[r].box,
                               "at 0 p start", "at 100 p transpose -100", "until p end", "until 3000"},
                              qlntest::temp_dir() + "/budget-played.wav");
        ASSERT_TRUE(p.errors.empty()) << p.errors.front();
        int told = 0;
        for (const auto &post : p.report.posts)
            told += post.text.find("memory budget") != std::string::npos;
        EXPECT_EQ(told, rows[r].told);
        EXPECT_GT(p.end_ms, 0);
    }
}

} // namespace
