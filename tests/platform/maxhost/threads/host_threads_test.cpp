// The host with main thread, scheduler and audio in threads of their own: messages, qelems,
// scheduler tasks, a buffer~ replaced and an object freed while audio runs. Where a message
// lands depends on the threads, so each block is checked against the values that may be in
// force: the old one until the change, the new one from then on, no later than the host's
// bound of eight vectors past the message's time.
#include "../host_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

// the single-threaded end-to-end run, in three threads
class HostThreadsRun : public ::testing::TestWithParam<std::pair<double, long>> {};

TEST_P(HostThreadsRun, TheWrittenFileIsWhatTheExternalComputes)
{
    qlntest::gain_run(GetParam().first, GetParam().second, true);
}

INSTANTIATE_TEST_SUITE_P(RatesAndVectors, HostThreadsRun,
                         ::testing::Values(std::make_pair(44100.0, 64L), std::make_pair(44100.0, 512L),
                                           std::make_pair(48000.0, 64L), std::make_pair(48000.0, 512L)));

TEST(HostThreads, MessagesBuffersAndTasksRaceCleanly)
{
    const double sr = 44100;
    const long vs = 64;
    const std::string dir = qlntest::temp_dir();
    qlntest::Sound a = qlntest::tones(2, sr, long(3 * sr)), b = qlntest::tones(2, sr, long(10 * sr));
    for (float &s : b.samples)
        s *= -0.5f;
    qlntest::write_sound(dir + "/ta.wav", a);
    qlntest::write_sound(dir + "/tb.wav", b);
    std::ostringstream score;
    score << "dsp " << sr << " " << vs << "\n"
          << "buffer snd " << dir << "/ta.wav\n"
          << "object g qlntest.gain~ snd 2 @gain 0.5\n"
          << "object h qlntest.gain~ snd 1\n"
          << "output g " << dir << "/tg.wav\n"
          << "output h " << dir << "/th.wav\n";
    for (int i = 1; i <= 40; ++i) // a change every 50 ms keeps the threads meeting
        score << "at " << 50 * i << " g gain " << (i % 2 ? 0.25 : 0.5) << "\n";
    score << "at 1000 snd read " << dir << "/tb.wav\n"
          << "at 1500 free h\n"
          << "at 1600 g mark 100\n"
          << "until 10000\n";
    qlnhost::RunReport r = qlntest::run_score(score.str(), true);
    ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);
    ASSERT_EQ(r.frames, long(10 * sr));

    const double block_ms = vs * 1000.0 / sr, bound = 8 * block_ms + block_ms;
    qlntest::Sound g = qlntest::read_sound(dir + "/tg.wav"), h = qlntest::read_sound(dir + "/th.wav");
    ASSERT_EQ(g.frames(), r.frames);
    ASSERT_EQ(h.frames(), r.frames);
    // what is in force: the source (0: a, 1: b after the read), h alive or freed, g's gain
    int source = 0;
    bool h_alive = true;
    double gain = 0.5;
    int next = 1;
    for (long k = 0; k * vs < g.frames(); ++k) {
        const double t = double(k * vs) * 1000.0 / sr;
        const long f0 = k * vs;
        auto block_is = [&](const qlntest::Sound &s, const qlntest::Sound &src, int ch, double gn) {
            for (long f = f0; f < std::min(f0 + vs, s.frames()); ++f) // the last block is cut
                if (s.at(f, ch) != qlntest::gain_output(src, f, ch, gn))
                    return false;
            return true;
        };
        auto silent = [&](const qlntest::Sound &s, int ch) {
            for (long f = f0; f < std::min(f0 + vs, s.frames()); ++f)
                if (s.at(f, ch) != 0.f)
                    return false;
            return true;
        };
        // the changes due by now that this block shows: every combination of taking them or
        // not is tried, as two messages of one time may land in different blocks
        const bool gain_due = next <= 40 && t >= 50.0 * next, source_due = !source && t >= 1000,
                   free_due = h_alive && t >= 1500;
        // A block that starts while the read swaps the samples in finds the buffer~ busy and
        // plays silence, as a block that meets a replacement in Max does; either object's may.
        const bool g_busy = source_due && silent(g, 0) && silent(g, 1), h_busy = source_due && silent(h, 0);
        bool matched = false;
        for (int m = 0; m < 8 && !matched; ++m) {
            const bool dg = m & 1, ds = m & 2, dh = m & 4;
            if ((dg && !gain_due) || (ds && !source_due) || (dh && !free_due))
                continue;
            const qlntest::Sound &src = (source || ds) ? b : a;
            const double gn = dg ? (next % 2 ? 0.25 : 0.5) : gain;
            const bool alive = h_alive && !dh;
            if ((g_busy || (block_is(g, src, 0, gn) && block_is(g, src, 1, gn))) &&
                (h_busy || block_is(h, src, 0, alive ? 1.0 : 0.0))) {
                matched = true;
                next += dg;
                source |= int(ds);
                h_alive = alive;
                gain = gn;
            }
        }
        ASSERT_TRUE(matched) << "block " << k << " at " << t << " ms holds no state in force";
        if (next <= 40) {
            ASSERT_LE(t, 50.0 * next + bound) << "gain change " << next << " late";
        }
        if (!source) {
            ASSERT_LE(t, 1000 + bound) << "buffer~ replacement late";
        }
        if (h_alive) {
            ASSERT_LE(t, 1500 + bound) << "free late";
        }
    }
    EXPECT_EQ(next, 41);
    EXPECT_EQ(source, 1);
    EXPECT_FALSE(h_alive);

    // the scheduler keeps logical time whatever the threads do; qelems never run at interrupt
    // level
    auto marks = qlntest::outlets_with(r, "mark");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->time, 1700.0);
    EXPECT_EQ(qlnmax::atoms_text(marks[0]->selector, marks[0]->atoms), "mark 1");
    EXPECT_TRUE(qlntest::posts_with(r, "interrupt level").empty());
    EXPECT_FALSE(qlntest::posts_with(r, "gain 0.25").empty());
    // one "end" per buffer~ end that g reached: a's was passed before the read only if the read
    // came after 3 s, which it does not; b's 10 s end is at the run's last block
    EXPECT_LE(qlntest::outlets_with(r, "end").size(), 1u);
}

TEST(HostThreads, DspRestartsMutesAndInterruptMessagesRunCleanly)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::write_sound(dir + "/tr.wav", qlntest::tones(1, 44100, 44100));
    std::ostringstream score;
    score << "buffer snd " << dir << "/tr.wav\n"
          << "object g qlntest.gain~ snd 1\n"
          << "output g " << dir << "/tr-out.wav\n";
    for (int i = 0; i < 20; ++i)
        score << "at " << 10 * i << " scheduler g gain " << 0.05 * i << "\n";
    score << "at 100 dsp off\n"
          << "at 150 scheduler g mark 10\n"
          << "at 200 dsp on 48000 128\n"
          << "at 300 dsp on\n"
          << "at 350 mute g\n"
          << "at 400 unmute g\n"
          << "until 500\n";
    qlnhost::RunReport r = qlntest::run_score(score.str(), true);
    ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.end_ms, 500.0);
    auto marks = qlntest::outlets_with(r, "mark");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->time, 160.0);
    auto marked = qlntest::outlets_with(r, "marked");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(qlnmax::atoms_text(marked[0]->selector, marked[0]->atoms), "marked 1");
    EXPECT_EQ(qlntest::read_sound(dir + "/tr-out.wav").frames(), r.frames);
}

} // namespace
