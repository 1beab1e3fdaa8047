// The player's hand-overs between threads: the play list from a main thread to an audio
// thread and its spent nodes back, and a storm of player messages while blocks run.
#include "perform_fixture.h"
#include "play_list_probe.h"

#include <cmath>
#include <random>
#include <thread>

namespace {

TEST(PlayListThreads, EveryAppendedNodeArrivesOnceAndInOrder)
{
    void *p = probe_player_new();
    const int n = 20000;
    std::atomic<int> received{0};
    std::thread audio([&] {
        double expected = 1, b, e;
        while (expected <= n) {
            if (probe_pop(p, &b, &e)) {
                ASSERT_EQ(b, expected);
                ASSERT_EQ(e, expected + 0.5);
                ++expected;
                ++received;
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int i = 1; i <= n; ++i) {
        probe_append(p, i, i + 0.5);
        if (i % 64 == 0)
            probe_reclaim(p);
    }
    audio.join();
    EXPECT_EQ(received.load(), n);
    probe_player_free(p);
}

// The main thread and the scheduler's (a patch appending the next segment when "next" comes, in
// overdrive) both send: no node is lost or doubled, and each sender's nodes keep their order.
TEST(PlayListThreads, TwoSendingThreadsLoseNoNodeAndKeepTheirOrder)
{
    void *p = probe_player_new();
    const int n = 20000;
    std::atomic<int> sending{2};
    auto send = [&](double base) {
        for (int i = 1; i <= n; ++i) {
            probe_append(p, base + i, 0);
            if (i % 64 == 0)
                probe_reclaim(p);
            if (i % 1000 == 0)
                std::this_thread::yield();
        }
        --sending;
    };
    std::vector<double> last{0, 0};
    int received = 0, disorder = 0;
    std::thread audio([&] {
        double b, e;
        for (;;) {
            bool done = sending.load() == 0; // read before the pop: nothing can follow it then
            if (probe_pop(p, &b, &e)) {
                size_t who = b > 1e6 ? 1 : 0;
                disorder += b <= last[who];
                last[who] = b;
                if (++received > 2 * n)
                    return; // a list run in a circle
            } else if (done) {
                return;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::thread scheduler(send, 1e6);
    send(0);
    scheduler.join();
    audio.join();
    EXPECT_EQ(received, 2 * n);
    EXPECT_EQ(disorder, 0);
    EXPECT_EQ(last[0], n);
    EXPECT_EQ(last[1], 1e6 + n);
    probe_player_free(p);
}

class PlayerThreads : public qlntest::Playing {};

TEST_F(PlayerThreads, AStormOfMessagesWhileBlocksRunKeepsEverySampleFinite)
{
    source("snd", 20000, 2);
    void *x = box("snd 2");
    fake_engine::set_delay(100);
    qlnmax::DspChain dsp(44100, 64);
    const char *const messages[] = {
        "play", "play 10 200 2 1", "play 0 50 0.5", "append 0 100", "append 20 40 3 1", "append",
        "next", "forget", "stop", "start", "pause", "loop 1", "loop 0", "position 30", "position 900",
        "begin 5", "end 300", "getposition", "stretch 2",
    };
    std::mt19937 rng(7);
    std::atomic<bool> finite{true}, stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] { // checks every block it ran
        qlnmax::Context ctx(qlnmax::Role::Audio, 0);
        while (!stop.load()) {
            dsp.run();
            for (double *v : dsp.outputs(x))
                for (long f = 0; f < 64; ++f)
                    if (!std::isfinite(v[f]))
                        finite = false;
            ++blocks;
        }
    });
    auto wait_blocks = [&](long n) {
        for (long b = blocks.load(); blocks.load() < b + n;)
            std::this_thread::yield();
    };
    for (int i = 0; i < 3000; ++i) {
        send(x, messages[rng() % (sizeof messages / sizeof *messages)]);
        if (i % 16 == 0)
            wait_blocks(1);
        qlnmax::run_due_tasks(1e12);
        qlnmax::run_qelems(0);
    }
    send(x, "stop");
    wait_blocks(200); // past any drain
    stop = true;
    audio.join();
    qlnmax::run_due_tasks(1e12);
    qlnmax::run_qelems(0);
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    // after the stop and its drain, the last marker is "halted"
    auto m = texts(markers());
    std::vector<std::string> shown;
    for (auto &t : m)
        if (t == "loop" || t == "next" || t == "halted" || t == "end")
            shown.push_back(t);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "halted");
}

} // namespace
