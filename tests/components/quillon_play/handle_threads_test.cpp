// quillon.play~ handle hand-over: an audio thread takes and gives back the handle block after
// block while the main thread storms a setting that rebuilds it; no block may reach a
// destroyed handle (the fake poisons them) and every rebuild is announced.
#include "audio_loop.h"
#include "play_fixture.h"

namespace {

using qlntest::Player;

TEST_F(Player, BlocksNeverUseADestroyedHandleWhileTheMainThreadRebuilds)
{
    void *x = box("snd");
    fake_engine::script_required({64});
    qlnmax::DspChain dsp(44100, 64);
    qlntest::AudioLoop audio(dsp);
    int rebuilds = 0;
    for (int i = 0; i < 400; ++i) {
        // let blocks run between rebuilds, so that some rebuilds meet a block in use
        audio.wait_blocks(2);
        send(x, i % 2 ? "windowsize 1024" : "windowsize 512");
        while (qlnmax::run_qelems(0)) {
        }
        // a rebuild that found the handle in use is queued again; wait for it
        while (qlnmax::qelems_pending())
            qlnmax::run_qelems(0);
    }
    audio.stop();
    for (auto &r : replies())
        rebuilds += r == "reinitialized";
    EXPECT_EQ(rebuilds, 400);
    EXPECT_GT(audio.blocks(), 0);
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    EXPECT_EQ(fake_engine::live_handles(), 1);
}

} // namespace
