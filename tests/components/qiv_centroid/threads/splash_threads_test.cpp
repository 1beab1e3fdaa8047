// A whole splash cycle while qiv.centroid~ runs inside a pfft~ with DSP on, main thread, scheduler
// and audio each in a thread of their own: the clocks step the animation while only the main
// thread touches the window and its boxes.
#include "../score_text.h"

#include "Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

TEST(SplashThreads, ACycleWithDspRunningTouchesTheWindowOnlyFromTheMainThread)
{
    const std::string dir = qlntest::temp_dir();
    qivtest::write_sine(dir + "/sine.wav", 44100, 1, 1000);
    std::ostringstream text;
    text << "dsp 44100 64\n"
         << "buffer snd " << dir << "/sine.wav\n"
         << "pfft c 1024 4 snd qiv.centroid~ real imag\n"
         << "until 6000\n";
    std::vector<std::string> errors;
    qlnhost::Score score = qivtest::score_from_text(text.str(), errors);
    ASSERT_TRUE(errors.empty()) << errors[0];
    gensym("qiv_descriptors_post_string")->s_thing = nullptr;

    std::vector<qlnmax::UiCall> ui;
    qlnhost::HostOptions o;
    o.threaded = true;
    o.at_end = [&](qlnhost::Host &) { ui = qlnmax::ui_calls(); };
    qlnhost::RunReport r = qlnhost::Host(std::move(score), o).run();
    EXPECT_TRUE(r.ok) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_GT(r.frames, 0);

    // shown once at about 1000 ms, 20 steps in and 51 out from about 3000 ms, closed by about
    // 4300 ms: audio waits for the main thread and the scheduler a few vectors at most
    long windows = 0, frees = 0, moves = 0, colours = 0;
    for (const auto &c : ui) {
        EXPECT_EQ(c.role, qlnmax::Role::Main) << c.call << " at " << c.time;
        windows += c.call == "jpatcher";
        frees += c.call == "free";
        moves += c.call == "message" && c.atoms.size() == 6;
        colours += c.call == "attr" && c.atoms.size() == 5;
    }
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(moves, 20);
    EXPECT_EQ(colours, 2 * (20 + 51));
}

} // namespace
