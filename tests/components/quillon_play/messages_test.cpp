// quillon.play~ messages: the arguments of play and append, position and getposition, the
// deprecation warning, loop, next, begin and end, with their exact texts.
#include "perform_fixture.h"

namespace {

using qlntest::Playing;

TEST_F(Playing, PlayArgumentsAreAppliedWhenTheyAreNumbers)
{
    struct {
        const char *msg;
        const char *begin, *end, *stretch;
    } table[] = {
        {"play", "0.", "22369620.", "1."},
        {"play 500 1500 2 1", "500.", "1500.", "0.5"},
        {"play -5 -7", "0.", "0.", "1."},
        {"play 0 100 0", "0.", "100.", "100."},      // speed 0: the largest stretch
        {"play 0 100 -1", "0.", "100.", "0.01"},     // a negative speed: the smallest
        {"play foo 200 bar", "0.", "200.", "1."},   // other atoms are ignored
        {"play 10.5 20.25 4", "10.5", "20.25", "0.25"},
    };
    for (auto &row : table) {
        void *x = box("snd @stretch 3");
        send(x, row.msg);
        EXPECT_EQ(get(x, "begin"), row.begin) << row.msg;
        EXPECT_EQ(get(x, "end"), row.end) << row.msg;
        EXPECT_EQ(get(x, "stretch"), row.stretch) << row.msg;
        EXPECT_TRUE(errors().empty()) << row.msg;
    }
}

TEST_F(Playing, AppendedSegmentsBecomeCurrentWithTheirOwnValues)
{
    struct {
        const char *msg;
        const char *begin, *end, *stretch;
    } table[] = {
        {"append", "0.", "22369620.", "3."},        // keeps the stretch in force
        {"append 10 20 0", "10.", "20.", "100."},   // 99999, clipped when it becomes current
        {"append 10 20 -3", "10.", "20.", "100."},
        {"append 10 20 4 1", "10.", "20.", "0.25"},
        {"append 10 20 1000", "10.", "20.", "0.01"},
        {"append -1 x", "0.", "22369620.", "3."},
    };
    for (auto &row : table) {
        fresh();
        source("snd", 2000);
        void *x = box("snd @stretch 3");
        start_dsp();
        send(x, "play 0 1");
        send(x, "stretch 3");
        send(x, row.msg);
        run(x, 40); // past the latency, (1024/2) x stretch 3 + 1024/2 frames
        auto m = texts(markers());
        ASSERT_FALSE(m.empty()) << row.msg;
        // first, although the short segment's own end has a shorter latency at its stretch
        EXPECT_EQ(m[0], "next") << row.msg;
        EXPECT_EQ(get(x, "begin"), row.begin) << row.msg;
        EXPECT_EQ(get(x, "end"), row.end) << row.msg;
        EXPECT_EQ(get(x, "stretch"), row.stretch) << row.msg;
    }
}

TEST_F(Playing, PositionAndGetposition)
{
    source("snd", 50000);
    void *x = box("snd");
    start_dsp();
    struct {
        const char *msg;
        const char *reply;
    } table[] = {
        {"position -10", "position 0."},
        {"position 500", "position 500."},
        {"position 20.5", "position 20.49886621"}, // 904 frames, truncated
        {"position foo", "position 20.49886621"},  // ignored
    };
    for (auto &row : table) {
        send(x, row.msg);
        send(x, "getposition");
        EXPECT_EQ(texts(markers()), std::vector<std::string>{row.reply}) << row.msg;
        run(x, 1); // halted: the position stays
        send(x, "getposition");
        EXPECT_EQ(texts(markers()), std::vector<std::string>{row.reply}) << row.msg;
    }
    send(x, "start"); // position set: no rewind to begin
    run(x, 1);
    EXPECT_EQ(heard().back(), (904 + 63) % 1000);
}

TEST_F(Playing, PositionWithoutArgumentsWarnsOnceForAllObjects)
{
    void *a = box("snd");
    void *b = box("snd");
    send(a, "position 100");
    send(a, "position");
    send(b, "position");
    send(a, "position");
    EXPECT_EQ(texts(markers()), (std::vector<std::string>{"position 100.", "position 0.", "position 100."}));
    int warnings = 0;
    for (auto &p : qlnmax::posts())
        if (p.level == qlnmax::Level::Warning) {
            ++warnings;
            EXPECT_EQ(p.text, "warning: the message 'position' without arguments is deprecated - please use "
                              "'getposition' instead");
        }
    // once per process: no other test of this program sends it (ctest runs each on its own)
    EXPECT_EQ(warnings, 1);
}

TEST_F(Playing, RefusedArgumentsKeepTheValueAndSayWhy)
{
    void *x = box("snd @begin 10 @end 20");
    EXPECT_EQ(get(x, "begin"), "10.");
    EXPECT_EQ(get(x, "end"), "20.");
    send(x, "loop");
    send(x, "loop maybe");
    send(x, "begin");
    send(x, "begin x");
    send(x, "end");
    send(x, "end -4"); // accepted as 0
    EXPECT_EQ(errors(), (std::vector<std::string>{"missing or invalid argument for loop",
                                                  "missing or invalid argument for loop",
                                                  "missing or invalid argument for begin",
                                                  "missing or invalid argument for begin",
                                                  "missing or invalid argument for end"}));
    EXPECT_EQ(get(x, "begin"), "10.");
    EXPECT_EQ(get(x, "end"), "0.");
}

TEST_F(Playing, BeginAndEndTakeEffectFromTheNextBlockWithoutMovingThePosition)
{
    source("snd", 50000);
    void *x = box("snd");
    start_dsp();
    send(x, "play 0 1000 1 1");
    run(x, 2); // frames 0 .. 127
    send(x, "end 4"); // 176 frames: the next pass end
    send(x, "begin 2"); // loops back to frame 88
    out_.clear();
    run(x, 2);
    auto f = heard();
    EXPECT_EQ(f[0], 128);
    EXPECT_EQ(f[48], 88); // 176 reached after 48 frames
    EXPECT_EQ(texts(markers()), std::vector<std::string>{});
    run(x, 40);
    auto m = texts(markers());
    EXPECT_FALSE(m.empty());
    EXPECT_EQ(m[0], "loop");
}

TEST_F(Playing, NextTakesTheFirstWaitingSegmentOnlyWhilePlaying)
{
    source("snd", 50000);
    void *x = box("snd");
    start_dsp();
    send(x, "next"); // halted and empty
    send(x, "append 100 200 2");
    send(x, "next"); // halted: the node waits
    send(x, "play 0 1000");
    send(x, "append 300 400 2");
    run(x, 1);
    send(x, "next");
    out_.clear();
    run(x, 1);
    EXPECT_EQ(heard()[0], 13230 % 1000); // 300 ms
    EXPECT_EQ(get(x, "stretch"), "0.5");
    EXPECT_EQ(get(x, "begin"), "300.");
    send(x, "next"); // the list is empty now
    out_.clear();
    run(x, 1);
    EXPECT_EQ(heard()[0], (13230 + 64) % 1000);
    EXPECT_TRUE(texts(markers()).empty()); // next sends no marker
}

TEST_F(Playing, ForgetAndStopEmptyTheListAndPlayReplacesIt)
{
    struct {
        const char *msg;
        std::vector<std::string> markers;
    } table[] = {
        {"forget", {"end"}},
        {"play 0 1", {"end"}},
        {"stop", {"halted"}},
    };
    for (auto &row : table) {
        fresh();
        source("snd", 2000);
        void *x = box("snd");
        start_dsp();
        send(x, "play 0 1");
        send(x, "append 0 10");
        send(x, "append 0 10");
        send(x, row.msg);
        run(x, 40);
        EXPECT_EQ(texts(markers()), row.markers) << row.msg;
    }
}

} // namespace

namespace {

using qlntest::Playing;

TEST_F(Playing, MessagesSentWhileNoBlockRunsAreAllApplied)
{
    source("snd", 50000);
    void *x = box("snd");
    // far more than a ring's worth with DSP off: the main thread applies the older ones itself
    for (int i = 1; i <= 700; ++i)
        send(x, "position " + std::to_string(i));
    send(x, "getposition");
    EXPECT_EQ(texts(markers()), std::vector<std::string>{"position 700."});
    for (int i = 0; i < 300; ++i)
        send(x, "append 100 200");
    send(x, "forget");
    send(x, "append 300 400");
    EXPECT_TRUE(errors().empty());
    start_dsp();
    send(x, "start");
    run(x, 1);
    EXPECT_EQ(heard()[0], 30870 % 1000); // 700 ms
    send(x, "next");
    out_.clear();
    run(x, 1);
    EXPECT_EQ(heard()[0], 13230 % 1000); // 300 ms: the forgotten ones never play
}

} // namespace
