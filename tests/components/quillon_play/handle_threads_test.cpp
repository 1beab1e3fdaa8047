// quillon.play~ handle hand-over: an audio thread takes and gives back the handle block after
// block while the main thread storms a setting that rebuilds it; no block may reach a
// destroyed handle (the fake poisons them) and every rebuild is announced.
#include "play_fixture.h"

#include <atomic>
#include <thread>

namespace {

using qlntest::Player;

TEST_F(Player, BlocksNeverUseADestroyedHandleWhileTheMainThreadRebuilds)
{
    void *x = box("snd");
    fake_engine::script_required({64});
    qlnmax::DspChain dsp(44100, 64);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        qlnmax::Context ctx(qlnmax::Role::Audio, 0);
        while (!stop.load()) {
            dsp.run();
            ++blocks;
        }
    });
    int rebuilds = 0;
    for (int i = 0; i < 400; ++i) {
        // let blocks run between rebuilds, so that some rebuilds meet a block in use
        for (long b = blocks.load(); blocks.load() < b + 2;)
            std::this_thread::yield();
        send(x, i % 2 ? "windowsize 1024" : "windowsize 512");
        while (qlnmax::run_qelems(0)) {
        }
        // a rebuild that found the handle in use is queued again; wait for it
        while (qlnmax::qelems_pending())
            qlnmax::run_qelems(0);
    }
    stop = true;
    audio.join();
    for (auto &r : replies())
        rebuilds += r == "reinitialized";
    EXPECT_EQ(rebuilds, 400);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    EXPECT_EQ(fake_engine::live_handles(), 1);
}

} // namespace
