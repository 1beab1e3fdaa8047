// quillon.play~ getlatency from the scheduler's thread (overdrive) while the main thread
// rebuilds the handle: no reply may reach a destroyed handle (the fake poisons them).
#include "play_fixture.h"

#include <atomic>
#include <thread>

namespace {

using qlntest::Player;

TEST_F(Player, GetlatencyFromTheSchedulerNeverUsesADestroyedHandleWhileTheMainThreadRebuilds)
{
    fake_engine::set_delay(1000);
    void *x = box("snd");
    dsp_on(44100, 64);
    // fftover rebuilds the handle but is not part of the latency, so every answer that reached
    // a live handle is the same: 1024 / 4 + 1000 = 1256, rounded up to 20 vectors of 64
    const std::string settled = "latency 1280";
    std::atomic<bool> stop{false};
    std::atomic<long> asked{0};
    std::thread scheduler([&] {
        qlnmax::Context ctx(qlnmax::Role::Scheduler, 0);
        while (!stop.load()) {
            object_method_typed(x, gensym("getlatency"), 0, nullptr, nullptr);
            ++asked;
        }
    });
    int rebuilds = 0;
    for (int i = 0; i < 400; ++i) {
        // let the scheduler ask between rebuilds, so that some rebuilds meet a reply in progress
        for (long a = asked.load(); asked.load() < a + 2;)
            std::this_thread::yield();
        send(x, i % 2 ? "fftover 1" : "fftover 2");
        // a rebuild that found the handle taken is queued again; wait for it
        while (qlnmax::qelems_pending())
            qlnmax::run_qelems(0);
    }
    stop = true;
    scheduler.join();
    int answered = 0;
    for (auto &r : replies()) {
        if (r == "reinitialized") {
            ++rebuilds;
            continue;
        }
        // a handle waiting for its rebuild is no handle
        EXPECT_TRUE(r == settled || r == "latency 0") << r;
        answered += r == settled;
    }
    EXPECT_EQ(rebuilds, 400);
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    EXPECT_EQ(fake_engine::live_handles(), 1);
    {
        qlnmax::Context ctx(qlnmax::Role::Scheduler, 0);
        object_method_typed(x, gensym("getlatency"), 0, nullptr, nullptr);
    }
    EXPECT_EQ(replies(), std::vector<std::string>{settled}) << answered << " settled answers in the storm";
}

} // namespace
