// The host end to end in its single-threaded mode: the test external created with arguments
// and attributes, changed by messages during DSP, its output file checked sample by sample,
// posts and outlet messages at their logical times, outside faults reported by line, and the
// time a run reaches, threaded too.
#include "host_fixture.h"
#include "storm_checks.h"

#include <cmath>

namespace {

// Feeds short scores as text to the host and compares the run report and the written sound files
// with values worked out here. The tests that compare samples write input tones, build a score,
// run it, and look at the faults before the samples, since a failed run would make every sample
// check fail too. Score times are in ms but changes to DSP and objects take effect at block
// starts, so the expected switch frames are a block index from first_block_at times the vector
// size. The last test builds the Host itself, because it needs the host's options.
class HostRun : public ::testing::TestWithParam<std::pair<double, long>> {};

TEST_P(HostRun, TheWrittenFileIsWhatTheExternalComputes)
{
    qlntest::gain_run(GetParam().first, GetParam().second, false);
}

// At 48000 Hz a millisecond is exactly 48 frames, at 44100 Hz it is 44.1, so the two rates cover
// times that do and do not fall on a frame.
INSTANTIATE_TEST_SUITE_P(RatesAndVectors, HostRun,
                         ::testing::Values(std::make_pair(44100.0, 64L), std::make_pair(44100.0, 512L),
                                           std::make_pair(48000.0, 64L), std::make_pair(48000.0, 512L)));

TEST(Host, AMarkerEndsTheRunAndBuffersChangeUnderIt)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::Sound a = qlntest::tones(1, 44100, 44100), b = qlntest::tones(2, 44100, 20000);
    // Negated so that b does not simply repeat a: a swap one block early or late then shows up in
    // the sample comparison.
    for (float &s : b.samples)
        s = -s;
    qlntest::write_sound(dir + "/a.wav", a);
    qlntest::write_sound(dir + "/b.wav", b);
    std::ostringstream score;
    // The vector size of 100 divides b's 20000 frames exactly, so the block that reaches the end
    // of b is full and the expected length has no remainder. The two "until" lines work together:
    // the message ends the run, and 2000 ms is the limit if it does not come.
    score << "dsp 44100 100\n"
          << "buffer snd " << dir << "/a.wav\n"
          << "object g qlntest.gain~ snd 2\n"
          << "object h qlntest.gain~ snd 1\n"
          << "output g " << dir << "/g.wav\n"
          << "output h " << dir << "/h.wav\n"
          << "at 100 snd read " << dir << "/b.wav\n"
          << "at 150 mute g\n"
          << "at 170 unmute g\n"
          << "at 200 free h\n"
          << "until g end\n"
          << "until 2000\n";
    qlnhost::RunReport r = qlntest::run_score(score.str(), false);
    // The message is built only when the assertion fails, and a run can fail without a fault in
    // the list, so the list is tested before its first entry is read.
    ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_TRUE(r.marker_seen);
    // b has 20000 frames: "end" comes from the block that reaches them, and the run stops
    // after it
    EXPECT_EQ(r.frames, 20000);
    qlntest::Sound g = qlntest::read_sound(dir + "/g.wav"), h = qlntest::read_sound(dir + "/h.wav");
    ASSERT_EQ(g.frames(), 20000);
    ASSERT_EQ(h.frames(), 20000);
    // The block index is rounded up: 100 ms is frame 4410, block 44.1, so the swap is heard from
    // block 45, frame 4500. In the same way h is gone from frame 8900, and g is muted from frame
    // 6700 up to frame 7500.
    const long long swap = qlntest::first_block_at(100, 44100, 100) * 100;
    const long long gone = qlntest::first_block_at(200, 44100, 100) * 100;
    const long long muted = qlntest::first_block_at(150, 44100, 100) * 100;
    const long long unmuted = qlntest::first_block_at(170, 44100, 100) * 100;
    for (long long f = 0; f < 20000; ++f) {
        const qlntest::Sound &src = f < swap ? a : b;
        const double gain = f >= muted && f < unmuted ? 0.0 : 1.0; // muted: the external plays silence
        // Channel index 1 is compared because a has one channel and b has two, so the swap also
        // changes how many channels the source offers while g keeps its two outputs.
        ASSERT_EQ(g.at(long(f), 1), qlntest::gain_output(src, f, 1, gain)) << f;
        // The file of h keeps its full length after the object is freed: from that block on it is
        // filled with zeros, so both outputs stay aligned with the run.
        ASSERT_EQ(h.at(long(f), 0), f < gone ? qlntest::gain_output(src, f, 0, 1.0) : 0.f) << f;
    }
}

TEST(Host, DspStopsAndRestartsAtAnotherRateWhileTimeGoesOn)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::Sound a = qlntest::tones(1, 44100, 44100);
    qlntest::write_sound(dir + "/restart.wav", a);
    std::ostringstream score;
    // Both mark messages fall in the gap without DSP, one sent through the scheduler and one
    // directly, so their replies can come only if time passes without blocks. The restart changes
    // rate and vector size together.
    score << "dsp 44100 64\n"
          << "buffer snd " << dir << "/restart.wav\n"
          << "object g qlntest.gain~ snd 1\n"
          << "output g " << dir << "/restart-out.wav\n"
          << "at 100 dsp off\n"
          << "at 150 scheduler g mark 10\n"
          << "at 160 g mark 10\n"
          << "at 200 dsp on 22050 32\n"
          << "until 400\n";
    qlnhost::RunReport r = qlntest::run_score(score.str(), false);
    ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);

    // DSP ran to the first block at or after 100 ms, then silence in vectors of 64 to the first
    // at or after 200 ms, then DSP again from that time at the new rate, which restarted g
    const long long on1 = qlntest::first_block_at(100, 44100, 64) * 64;
    // The real start of the silence, not the requested 100 ms: 100 ms is block 68.9, so DSP stops
    // after 69 blocks, at frame 4416 or 100.136 ms. The silent blocks are counted from there, and
    // from 200 - 100.136 ms come 69 blocks again.
    const double t1 = double(on1) * 1000 / 44100;
    const long long off = qlntest::first_block_at(200 - t1, 44100, 64) * 64;
    const double t2 = t1 + double(off) * 1000 / 44100;
    // This last part is not rounded to whole blocks: 4404 frames are 137 vectors of 32 and 20
    // frames more, so the final block is cut at the limit.
    const long long on2 = std::llround((400 - t2) * 22050 / 1000);
    qlntest::Sound got = qlntest::read_sound(dir + "/restart-out.wav");
    EXPECT_EQ(got.samplerate, 44100); // the file keeps the rate of the first DSP start
    ASSERT_EQ(got.frames(), on1 + off + on2);
    EXPECT_EQ(r.frames, on1 + off + on2);
    for (long long f = 0; f < got.frames(); ++f) {
        // After the restart g plays from frame 0 again, hence the subtraction of both earlier
        // parts. It steps one buffer frame per output frame even at 22050 Hz, so the samples are
        // compared without resampling.
        const float want = f < on1 ? a.at(long(f), 0) : f < on1 + off ? 0.f : a.at(long(f - on1 - off), 0);
        ASSERT_EQ(got.at(long(f), 0), want) << f;
    }
    // the scheduler keeps time while DSP is off; a message from it is at interrupt level
    auto marked = qlntest::outlets_with(r, "marked");
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(qlnmax::atoms_text(marked[0]->selector, marked[0]->atoms), "marked 1");
    EXPECT_EQ(marked[0]->time, 150.0);
    EXPECT_EQ(qlnmax::atoms_text(marked[1]->selector, marked[1]->atoms), "marked 0");
    EXPECT_EQ(marked[1]->time, 160.0);
    // "mark 10" answers 10 ms after it was received: 150 gives 160 and 160 gives 170. Both are
    // before DSP returns at 200 ms.
    auto marks = qlntest::outlets_with(r, "mark");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]->time, 160.0);
    EXPECT_EQ(marks[1]->time, 170.0);
}

TEST(Host, ABufferAndAnObjectMadeDuringTheRunAreUsedFromThenOn)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::Sound a = qlntest::tones(1, 44100, 44100);
    qlntest::write_sound(dir + "/later.wav", a);
    std::ostringstream score;
    // g is made while no buffer~ called "later" exists, and has to pick it up once it appears. The
    // sixth line is out of time order on purpose: the reader accepts it because k is declared
    // above it, but at 50 ms k has not been made.
    score << "object g qlntest.gain~ later 1\n"
          << "output g " << dir << "/later-out.wav\n"
          << "at 100 buffer later " << dir << "/later.wav\n"
          << "at 150 object k qlntest.gain~ later\n"
          << "at 160 scheduler k gain 2\n"
          << "at 50 scheduler k gain 3\n"
          << "until 300\n";
    qlnhost::RunReport r = qlntest::run_score(score.str(), false);
    ASSERT_EQ(r.faults.size(), 1u);
    EXPECT_EQ(r.faults[0], "t:6: no object \"k\" at this time");
    // g reads its position in the buffer~ from the first block after the buffer~ exists
    const long long made = qlntest::first_block_at(100, 44100, 64) * 64;
    qlntest::Sound got = qlntest::read_sound(dir + "/later-out.wav");
    ASSERT_EQ(got.frames(), std::llround(0.3 * 44100));
    // The position has been running since the start, so frame f of the file is frame f of the
    // buffer~, not f - made. The 4416 frames before it existed are skipped, not played late.
    for (long long f = 0; f < got.frames(); ++f)
        ASSERT_EQ(got.at(long(f), 0), f < made ? 0.f : a.at(long(f), 0)) << f;
    // One report shows that the message at 160 ms arrived; the one at 50 ms was dropped with its
    // fault and not kept until k existed.
    auto reports = qlntest::posts_with(r, "gain 2");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->object_name, "k");
}

TEST(Host, OutsideFaultsAreReportedWithTheirLineAndTheRunGoesOn)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::write_sound(dir + "/one.wav", qlntest::tones(1, 44100, 441));
    std::ostringstream score;
    score << "buffer snd " << dir << "/one.wav\n"                  // 1
          << "object g qlntest.gain~ snd 1\n"                     // 2
          << "object h no.such~\n"                                // 3
          << "buffer bad " << dir << "/missing.wav\n"             // 4
          << "at 10 g nosuchmessage 1\n"                          // 5
          << "at 20 g gain\n"                                     // 6
          << "at 30 h gain 1\n"                                   // 7
          << "object k qlntest.gain~ snd 9 @nope 1\n"             // 8
          << "at 40 bad read\n"                                   // 9
          << "until 100\n";
    qlnhost::RunReport r = qlntest::run_score(score.str(), false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.frames, 4410); // the run went on to its end
    // Two kinds of trouble are kept apart. What the host itself cannot carry out goes to the
    // faults: a class it cannot load, and a message to the object that therefore does not exist.
    // Complaints by objects that do exist are posts at Error level, checked below.
    ASSERT_EQ(r.faults.size(), 2u);
    // rfind with position 0 tests for a prefix, since the text goes on with details that are not
    // compared here.
    EXPECT_EQ(r.faults[0].rfind("t:3: no class \"no.such~\": no external no.such~.so", 0), 0u) << r.faults[0];
    EXPECT_EQ(r.faults[1], "t:7: no object \"h\" (its creation at t:3 failed)");

    struct Expected {
        const char *origin;
        const char *object;
        const char *text;
    } expected[] = {
        {"t:4", "bad", "read: cannot open \""},
        {"t:8", "k", "channels must be 1 to 8, not 9"},
        {"t:8", "k", "unknown attribute \"nope\""},
        {"t:5", "g", "doesn't understand \"nosuchmessage\""},
        {"t:6", "g", "missing or invalid argument for gain"},
        {"t:9", "bad", "read: missing file name"},
    };
    std::vector<const qlnmax::PostRecord *> errors;
    for (const auto &p : r.posts)
        if (p.level == qlnmax::Level::Error)
            errors.push_back(&p);
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(errors.size(), std::size(expected));
    for (size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(errors[i]->origin, expected[i].origin);
        EXPECT_EQ(errors[i]->object_name, expected[i].object);
        EXPECT_EQ(errors[i]->text.rfind(expected[i].text, 0), 0u) << errors[i]->text;
    }
}

TEST(Host, OnlySignalObjectsAreMuted)
{
    // A buffer~ is a valid target for messages, so the name is known; it is refused because it has
    // no signal to mute.
    qlnhost::RunReport r = qlntest::run_score("buffer snd\nat 5 mute snd\nuntil 10\n", false);
    ASSERT_EQ(r.faults.size(), 1u);
    EXPECT_EQ(r.faults[0], "t:2: \"snd\" is not a signal object");
}

TEST(Host, AnOutputThatCannotBeWrittenStopsBeforeDsp)
{
    std::ostringstream score;
    score << "object g qlntest.gain~\n"
          << "output g /no/such/folder/out.wav\n"
          << "until 100\n";
    qlnhost::RunReport r = qlntest::run_score(score.str(), false);
    EXPECT_FALSE(r.ok);
    // No frame at all may run: the output is opened before DSP starts, so a bad path costs no run
    // time.
    EXPECT_EQ(r.frames, 0);
    ASSERT_EQ(r.faults.size(), 1u);
    EXPECT_EQ(r.faults[0].rfind("t:2: cannot write \"/no/such/folder/out.wav\"", 0), 0u) << r.faults[0];
}

TEST(Host, AMarkerThatNeverComesIsReportedAtTheLimit)
{
    for (const char *dsp : {"", "at 10 dsp off\n"}) { // also when DSP is off at the end
        SCOPED_TRACE(dsp);
        qlnhost::RunReport r = qlntest::run_score(std::string("object g qlntest.gain~\nuntil g end\n") + dsp + "until 50\n", false);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.marker_seen);
        ASSERT_EQ(r.faults.size(), 1u);
        EXPECT_EQ(r.faults[0].rfind("t:2: \"g\" did not send \"end\" before 50", 0), 0u) << r.faults[0];
    }
}

TEST(Host, ARunWhoseLastSegmentStartsOffItsFrameGridReachesItsLimit)
{
    // DSP restarts at 44.1 kHz at 13.33 ms, the 48 kHz block boundary: 83 ms is 3072.3 frames on,
    // exactly 48 vectors, which stop 0.3 frames short of the limit
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        std::vector<std::string> errors;
        qlnhost::Score s = qlntest::parse("dsp 48000 64\nobject g qlntest.gain~\nat 13 dsp on 44100 64\n"
                                          "at 40 g mark 43\nuntil 83\n",
                                          errors);
        ASSERT_TRUE(errors.empty()) << errors[0];
        qlnhost::HostOptions o;
        o.threaded = threaded;
        void *g = nullptr;
        // The host is a temporary that is gone after the run, so the object's address is fetched
        // while it still lives. Afterwards g is only compared with addresses in the report, never
        // followed.
        o.at_end = [&](qlnhost::Host &h) { g = h.object("g"); };
        qlnhost::RunReport r = qlnhost::Host(std::move(s), o).run();
        ASSERT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);
        // The blocks stop at about 82.993 ms, yet the run must count as having reached 83. The
        // marker asked for at 40 ms with a delay of 43 is due exactly then and would be lost
        // otherwise.
        EXPECT_EQ(r.end_ms, 83.0);
        EXPECT_EQ(qlntest::expect_markers_sent_once_in_order(r, g, {"mark"}), 1u); // the one due at the limit
    }
}

} // namespace
