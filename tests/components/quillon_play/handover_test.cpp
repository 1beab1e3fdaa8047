// quillon.play~ handing over to a handle rebuilt while it plays, on the fake engine (pass-through,
// so every sample names its frame): an old handle that fails, a DSP restart while a faded-out
// one waits, a rebuild as the source changes rate, the latency told across a hand-over, a
// hand-over while the pools grow for a new value, a growth that fails or stops at its budget, a
// cover that waits for a take-over.
#include "cover_record.h"
#include "perform_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <sched.h>

namespace {

// the main thread's yields while a cover waits, counted
std::atomic<int> g_yields{0};
int counted_yield()
{
    ++g_yields;
    return sched_yield();
}

class HandOver : public qlntest::Playing {
protected:
    HandOver() { ramps_ = true; } // the hand-over fades as the jumps do
    static const void *built_last() { return fake_engine::calls("qln_init_cf_transform_sr").back().handle; }
    // Blocks until one takes over the handle built last (it pushes the stretch to it first); false
    // if none did in `most`.
    bool until_taken_over(void *x, int most)
    {
        const void *next = built_last();
        auto pushed = [&] {
            for (const auto &c : fake_engine::calls("qln_set_stretch"))
                if (c.handle == next)
                    return true;
            return false;
        };
        for (int i = 0; i < most && !pushed(); ++i)
            run(x, 1);
        return pushed();
    }
};

// The old handle fails while the new one's run-in is thrown away (a window of 4096 frames, eight
// blocks' worth a block), or later in the fade. What is heard stays the stream a player never
// rebuilt plays, or silence where neither handle has it; never the new handle's run-in, which
// lies a window back in the source.
TEST_F(HandOver, AnOldHandleThatFailsLeavesNoRunInHeard)
{
    for (int after : {0, 20}) { // blocks after the takeover
        SCOPED_TRACE("failing " + std::to_string(after) + " blocks after the takeover");
        fresh();
        source("snd", 100000);
        void *x = box("snd");
        start_dsp();
        send(x, "start");
        run(x, 300);
        const void *old = built_last();
        send(x, "windowsize 4096");
        run_qelems();
        ASSERT_TRUE(until_taken_over(x, 40));
        run(x, after);
        fake_engine::fail_process("gone", old);
        run(x, 200);
        const std::vector<long> f = heard();
        const size_t from = 200 * 64; // the steady stream before the rebuild
        ASSERT_NE(f[from], -1);
        long silent = 0;
        for (size_t i = from; i < f.size(); ++i) {
            if (f[i] == -1) {
                ++silent;
                continue;
            }
            ASSERT_EQ(f[i], (f[from] + long(i - from)) % 1000) << "sample " << i;
        }
        EXPECT_LE(silent, 4096 + 64) << "at most what was left of the run-in";
        EXPECT_NE(f.back(), -1) << "the new handle plays on";
        object_free(x);
    }
}

// The fade over, the old handle waits for the main thread to destroy it; a DSP restart at the same
// rate and vector cancels the task that was to do it, which must not keep it alive.
TEST_F(HandOver, ADspRestartLeavesNoFadedOutHandleBehind)
{
    source("snd", 100000);
    void *x = box("snd");
    start_dsp();
    send(x, "start");
    run(x, 100);
    send(x, "windowsize 512");
    run_qelems();
    ASSERT_TRUE(until_taken_over(x, 40));
    for (int i = 0; i < 30; ++i) // a fade of 768 frames, 12 blocks
        audio_block(x);
    ASSERT_EQ(fake_engine::live_handles(), 2) << "the faded-out handle waits";
    dsp_on(44100, 64);
    run_qelems();
    EXPECT_EQ(fake_engine::live_handles(), 1);
    run(x, 10);
    EXPECT_NE(heard().back(), -1) << "it plays on";
    object_free(x);
}

// A rebuild asked for just before the blocks find their source at another rate (its contents
// changed rate in place): the hand-over reckons in the rate the handle in use was built for, so
// the rebuild is not one blocks take over while playing but the one the new rate needs, once.
TEST_F(HandOver, ARebuildJustBeforeANewSourceRateBuildsOnceForIt)
{
    void *buffer = source("snd", 100000);
    void *x = box("snd");
    start_dsp();
    send(x, "start");
    run(x, 100);
    const size_t builds = fake_engine::calls("qln_init_cf_transform_sr").size();
    send(x, "windowsize 512");
    send(buffer, "sr 48000");
    audio_block(x); // finds the new rate; the rebuild's task is due before the new rate's
    run_qelems();
    run(x, 10);
    const auto made = fake_engine::calls("qln_init_cf_transform_sr");
    ASSERT_EQ(made.size(), builds + 1);
    EXPECT_EQ(made.back().args[3], 48000);
    object_free(x);
}

// The source's contents change to a rate with a fraction while it plays: the handle is built
// once for it, at the whole rate the engine takes, and not again at every block after.
TEST_F(HandOver, ASourceRateWithAFractionIsBuiltForOnce)
{
    void *buffer = source("snd", 100000);
    void *x = box("snd");
    start_dsp();
    send(x, "start");
    run(x, 10);
    const size_t builds = fake_engine::calls("qln_init_cf_transform_sr").size();
    send(buffer, "sr 48000.5");
    run(x, 50);
    const auto made = fake_engine::calls("qln_init_cf_transform_sr");
    ASSERT_EQ(made.size(), builds + 1);
    EXPECT_EQ(made.back().args[3], 48000);
    EXPECT_NE(heard().back(), -1) << "it plays";
    object_free(x);
}

// getlatency answers for the handle heard: the one in use until a block takes the rebuilt one
// over, that one's after, however many builds replaced one another before.
TEST_F(HandOver, GetlatencyChangesWhenTheRebuiltHandleTakesOver)
{
    source("snd", 100000);
    void *x = box("snd");
    start_dsp();
    send(x, "start");
    run(x, 100);
    auto latency = [&] {
        markers();
        send(x, "getlatency");
        return texts(markers());
    };
    const std::vector<std::string> before{"latency 256"}, after{"latency 1024"}; // a quarter window
    ASSERT_EQ(latency(), before);
    send(x, "windowsize 2048");
    run_qelems();
    send(x, "windowsize 4096"); // replaces the one not taken over yet
    run_qelems();
    EXPECT_EQ(latency(), before) << "built, not taken over";
    ASSERT_TRUE(until_taken_over(x, 40));
    EXPECT_EQ(latency(), after);
    object_free(x);
}

// A jump while the old handle still fades out (1.5 of its windows of 4096, 96 blocks) under the
// new one (a window of 1024, so a jump's own fade takes 1536 frames): the old handle jumps too,
// so once the jump's fade is heard the output is the stream after the jump alone, or silence
// after a stop, not the old stream going on under the rest of the hand-over.
TEST_F(HandOver, TheOldHandleFollowsJumpsDuringItsFade)
{
    for (const char *jump : {"position 200", "stop"}) {
        SCOPED_TRACE(jump);
        fresh();
        source("snd", 100000);
        void *x = box("snd @windowsize 4096");
        start_dsp();
        send(x, "start");
        run(x, 300);
        send(x, "windowsize 1024");
        run_qelems();
        ASSERT_TRUE(until_taken_over(x, 40));
        run(x, 5);
        send(x, jump);
        const size_t at = heard().size();
        run(x, 100);
        const std::vector<long> f = heard();
        const bool stops = std::string(jump) == "stop";
        for (size_t i = at + 1536 + 2 * 64; i < f.size(); ++i) {
            if (stops)
                ASSERT_EQ(f[i], -1) << "sample " << i - at << " after the stop";
            else
                ASSERT_EQ(f[i], (f[i - 1] + 1) % 1000) << "sample " << i - at << " after the jump";
        }
        object_free(x);
    }
}

// A rebuild while the player rests (its drain over, or under way and taken over once it is):
// the new handle, which gives out its first frame first, is heard from the resume on where and
// when the one it replaced would have been after its delay and what it held, and "end" comes as
// then: the same as from a box that had the setting from the start (the fake's delay is the same
// for every window).
class AtRest : public qlntest::Playing { // no ramps: every sample names its frame
};

TEST_F(AtRest, AResumeAfterARebuildIsHeardAsWithoutIt)
{
    using qlntest::Marker;
    struct {
        const char *halt, *setting, *attribute;
        bool in_drain; // sent in the drain, taken over when it is over
    } rows[] = {{"pause", "envpres 1", "@envpres 1", false},
                {"pause", "windowsize 2048", "@windowsize 2048", false},
                {"pause", "windowsize 2048", "@windowsize 2048", true},
                {"stop", "transients 1", "@transients 1", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.halt) + ", " + row.setting + (row.in_drain ? " in the drain" : " at rest"));
        struct Heard {
            std::vector<long> frames;
            std::vector<Marker> markers;
        } got[2];
        for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
            fresh();
            fake_engine::set_delay(300);
            fake_engine::keep_delay(true);
            source("snd", 20000);
            void *x = box(rebuilt ? "snd" : std::string("snd ") + row.attribute);
            start_dsp();
            send(x, "start");
            run(x, 60);
            send(x, row.halt);
            run(x, 1);
            if (rebuilt && row.in_drain) {
                send(x, row.setting);
                run_qelems();
            }
            run(x, 40); // a drain of at most 1024 + 300 frames: 21 blocks
            if (rebuilt && !row.in_drain) {
                send(x, row.setting);
                run_qelems();
            }
            run(x, 5);
            const auto before = texts(markers());
            ASSERT_EQ(std::count(before.begin(), before.end(), "halted"), 1);
            ASSERT_EQ(fake_engine::calls("qln_init_cf_transform_sr").size(), size_t(1 + rebuilt));
            out_.clear();
            const double resumed = now_;
            send(x, "start");
            run(x, 400);
            got[rebuilt].frames = heard();
            for (const Marker &m : markers())
                got[rebuilt].markers.push_back({m.time - resumed, m.text});
            object_free(x);
        }
        ASSERT_EQ(got[0].frames.size(), got[1].frames.size());
        const auto sound = [](const std::vector<long> &f) { return std::find_if(f.begin(), f.end(), [](long v) { return v != -1; }) - f.begin(); };
        EXPECT_EQ(sound(got[1].frames), sound(got[0].frames)) << "the resume sounds after the delay";
        EXPECT_TRUE(got[1].frames == got[0].frames) << "the same frames at the same samples";
        ASSERT_EQ(texts(got[1].markers), texts(got[0].markers));
        ASSERT_EQ(texts(got[0].markers), std::vector<std::string>{"end"});
        EXPECT_EQ(got[1].markers[0].time, got[0].markers[0].time);
    }
}

// A block takes the rebuilt handle over while the main thread grows the pools for a new stretch
// or transposition, inside the cover of the `during`th handle (1: the one waiting, 2: the one in
// use): no handle may be pushed the new value before its own pools were grown for it, and the
// new handle is pushed it once they were.
TEST_F(HandOver, NoHandleIsPushedAValueBeforeItsPoolsAreGrownForIt)
{
    struct {
        const char *message, *call;
        double value;
        int during;
    } rows[] = {{"transpose -2400", "qln_set_transpose", -2400, 1}, {"transpose 1800", "qln_set_transpose", 1800, 1},
                {"transpose -2400", "qln_set_transpose", -2400, 2}, {"stretch 0.1", "qln_set_stretch", 0.1, 1},
                {"stretch 20", "qln_set_stretch", 20, 2}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.message) + " during cover " + std::to_string(row.during));
        fresh();
        source("snd", 100000);
        void *x = box("snd");
        start_dsp();
        send(x, "start");
        run(x, 100);
        send(x, "windowsize 2048");
        run_qelems();
        const void *next = built_last();
        auto pushed = [&](const char *name) {
            std::vector<double> v;
            for (const auto &c : fake_engine::calls(name))
                if (c.handle == next)
                    v.push_back(c.args[0]);
            return v;
        };
        int covers = 0;
        size_t hooked = 0, hook_end = 0;
        fake_engine::on_call([&](const fake_engine::Call &c) {
            if (c.name != "qln_cover_range" || ++covers != row.during)
                return;
            hooked = fake_engine::calls().size() - 1;
            for (int i = 0; i < 40 && pushed("qln_set_stretch").empty(); ++i)
                audio_block(x);
            hook_end = fake_engine::calls().size();
        });
        send(x, row.message);
        fake_engine::on_call(nullptr);
        ASSERT_FALSE(pushed("qln_set_stretch").empty()) << "no block took the rebuilt handle over inside the cover";
        run(x, 10);
        EXPECT_EQ(qlntest::first_push_before_its_cover(fake_engine::calls(), hooked, hook_end), "");
        const std::vector<double> got = pushed(row.call);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), row.value);
        object_free(x);
    }
}

// The pools cannot grow for a new stretch or transposition (no memory) in the handle in use or in
// the one waiting to take over: the Max window says so, and the same value set again grows every
// handle for it, as it would a first time.
TEST_F(HandOver, APoolGrowthThatFailedIsToldAndTriedAgainAtTheNextSet)
{
    struct {
        const char *message;
        size_t bound; // of the range the value widens: stretch least, largest, cents least, largest
        double value;
        int waiting; // handles waiting to take over
    } rows[] = {{"transpose 2000", 3, 2000, 0}, {"stretch 0.05", 0, 0.05, 0}, {"transpose -3000", 2, -3000, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.message + std::string(row.waiting ? " with a rebuilt handle waiting" : ""));
        fresh();
        source("snd", 100000);
        void *x = box("snd");
        start_dsp();
        send(x, "start");
        run(x, 20);
        if (row.waiting) {
            send(x, "windowsize 2048");
            run_qelems();
        }
        const void *in_use = fake_engine::calls("qln_init_cf_transform_sr").front().handle;
        const void *last = fake_engine::calls("qln_init_cf_transform_sr").back().handle;
        const auto grown = [&](const void *h) {
            for (const auto &c : fake_engine::calls("qln_cover_range"))
                if (c.handle == h && c.args[row.bound] == row.value)
                    return true;
            return false;
        };
        posts();
        fake_engine::fail_covers(1);
        send(x, row.message);
        const auto told = posts();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("no memory to grow the engine's pools"), std::string::npos) << told[0];
        send(x, row.message);
        EXPECT_TRUE(posts().empty());
        EXPECT_TRUE(grown(in_use));
        EXPECT_TRUE(grown(last));
        object_free(x);
    }
}

// Pools that stop at the engine's memory budget short of a range: said once in the Max window,
// not again for a wider range or a rebuilt handle, and the range is covered as far as it goes.
TEST_F(HandOver, PoolsShortOfARangeAreToldOnce)
{
    source("snd", 100000);
    void *x = box("snd");
    start_dsp();
    send(x, "start");
    run(x, 20);
    posts();
    fake_engine::short_covers(true);
    for (const char *m : {"stretch 0.05", "stretch 0.01", "transpose -2400", "windowsize 2048"}) {
        send(x, m);
        run_qelems();
        run(x, 5);
    }
    const auto told = posts();
    ASSERT_EQ(std::count_if(told.begin(), told.end(), [](const std::string &p) { return p.find("memory budget") != std::string::npos; }), 1)
        << (told.empty() ? "" : told[0]);
    EXPECT_TRUE(errors().empty());
    const auto grown = fake_engine::calls("qln_cover_range");
    ASSERT_FALSE(grown.empty());
    EXPECT_EQ(grown.back().args[0], 0.01);
    EXPECT_EQ(grown.back().args[2], -2400);
    object_free(x);
}

// A cover that meets a block inside its take-over (held up there, as by a preemption) waits for
// it without a lock and without holding the processor: it gives the processor up while it waits,
// and grows the handles once the block is through.
TEST_F(HandOver, ACoverWaitingForATakeOverGivesTheProcessorUp)
{
    source("snd", 100000);
    void *x = box("snd");
    start_dsp();
    send(x, "start");
    run(x, 20);
    player_hold_takeover(x, 1);
    std::atomic<bool> released{false};
    std::thread block([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        released = true;
        player_hold_takeover(x, 0);
    });
    g_yields = 0;
    player_set_give_up_processor(x, counted_yield);
    send(x, "transpose 2000");
    EXPECT_GT(g_yields.load(), 0);
    EXPECT_TRUE(released) << "the cover went on inside the take-over";
    block.join();
    const void *h = fake_engine::calls("qln_init_cf_transform_sr").back().handle;
    bool grown = false;
    for (const auto &c : fake_engine::calls("qln_cover_range"))
        grown |= c.handle == h && c.args[3] == 2000;
    EXPECT_TRUE(grown);
    object_free(x);
}

} // namespace
