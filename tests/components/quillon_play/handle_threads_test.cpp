// quillon.play~ handle hand-over: an audio thread takes and gives back the handle block after
// block while the main thread storms a setting that rebuilds it; no block may reach a
// destroyed handle (the fake poisons them), every rebuild is announced and no handle is pushed a
// value its pools were not grown for.
#include "audio_loop.h"
#include "cover_record.h"
#include "play_fixture.h"
#include "sound_fixture.h"

#include <set>
#include <string>

namespace {

using qlntest::Player;

// Runs the main thread's queued tasks until none is left (a rebuild that found the handle in
// use queues itself again).
void serve_main_thread()
{
    while (qlnmax::qelems_pending())
        qlnmax::run_qelems(0);
}

// A buffer~ "snd" holding 10 s of a tone, read from a file of that name in the test's folder.
void *tone_buffer(const std::string &file)
{
    const std::string path = qlntest::temp_dir() + "/" + file + ".wav";
    qlntest::write_sound(path, qlntest::tones(1, 44100, 441000));
    auto a = qlntest::atoms("snd " + path);
    return object_new_typed(CLASS_BOX, gensym("buffer~"), long(a.size()), a.data());
}

// The last build taken over and its fade of 1.5 windows (24 blocks) over: a handle waits for the
// main thread to destroy the one faded out before it, so the main thread serves its tasks between
// the rounds; then the blocks stop.
void settle_and_stop(qlntest::AudioLoop &audio)
{
    for (int round = 0; round < 3; ++round) {
        audio.wait_blocks(100);
        serve_main_thread();
    }
    audio.stop();
    serve_main_thread();
}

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
        serve_main_thread();
    }
    audio.stop();
    for (auto &r : replies())
        rebuilds += r == "reinitialized";
    EXPECT_EQ(rebuilds, 400);
    EXPECT_GT(audio.blocks(), 0);
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    EXPECT_EQ(fake_engine::live_handles(), 1);
}

// The same storm while the player plays: each rebuild is built beside the handle in use, a
// block takes it over and fades the old one out; no block may reach a destroyed handle, and
// once the blocks have taken the last build and its fade is over one handle is left.
TEST_F(Player, PlayingBlocksTakeOverRebuiltHandlesNeverADestroyedOne)
{
    void *buffer = tone_buffer("handover");
    void *x = box("snd");
    fake_engine::script_required({64});
    qlnmax::DspChain dsp(44100, 64);
    send(x, "start");
    qlntest::AudioLoop audio(dsp);
    int rebuilds = 0;
    for (int i = 0; i < 400; ++i) {
        audio.wait_blocks(2);
        send(x, i % 2 ? "windowsize 1024" : "windowsize 512");
        serve_main_thread();
    }
    settle_and_stop(audio);
    for (auto &r : replies())
        rebuilds += r == "reinitialized";
    EXPECT_EQ(rebuilds, 400);
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    EXPECT_EQ(fake_engine::live_handles(), 1);
    object_free(x);
    object_free(buffer);
}

// Remix values pushed block after block while the main thread flips the build-time bit that says
// whether a handle has transient remix (transients with remix on): the blocks read the flags word
// the builds write without a race, and the transient levels keep reaching the handles.
TEST_F(Player, BlocksPushRemixWhileRebuildsChangeTheFlagsWord)
{
    void *buffer = tone_buffer("handover-remix");
    void *x = box("snd @enable-remix 1");
    fake_engine::script_required({64});
    qlnmax::DspChain dsp(44100, 64);
    send(x, "loop 1"); // blocks run far faster than the clock: the source never ends
    send(x, "start");
    qlntest::AudioLoop audio(dsp);
    for (int i = 0; i <= 200; ++i) {
        audio.wait_blocks(1);
        send(x, i % 2 ? "transients 0" : "transients 1");
        send(x, i % 2 ? "remix 1 1 0.5 0.02 0.1" : "remix 1 1 1.5 0.02 0.1");
        serve_main_thread();
    }
    // the last build, with transient remix, taken over once the fade before it is over
    settle_and_stop(audio);
    EXPECT_FALSE(fake_engine::calls("qln_setTrReMixVal").empty());
    EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    object_free(x);
    object_free(buffer);
}

// Blocks take rebuilt handles over while the main thread widens the transposition or the stretch
// a step at a time, each step just after a rebuild: no handle, waiting, in use or being taken
// over, is pushed a value before its own pools were grown for it.
TEST_F(Player, BlocksPushNoHandleAValueItsPoolsWereNotGrownFor)
{
    void *buffer = tone_buffer("handover-cover");
    void *x = box("snd");
    fake_engine::script_required({64});
    qlnmax::DspChain dsp(44100, 64);
    send(x, "loop 1");
    send(x, "start");
    qlntest::AudioLoop audio(dsp);
    for (int i = 1; i <= 400; ++i) {
        audio.wait_blocks(8); // about a fade: many a rebuild is taken over
        send(x, i % 2 ? "windowsize 1024" : "windowsize 512");
        serve_main_thread();
        send(x, (i % 2 ? "transpose " : "stretch ") + std::to_string(i % 2 ? -12 * i : 1.0 + 0.2 * i));
    }
    settle_and_stop(audio);
    std::set<const void *> taken; // a block pushes the stretch to each handle it takes over
    for (const auto &c : fake_engine::calls("qln_set_stretch"))
        taken.insert(c.handle);
    RecordProperty("handles_taken_over", int(taken.size()));
    EXPECT_GT(taken.size(), 10u);
    EXPECT_EQ(qlntest::first_push_before_its_cover(fake_engine::calls()), "");
    object_free(x);
    object_free(buffer);
}

} // namespace
