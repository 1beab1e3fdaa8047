// quillon.play~ blocks with the fake engine (pass-through, so every output sample names the
// source frame it came from): segments, loops, the play list's segment ends, drains and their
// markers, channel counts, short reads and a stuck engine.
#include "perform_fixture.h"
#include "player_fields.h"

#include <algorithm>

namespace {

using qlntest::Playing;

// the ms of a "position" reply
double position_of(const std::string &reply)
{
    EXPECT_EQ(reply.rfind("position ", 0), 0u) << reply;
    return std::stod(reply.substr(9));
}

TEST_F(Playing, PlayWithoutArgumentsPlaysTheWholeSourceThenSendsEndOnceAfterTheDrain)
{
    source("snd", 3000);
    void *x = box("snd");
    start_dsp();
    send(x, "play");
    run(x, 80);
    auto f = heard();
    for (long i = 0; i < 3000; ++i)
        ASSERT_EQ(f[size_t(i)], i % 1000) << i;
    EXPECT_TRUE(std::all_of(f.begin() + 3000, f.end(), [](long v) { return v == -1; }));
    auto m = markers();
    ASSERT_EQ(texts(m), std::vector<std::string>{"end"});
    // L = (1024/2 + delay 0) x stretch 1 + 1024/2 = 1024 frames after the last frame (3000), which
    // the engine still held when it was fed: the drain ends in the block that holds the last of
    // them, frame 3000 + 1023, and "end" is sent then
    double end_block = std::floor((3000.0 + 1023.0) / 64.0);
    EXPECT_NEAR(m[0].time, end_block * block_ms_, 1e-9);
    send(x, "getposition");
    EXPECT_NEAR(position_of(texts(markers()).at(0)), 3000 / 44.1, 1e-7); // 10 digits in the reply's text
}

} // namespace

namespace {

using qlntest::Playing;

// the first index at or after `from` where the heard frames are not consecutive
size_t first_jump(const std::vector<long> &f, size_t from)
{
    for (size_t i = from + 1; i < f.size(); ++i)
        if (f[i] != (f[i - 1] + 1) % 1000)
            return i;
    return f.size();
}

// what the engine's output starts with after a drain: the rest of the drain's silence, then the
// source from this frame on, without a jump
long resumed_at(const std::vector<long> &f)
{
    auto it = std::find_if(f.begin(), f.end(), [](long v) { return v != -1; });
    if (it == f.end())
        return -1;
    size_t i = size_t(it - f.begin());
    EXPECT_EQ(first_jump(f, i), f.size());
    return *it;
}

TEST_F(Playing, ALoopedSegmentSendsOneLoopPerPassAfterTheLatency)
{
    source("snd", 70000);
    void *x = box("snd");
    start_dsp();
    send(x, "play 500 1500 2 1"); // 0.5 s to 1.5 s at stretch 0.5, looping
    EXPECT_EQ(get(x, "stretch"), "0.5");
    EXPECT_EQ(get(x, "begin"), "500.");
    EXPECT_EQ(get(x, "end"), "1500.");
    const long pass = 44100, blocks = (3 * pass + 2000) / 64;
    run(x, blocks);
    auto f = heard();
    ASSERT_EQ(f[0], 22050 % 1000);
    EXPECT_EQ(first_jump(f, 0), size_t(pass));       // 22050 .. 66149, then 22050 again
    EXPECT_EQ(f[size_t(pass)], 22050 % 1000);
    EXPECT_EQ(first_jump(f, size_t(pass)), size_t(2 * pass));
    auto m = markers();
    ASSERT_EQ(texts(m), (std::vector<std::string>{"loop", "loop", "loop"}));
    // L = (1024/2 + 0) x 0.5 + 1024/2 = 768 frames, 17 ms when truncated; a pass ends inside a
    // block, whose logical time is its start: within one vector before the end
    for (int p = 0; p < 3; ++p) {
        double pass_end = double((p + 1) * pass) / 44.1;
        EXPECT_GE(m[size_t(p)].time, pass_end + 17 - block_ms_ - 1e-9) << p;
        EXPECT_LE(m[size_t(p)].time, pass_end + 17 + 1e-9) << p;
    }
}

TEST_F(Playing, AnAppendedSegmentFollowsWithItsStretchAndANextMarker)
{
    source("snd", 50000);
    void *x = box("snd");
    start_dsp();
    send(x, "play 0 100");
    send(x, "append 0 1000 0"); // speed 0: the largest stretch
    run(x, 200);
    auto f = heard();
    EXPECT_EQ(first_jump(f, 0), 4410u); // 100 ms, then frame 0 again
    EXPECT_EQ(f[4410], 0);
    EXPECT_EQ(texts(markers()), std::vector<std::string>{"next"});
    EXPECT_EQ(get(x, "stretch"), "100.");
    EXPECT_EQ(get(x, "end"), "1000.");
    auto s = fake_engine::calls("qln_set_stretch");
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back().args, std::vector<double>{100});
}

TEST_F(Playing, TheEndOfTheListLeavesTheObjectHaltedAtTheSegmentEnd)
{
    source("snd", 20000);
    void *x = box("snd");
    start_dsp();
    send(x, "play 100 200");
    run(x, 150);
    EXPECT_EQ(texts(markers()), std::vector<std::string>{"end"});
    send(x, "getposition");
    EXPECT_NEAR(position_of(texts(markers()).at(0)), 200.0, 1e-7);
    send(x, "append 0 50");
    send(x, "next"); // halted: nothing
    run(x, 10);
    EXPECT_TRUE(std::all_of(out_[0].end() - 640, out_[0].end(), [](double v) { return v == 0; }));
    send(x, "forget");
    send(x, "start"); // the last segment again, from its begin
    out_.clear();
    run(x, 10);
    EXPECT_EQ(resumed_at(heard()), 4410 % 1000);
}

TEST_F(Playing, PauseResumesWhereTheDrainBeganAndStopRestartsAtBegin)
{
    source("snd", 40000);
    void *x = box("snd");
    start_dsp();
    send(x, "play 100");
    run(x, 10); // frames 4410 .. 5049
    send(x, "pause");
    run(x, 40);
    // drain: stretch 1 x (1024/2 + 0) = 512 frames, then "halted"
    EXPECT_EQ(texts(markers()), std::vector<std::string>{"halted"});
    out_.clear();
    send(x, "start");
    run(x, 2);
    EXPECT_EQ(resumed_at(heard()), (4410 + 640) % 1000);
    send(x, "stop");
    run(x, 40);
    EXPECT_EQ(texts(markers()), std::vector<std::string>{"halted"});
    out_.clear();
    send(x, "start");
    run(x, 2);
    EXPECT_EQ(resumed_at(heard()), 4410 % 1000);
}

TEST_F(Playing, ADrainThatTruncatesToNothingStillSendsHalted)
{
    source("snd", 40000);
    void *x = box("snd @windowsize 64 @stretch 0.01");
    start_dsp();
    send(x, "start");
    run(x, 4);
    send(x, "pause"); // 0.01 x (64/2 + 0) frames: nothing to drain
    run(x, 1);
    EXPECT_EQ(texts(markers()), std::vector<std::string>{"halted"});
}

TEST_F(Playing, TwoSegmentEndsWithinOneLatencySendLoopThenNext)
{
    source("snd", 40000);
    void *x = box("snd");
    start_dsp();
    send(x, "play 0 2 1 1"); // 88 frames, looping
    send(x, "append 0 1000");
    run(x, 2); // the first pass ends at frame 88
    send(x, "loop 0");
    run(x, 2); // the second ends at 176 and the appended segment begins
    run(x, 40);
    EXPECT_EQ(texts(markers()), (std::vector<std::string>{"loop", "next"}));
}

TEST_F(Playing, The192kHzDefaultEndPlaysToTheSourcesEnd)
{
    source("snd", 5000, 1, 192000);
    void *x = box("snd");
    start_dsp(192000, 64);
    send(x, "play");
    run(x, 120);
    auto f = heard();
    EXPECT_EQ(first_jump(f, 0), 5000u);
    EXPECT_EQ(f[4999], 4999 % 1000);
    EXPECT_EQ(texts(markers()), std::vector<std::string>{"end"});
}

TEST_F(Playing, APositionBeyondTheSourceOrTheSegmentEndsThePassWithItsMarker)
{
    struct {
        const char *play;
        const char *position;
        long first; // first frame heard after the position, -1 for silence
        const char *marker;
    } table[] = {
        {"play 0 22369620 1 1", "position 1000", 0, "loop"}, // 44100 frames, past the 3000 of the source
        {"play 0 22369620 1 0", "position 1000", -1, "end"},
        {"play 0 500 1 0", "position 1000", -1, "end"}, // beyond the segment's end too
        {"play 0 50 1 1", "position 50", 0, "loop"},    // at the end (frame 2205) is past it
        {"play 0 50 1 0", "position 50", -1, "end"},
    };
    for (auto &row : table) {
        fresh();
        source("snd", 3000);
        void *x = box("snd");
        start_dsp();
        send(x, row.play);
        run(x, 2);
        send(x, row.position);
        out_.clear();
        run(x, 20); // the marker after L = 1024 frames
        EXPECT_EQ(heard()[0], row.first) << row.play << ", " << row.position;
        EXPECT_EQ(texts(markers()), std::vector<std::string>{row.marker}) << row.play << ", " << row.position;
    }
}

TEST_F(Playing, AMarkerAlreadyDueIsSentWhateverMessageFollows)
{
    struct {
        const char *then;
        std::vector<std::string> markers;
    } table[] = {
        {"stop", {"loop", "halted"}}, // the drain is shorter than the loop's latency: still in order
        {"pause", {"loop", "halted"}},
        {"play 0 1000", {"loop"}},
        {"loop 0", {"loop", "end"}}, // the pass under way is the last
    };
    for (auto &row : table) {
        fresh();
        source("snd", 40000);
        void *x = box("snd");
        start_dsp();
        send(x, "play 0 2 1 1"); // 88 frames, looping
        run(x, 2);               // the first pass ends at frame 88: "loop" due 1024 frames later
        send(x, row.then);
        run(x, 60);
        EXPECT_EQ(texts(markers()), row.markers) << row.then;
    }
}

// An engine whose output lags by more than the delay it reports (a resampler's tail): the drain
// goes on while it still sounds, so its last frames are heard and the marker comes with them.
TEST_F(Playing, TheDrainGoesOnWhileTheEngineStillSoundsAndTheMarkerComesWithTheSound)
{
    struct {
        int lag, told;
        const char *play; // "pause" after 60 blocks of "play", else the segment ends
        const char *marker;
        long last_fed; // the last source frame into the engine
    } table[] = {
        {3000, 1000, "play 0 100", "end", 4409},   // L = 512 + 1000 + 512: 976 frames short
        {3000, 1000, "pause", "halted", 3839},     // 1 x (512 + 1000): 1488 short
        {3000, 3000, "play 0 100", "end", 4409},   // told right: L alone covers it
        {0, 0, "pause", "halted", 3839},
    };
    for (auto &row : table) {
        fresh();
        fake_engine::set_delay(row.lag);
        fake_engine::hide_delay(true);
        fake_engine::tell_delay(row.told);
        source("snd", 20000);
        void *x = box("snd");
        start_dsp();
        const bool pause = std::string(row.play) == "pause";
        send(x, pause ? "play" : row.play);
        run(x, 60); // the engine sounds from its output frame 3000 on
        if (pause)
            send(x, "pause");
        run(x, 150);
        auto f = heard();
        long last = long(f.size()) - 1;
        while (last >= 0 && f[size_t(last)] == -1)
            --last;
        SCOPED_TRACE(std::to_string(row.lag) + " " + std::to_string(row.told) + " " + row.play);
        ASSERT_EQ(last, row.last_fed + row.lag); // the pass-through's last frame, not cut off
        EXPECT_EQ(f[size_t(last)], row.last_fed % 1000);
        auto m = markers();
        ASSERT_EQ(texts(m), std::vector<std::string>{row.marker});
        // the marker is sent in the first silent block, or in the block after the drain when the
        // drain was long enough: within one vector after the end of the sound
        const double sound_end = double(last + 1) / 44.1;
        EXPECT_GE(m[0].time, sound_end - block_ms_ - 1e-9);
        if (row.lag > row.told) {
            EXPECT_LE(m[0].time, sound_end + block_ms_ + 1e-9);
        }
    }
}

TEST_F(Playing, AnEngineThatTakesInItsDelayBeforeItsFirstOutputIsNotStuck)
{
    // far more than a block may feed for its own frames: a new handle at a deep downward
    // transposition and the smallest stretch asks for this much before it gives anything
    const int delay = 250123;
    source("snd", 300000);
    fake_engine::set_delay(delay);
    fake_engine::hold_delay(true);
    void *x = box("snd");
    start_dsp();
    send(x, "play");
    run(x, 3);
    EXPECT_TRUE(errors().empty());
    auto f = heard();
    EXPECT_EQ(f[0], delay % 1000);
    EXPECT_EQ(first_jump(f, 0), f.size());
}

TEST_F(Playing, ChannelCountsOfSourceObjectAndLaterValuesStayInBounds)
{
    struct {
        int source_channels;
        const char *box;
        const char *later; // sent while DSP runs, then a rebuild
        int outlets;
        int built; // channels of the last handle
    } table[] = {
        {1, "snd 2", "", 2, 2},           // right outlet: what the engine makes of silence
        {2, "snd 1", "", 1, 1},           // only the first source channel
        {1, "snd 1", "channels 4", 1, 1}, // more than the outlets: the rebuilt handle keeps to them
        {2, "snd 3", "channels 2", 3, 2}, // fewer: the third outlet falls silent after the rebuild
        {2, "snd 2", "channels 1", 2, 1}, // the second outlet falls silent after the rebuild
    };
    for (auto &row : table) {
        fresh();
        source("snd", 40000, row.source_channels);
        void *x = box(row.box);
        start_dsp();
        send(x, "play");
        run(x, 2);
        if (*row.later) {
            send(x, row.later);
            run(x, 2);
            send(x, "windowsize 512");
            // built while it plays, taken over once the start lies a window back in the stream
            run(x, 40);
        }
        out_.clear();
        run(x, 2);
        ASSERT_EQ(out_.size(), size_t(row.outlets)) << row.box;
        auto builds = fake_engine::calls("qln_init_cf_transform_sr");
        ASSERT_FALSE(builds.empty());
        EXPECT_EQ(builds.back().args.at(0), row.built) << row.box << " " << row.later;
        auto f = heard(0);
        EXPECT_NE(f[0], -1) << row.box;
        EXPECT_EQ(first_jump(f, 0), f.size()) << row.box;
        for (int c = 1; c < row.outlets; ++c) {
            bool silent = std::all_of(out_[size_t(c)].begin(), out_[size_t(c)].end(), [](double v) { return v == 0; });
            bool sounds = c < row.source_channels && c < row.built;
            EXPECT_EQ(silent, !sounds) << row.box << " " << c;
            if (sounds) {
                EXPECT_EQ(heard(c)[0], f[0]) << row.box << " " << c;
            }
        }
    }
}

TEST_F(Playing, AShortReadIsSilenceForWhatWasNotDeliveredAndCounted)
{
    source("snd", 40000);
    void *x = box("snd");
    start_dsp();
    fake_engine::limit_output(40);
    send(x, "play");
    run(x, 3);
    auto f = heard();
    EXPECT_EQ(player_underruns(x), 3 * 24);
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(f[b * 64], long(b * 40)) << b;                      // each block gets 40 frames
        EXPECT_EQ(first_jump(f, b * 64), b * 64 + 40) << b;
        EXPECT_TRUE(std::all_of(f.begin() + long(b * 64 + 40), f.begin() + long(b * 64 + 64),
                                [](long v) { return v == -1; }))
            << b;
    }
}

TEST_F(Playing, AnEngineThatFailsOrNeverFillsABlockGivesOneErrorAndSilence)
{
    struct {
        bool stall;
        const char *process_error;
        const char *post;
    } table[] = {
        {true, "", "perform: unknown error"},
        {false, "bad frame", "perform: bad frame"},
        {false, "bad frame\n", "perform: bad frame"}, // a post is a line: no blank one after it
    };
    for (auto &row : table) {
        fresh();
        source("snd", 40000);
        void *x = box("snd");
        start_dsp();
        send(x, "play");
        run(x, 2);
        fake_engine::stall(row.stall);
        fake_engine::fail_process(row.process_error);
        out_.clear();
        qlnmax::reset_probe();
        run(x, 5);
        EXPECT_EQ(errors(), std::vector<std::string>{row.post});
        EXPECT_TRUE(std::all_of(out_[0].begin(), out_[0].end(), [](double v) { return v == 0; }));
        // the failing block neither formats nor posts: the main thread does
        auto p = qlnmax::probe_counts();
        EXPECT_EQ(p.allocations(), 0);
        EXPECT_EQ(p.lock_waits(), 0);
    }
}

// A source with runs of NaN and infinity: the pass-through engine hands them on, and no outlet
// carries them. Each run gives one post, and playback goes on to its end.
TEST_F(Playing, SamplesThatAreNotFiniteLeaveAsSilenceWithOnePostARun)
{
    qlntest::Sound s;
    s.samplerate = 44100;
    s.samples.resize(4000);
    for (long f = 0; f < 4000; ++f)
        s.samples[size_t(f)] = qlntest::frame_value(f, 0);
    for (long f = 1000; f < 1300; ++f) // five blocks
        s.samples[size_t(f)] = f % 2 ? NAN : -INFINITY;
    s.samples[3000] = INFINITY;
    const std::string path = qlntest::temp_dir() + "/nonfinite.wav";
    qlntest::write_sound(path, s);
    auto a = qlntest::atoms("snd " + path);
    object_new_typed(CLASS_BOX, gensym("buffer~"), long(a.size()), a.data());
    void *x = box("snd");
    start_dsp();
    send(x, "play");
    run(x, 100);
    const std::string post = "perform: the engine gave samples that are not finite; they were silenced";
    EXPECT_EQ(errors(), (std::vector<std::string>{post, post}));
    EXPECT_TRUE(std::all_of(out_[0].begin(), out_[0].end(), [](double v) { return std::isfinite(v); }));
    const auto f = heard();
    long played = 0;
    for (long v : f)
        played += v >= 0;
    // the blocks that held a sample not finite are the only ones lost: 300 frames reach over
    // 6 blocks, the single one 1
    EXPECT_EQ(played, 4000 - 7 * 64);
    auto m = texts(markers());
    EXPECT_EQ(std::count(m.begin(), m.end(), "end"), 1);
}

TEST_F(Playing, GetlatencyRoundsUpToWholeVectors)
{
    struct {
        const char *box;
        int delay;
        long vs;
        bool dsp;
        const char *reply;
        double source_rate = 44100;
    } table[] = {
        {"snd", 1000, 64, true, "latency 1280"},      // 256 + 1000 = 1256, 20 vectors
        {"snd", 1000, 64, false, "latency 0"},        // no handle yet
        {"snd @windowsize 2048 @oversamp 8", 0, 64, true, "latency 256"},
        {"snd", 1, 512, true, "latency 512"},         // 257 in one vector
        {"snd", 1000, 64, true, "latency 2560", 22050}, // 1256 source frames are 2512 of the DSP
        {"snd", 1000, 64, true, "latency 640", 96000},  // 577 of the DSP, 10 vectors
    };
    for (auto &row : table) {
        fresh();
        fake_engine::set_delay(row.delay);
        source("snd", 1000, 1, row.source_rate);
        void *x = box(row.box);
        if (row.dsp)
            start_dsp(44100, row.vs);
        markers();
        send(x, "getlatency");
        EXPECT_EQ(texts(markers()), std::vector<std::string>{row.reply}) << row.box;
    }
}

} // namespace

namespace {

using qlntest::Playing;

TEST_F(Playing, PositionsAreMsOfTheSourceAtItsOwnRate)
{
    struct {
        double source_rate, dsp_rate;
    } table[] = {{48000, 44100}, {22050, 44100}, {44100, 96000}};
    for (auto &row : table) {
        fresh();
        source("snd", 60000, 1, row.source_rate);
        void *x = box("snd");
        start_dsp(row.dsp_rate, 64);
        send(x, "play 510");
        run(x, 1);
        long first = long(510 * row.source_rate / 1000);
        EXPECT_EQ(heard()[0], first % 1000) << row.source_rate;
        send(x, "getposition"); // the pass-through engine took one vector of frames
        EXPECT_NEAR(position_of(texts(markers()).at(0)), double(first + 64) / (row.source_rate / 1000), 1e-7)
            << row.source_rate;
        send(x, "position 1000");
        send(x, "getposition");
        EXPECT_EQ(texts(markers()).at(0), "position 1000.") << row.source_rate;
    }
}

} // namespace

namespace {

using qlntest::Playing;

TEST_F(Playing, BlocksAllocateNothingAndMakeNoSymbolsThroughSegmentEndsAndDrains)
{
    source("snd", 20000, 2);
    void *x = box("snd 2");
    start_dsp();
    send(x, "play 0 5 2 1"); // loops of 220 frames
    send(x, "append 0 100 0.5");
    send(x, "append 0 3 4");
    qlnmax::reset_probe();
    run(x, 20);
    send(x, "loop 0");
    send(x, "next");
    run(x, 20);
    send(x, "pause");
    run(x, 20);
    send(x, "start");
    run(x, 100); // to the end of the list and its drain
    auto m = texts(markers());
    EXPECT_GE(std::count(m.begin(), m.end(), "loop"), 2);
    EXPECT_EQ(std::count(m.begin(), m.end(), "halted"), 1);
    EXPECT_EQ(std::count(m.begin(), m.end(), "end"), 1);
    auto p = qlnmax::probe_counts();
    EXPECT_GE(p.performs, 160);
    // the stand-in's allocations and symbol look-ups in every build, libc's where it is wrapped
    EXPECT_EQ(p.allocations(), 0);
    EXPECT_EQ(p.lock_waits(), 0);
}

} // namespace

namespace {

using qlntest::Playing;

// Whatever leaves nothing to play ends the segment as its last frame would: the marker within
// one vector plus the drain or marker delay L (1024 frames, 23 ms), getposition at the segment's
// end (as the source bounds it), and the next play plays.
TEST_F(Playing, ASegmentThatHoldsNothingMoreEndsWithItsMarker)
{
    struct {
        std::vector<std::pair<double, const char *>> messages; // at ms
        std::vector<std::string> markers;
        double position; // ms after the end, -1 when still playing
        long heard;      // the frame heard first after the last message, -1 for silence
    } table[] = {
        {{{0, "play 3000 1000"}}, {"end"}, 1000, -1},
        {{{0, "play 1000 1000"}}, {"end"}, 1000, -1},
        {{{0, "play 0 3000"}, {500, "position 5000"}}, {"end"}, 3000, -1},
        {{{0, "play 0 6000"}, {2000, "end 1000"}}, {"end"}, 1000, -1},
        {{{0, "play 8000 9000"}}, {"end"}, 300000 / 44.1, -1},         // past the source
        {{{0, "play 1000 1000 1 1"}}, {"end"}, 1000, -1},              // a loop of nothing does not loop
        {{{0, "play 1000 1000"}, {0, "append 2000 2000"}, {0, "append 100 200"}}, {"next", "next"}, -1, 4410},
        {{{0, "play 0 3000 1 1"}, {500, "position 5000"}}, {"loop"}, -1, 0},
    };
    for (auto &row : table) {
        fresh();
        source("snd", 300000);
        void *x = box("snd");
        start_dsp();
        double now = 0, ended = 0;
        for (auto &[at, msg] : row.messages) {
            run(x, long(std::ceil((at - now) / block_ms_)));
            now = ended = std::ceil(at / block_ms_) * block_ms_;
            send(x, msg);
        }
        out_.clear();
        run(x, 40);
        SCOPED_TRACE(row.messages.back().second);
        auto m = markers();
        ASSERT_EQ(texts(m), row.markers);
        EXPECT_GE(m.back().time, ended);
        EXPECT_LE(m.back().time, ended + block_ms_ + 1024 / 44.1 + 1e-9);
        EXPECT_EQ(heard()[0], row.heard < 0 ? -1 : row.heard % 1000);
        if (row.position >= 0) {
            send(x, "getposition");
            EXPECT_NEAR(position_of(texts(markers()).at(0)), row.position, 1e-9 * row.position); // 10 digits
            send(x, "play 100 200");
            out_.clear();
            run(x, 1);
            EXPECT_EQ(heard()[0], 4410 % 1000);
        }
        EXPECT_TRUE(errors().empty());
    }
}

// The first start of a fresh object plays from begin, as every later one does.
TEST_F(Playing, AFreshObjectsFirstStartPlaysFromBegin)
{
    source("snd", 200000);
    void *x = box("snd @begin 2000 @end 3000");
    start_dsp();
    send(x, "start");
    run(x, 750);
    auto f = heard();
    EXPECT_EQ(f[0], 88200 % 1000);
    EXPECT_EQ(first_jump(f, 0), 44100u); // 2000 ms to 3000 ms, then silence
    EXPECT_EQ(f[44100], -1);
    auto m = markers();
    ASSERT_EQ(texts(m), std::vector<std::string>{"end"});
    EXPECT_GE(m[0].time, 1000.0);
}

} // namespace

namespace {

using qlntest::frame_value;

// With the ramps on, the pass-through engine hears what the player feeds: after a pause the
// source from the pause on under a falling raised cosine of one and a half windows (1536
// frames at 1024) or of the least 10 ms (441 frames) at a short window, then silence,
// and "halted" only once the drain has given that out too; a loop of the whole source joins its
// last frame to its first as they are.
class Ramps : public qlntest::Playing {
protected:
    Ramps() { ramps_ = true; }
};

TEST_F(Ramps, APauseFadesTheSourceOutAndTheDrainWaitsForIt)
{
    // one and a half windows, never below 10 ms
    const struct {
        long window, R;
    } rows[] = {{1024, 1536}, {256, 441}};
    for (const auto &row : rows) {
        SCOPED_TRACE("window " + std::to_string(row.window));
        fresh();
        source("snd", 40000);
        void *x = box("snd @windowsize " + std::to_string(row.window));
        start_dsp();
        send(x, "play");
        run(x, 30); // 1920 frames: the fade-in of the start is over
        send(x, "pause");
        run(x, 60);
        const std::vector<double> &o = out_[0];
        const long at = 1920, R = row.R;
        for (long j = 0; j < R; ++j) {
            const double g = 0.5 - 0.5 * std::cos(M_PI * double(j + 1) / double(R + 1));
            ASSERT_NEAR(o[size_t(at + j)], (1 - g) * frame_value(at + j, 0), 1e-6) << j;
        }
        EXPECT_TRUE(std::all_of(o.begin() + at + R, o.end(), [](double v) { return v == 0; }));
        auto m = markers();
        ASSERT_EQ(texts(m), std::vector<std::string>{"halted"});
        // the drain: stretch 1 x (half a window + delay 0 + the fade)
        EXPECT_GE(m[0].time, double(at + row.window / 2 + R) / 44.1 - block_ms_ - 1e-9);
    }
}

// A pause 256 frames into the fade of a jump: what is heard so far (the new stream rising over
// the old one falling) falls as one mix, and the older fade keeps its own course until it ends.
// While a fade is fed, the pass-through engine takes the player's four vectors at once: the
// pause is sent when they are used up.
TEST_F(Ramps, AJumpDuringAFadeFadesOutTheWholeMixHeardSoFar)
{
    source("snd", 40000);
    void *x = box("snd");
    start_dsp();
    send(x, "play");
    run(x, 30);
    send(x, "position 500"); // at frame 1920: from 22050 on
    run(x, 4);
    send(x, "pause");        // at frame 2176
    run(x, 60);
    const std::vector<double> &o = out_[0];
    const long at = 2176, R = 1536, along = 256;
    auto cosine = [&](long i) { return i > R ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * double(i) / double(R + 1)); };
    for (long j = 0; j < R; ++j) {
        const double g0 = cosine(j + 1), g1 = cosine(along + j + 1);
        const double heard = g1 * frame_value(22050 + along + j, 0) + (1 - g1) * frame_value(at + j, 0);
        ASSERT_NEAR(o[size_t(at + j)], (1 - g0) * heard, 1e-6) << j;
    }
    EXPECT_TRUE(std::all_of(o.begin() + at + R, o.end(), [](double v) { return v == 0; }));
}

// Two jumps before the engine is fed again: the first one's stream was never heard, so the mix
// fades from what was playing straight to the second one's, with nothing of the first in it
// (a fade of its own would bring it in at up to a quarter of the mix halfway through).
TEST_F(Ramps, AJumpNeverHeardLeavesNothingInTheMix)
{
    source("snd", 40000);
    void *x = box("snd");
    start_dsp();
    send(x, "play");
    run(x, 30);
    send(x, "position 500"); // at frame 1920: from 22050 on, never fed
    send(x, "position 700"); // from 30870 on
    run(x, 60);
    const std::vector<double> &o = out_[0];
    const long at = 1920, R = 1536;
    for (long j = 0; j < R; ++j) {
        const double g = 0.5 - 0.5 * std::cos(M_PI * double(j + 1) / double(R + 1));
        ASSERT_NEAR(o[size_t(at + j)], g * frame_value(30870 + j, 0) + (1 - g) * frame_value(at + j, 0), 1e-6) << j;
    }
    for (long j = R; j < 60 * 64 - 10; ++j)
        ASSERT_NEAR(o[size_t(at + j)], frame_value(30870 + j, 0), 1e-6) << j;
}

TEST_F(Ramps, ALoopOfTheWholeSourceJoinsItsEndsAsTheyAre)
{
    source("snd", 3000);
    void *x = box("snd");
    start_dsp();
    send(x, "play 0 22369620 1 1");
    run(x, 200);
    auto f = heard();
    for (size_t i = 3000; i < 12000; ++i)
        ASSERT_EQ(f[i], long(i % 3000) % 1000) << i;
}

} // namespace
