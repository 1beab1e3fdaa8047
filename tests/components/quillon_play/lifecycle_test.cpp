// quillon.play~ engine handle: built at DSP start with the object's settings and flags word,
// kept across restarts at the same rate and vector size, rebuilt after changes, failures
// reported once and retried.
#include "play_fixture.h"

#include <memory>

namespace {

using qlntest::Player;
// Tests when the player's engine handle is built, kept, rebuilt and destroyed, by counting the
// init calls the fake engine records. Two paths lead to a build: DSP start builds directly and
// sends no reply, while a changed setting queues a rebuild that runs in run_qelems and replies
// "reinitialized". The tests therefore check the init count and the reply count together to tell
// the paths apart. Live handle counts show that a replaced handle is destroyed.
const char *const kInit = "qln_init_cf_transform_sr";

class Lifecycle : public Player {
protected:
    size_t inits() { return fake_engine::calls(kInit).size(); }
    int reinitialized()
    {
        // Reading the replies empties them, so this counts only the rebuilds since the last read.
        int n = 0;
        for (auto &r : replies())
            n += r == "reinitialized";
        return n;
    }
    // Index 8 is the switches word in the init arguments; at least one build must have been
    // recorded, or back() has nothing to return.
    int last_switches() { return int(fake_engine::calls(kInit).back().args[8]); }
};

TEST_F(Lifecycle, DspStartBuildsWithTheObjectsSettings)
{
    // The fourth argument, 8, is the oversampling; it reaches the engine as args[6], after the
    // maximum transposition.
    void *x = box("snd 2 2048 1 8 @maxtrans 2400 @transmode freq");
    run_qelems();
    EXPECT_EQ(inits(), 0u); // the creation's rebuild finds no DSP start
    dsp_on(48000, 256);
    auto c = fake_engine::calls(kInit);
    ASSERT_EQ(c.size(), 1u);
    // channels, window, fftover, input rate (no source: the DSP rate), output rate, maximum
    // transposition, oversampling, vector size, switches (transposition on), mode, resample
    EXPECT_EQ(c[0].args, (std::vector<double>{2, 2048, 1, 48000, 48000, 2400, 8, 256, 2, 2, 1}));
    run_qelems();
    EXPECT_EQ(reinitialized(), 0);
    (void)x;
}

TEST_F(Lifecycle, RestartsKeepTheHandleUnlessRateOrVectorChange)
{
    void *x = box("snd");
    dsp_on(44100, 64);
    // Kept only to compare addresses after the rate change, when this handle no longer exists.
    const void *h = fake_engine::calls(kInit).back().handle;
    dsp_off();
    dsp_on(44100, 64);
    EXPECT_EQ(inits(), 1u);
    EXPECT_EQ(fake_engine::live_handles(), 1);
    dsp_on(48000, 64);
    EXPECT_EQ(inits(), 2u);
    EXPECT_NE(fake_engine::calls(kInit).back().handle, h);
    dsp_on(48000, 128);
    EXPECT_EQ(inits(), 3u);
    EXPECT_EQ(fake_engine::live_handles(), 1);
    run_qelems();
    // Three builds so far, yet no reply: all came from DSP starts.
    EXPECT_EQ(reinitialized(), 0);
    object_free(x);
    EXPECT_EQ(fake_engine::live_handles(), 0);
}

TEST_F(Lifecycle, ChangesRebuildOnceAfterDspRanAndNeverBefore)
{
    void *x = box("snd");
    send(x, "windowsize 2048");
    run_qelems();
    EXPECT_EQ(inits(), 0u);
    EXPECT_EQ(reinitialized(), 0);
    // First build, already with window 2048; the next one comes from the queue although DSP is off
    // by then.
    dsp_on();
    dsp_off();
    send(x, "windowsize 1000");
    // Sending the same value twice still gives one rebuild: two builds in total and one reply.
    send(x, "windowsize 1000");
    run_qelems();
    EXPECT_EQ(inits(), 2u);
    EXPECT_EQ(reinitialized(), 1);
    EXPECT_EQ(fake_engine::calls(kInit).back().args[1], 1000);
    send(x, "windowsize 1000"); // unchanged: nothing
    // Transposition is already on, bit 2, as the table in the next test shows for plain settings.
    send(x, "transpose on");    // the word is unchanged: no rebuild
    run_qelems();
    EXPECT_EQ(inits(), 2u);
}

TEST_F(Lifecycle, EachSetterWritesItsBitOfTheFlagsWord)
{
    // Every row but enable-transpose 0 keeps bit 2. Bit 8 appears only with transients and remix
    // together: 2 + 4 + 8 + 16 = 30. The last rows change settings outside the word, which still
    // need a rebuild.
    struct { const char *messages; int switches; } table[] = {
        {"stereopres 1", 2 | 1},
        {"transients 1", 2 | 4},
        {"enable-remix 1", 2 | 16},
        {"transients 1,enable-remix 1", 2 | 4 | 8 | 16},
        {"sinmode additive", 2 | 32},
        {"shapeinv 1", 2 | 64},
        {"envpres 1", 2 | 128},
        {"enable-envtrans 1", 2 | 128},
        {"enable-envscale 1", 2 | 512 | 1024},
        {"envpres 1,envmode lpc", 2 | 128 | 2048},
        {"enable-transpose 0", 0},
        {"windowsize 512", 2},
        {"oversamp 8", 2},
        {"fftover 2", 2},
        {"mintrans -100", 2},
        {"maxtrans 100", 2},
        {"transmode auto", 2},
    };
    for (auto &row : table) {
        fake_engine::reset();
        void *x = box("snd");
        dsp_on();
        std::string all = row.messages;
        // Splits the row at commas and sends each part; after the last part p becomes npos and
        // ends the loop.
        for (size_t p = 0; p != std::string::npos;) {
            size_t e = all.find(',', p);
            send(x, all.substr(p, e == std::string::npos ? e : e - p));
            p = e == std::string::npos ? e : e + 1;
        }
        // Drops earlier replies, so the count below covers this rebuild alone.
        replies();
        run_qelems();
        // One build at DSP start and one from the queue, even for rows with two messages.
        EXPECT_EQ(inits(), 2u) << row.messages;
        EXPECT_EQ(last_switches(), row.switches) << row.messages;
        EXPECT_EQ(reinitialized(), 1) << row.messages;
        // the build's own bits (8, 2048) queue no second rebuild
        run_qelems();
        EXPECT_EQ(inits(), 2u) << row.messages;
        dsp_off();
        object_free(x);
    }
}

TEST_F(Lifecycle, BuildBitsAreComputedBeforeTheFirstBuildWithoutARebuild)
{
    void *x = box("snd @transients 1 @enable-remix 1");
    dsp_on();
    // 30, with bit 8 already present in the first build.
    EXPECT_EQ(last_switches(), 2 | 4 | 8 | 16);
    run_qelems();
    EXPECT_EQ(inits(), 1u);
    EXPECT_EQ(reinitialized(), 0);
    (void)x;
}

TEST_F(Lifecycle, ARefusedBuildPostsOneErrorAndTheNextStartTriesAgain)
{
    struct { const char *text, *post; } table[] = {
        {"window too large", "Quillon init: window too large"},
        {"", "Quillon init: unknown error"},
    };
    for (auto &row : table) {
        void *x = box("snd");
        posts();
        fake_engine::fail_inits(1, row.text);
        dsp_on();
        std::vector<std::string> errors;
        // Filters by prefix because other errors can be posted too, such as the one for a missing
        // buffer~.
        for (auto &p : qlnmax::posts())
            if (p.level == qlnmax::Level::Error && p.text.rfind("Quillon init: ", 0) == 0)
                errors.push_back(p.text);
        EXPECT_EQ(errors, std::vector<std::string>{row.post});
        EXPECT_EQ(fake_engine::live_handles(), 0);
        dsp_->run(); // silent without a handle
        dsp_off();
        // A refused build must not count as a handle kept for this rate and vector size, or this
        // start would skip building.
        dsp_on();    // same rate and vector size: built this time
        EXPECT_EQ(fake_engine::live_handles(), 1);
        dsp_off();
        object_free(x);
        qlnmax::reset();
        fake_engine::reset();
    }
}

TEST_F(Lifecycle, ARebuildWaitsWhileABlockHoldsTheHandle)
{
    void *x = box("snd");
    dsp_on();
    dsp_->run();
    send(x, "windowsize 512");
    // A block between the message and the queue must neither do the rebuild itself nor prevent it.
    dsp_->run(); // state 0: the block takes no handle
    run_qelems();
    EXPECT_EQ(reinitialized(), 1);
    dsp_->run();
    // One live handle: the old one was destroyed and the new one survives a block.
    EXPECT_EQ(fake_engine::live_handles(), 1);
}

} // namespace
