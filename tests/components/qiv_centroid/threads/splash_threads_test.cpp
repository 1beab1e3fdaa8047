// A whole splash cycle while qiv.centroid~ runs inside a pfft~ with DSP on, main thread, scheduler
// and audio each in a thread of their own: the clocks step the animation while only the main
// thread touches the window and its boxes.
#include "../../../platform/sound_fixture.h"

#include "Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

TEST(SplashThreads, ACycleWithDspRunningTouchesTheWindowOnlyFromTheMainThread)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::Sound s;
    s.samplerate = 44100;
    s.samples.resize(44100);
    for (size_t i = 0; i < s.samples.size(); ++i)
        s.samples[i] = float(0.5 * std::sin(6.283185307179586 * 1000.0 * double(i) / 44100));
    qlntest::write_sound(dir + "/sine.wav", s);
    std::ostringstream text;
    text << "dsp 44100 64\n"
         << "buffer snd " << dir << "/sine.wav\n"
         << "pfft c 1024 4 snd qiv.centroid~ real imag\n"
         << "until 6000\n";
    qlnhost::Score score;
    score.external_folders.push_back(QLN_TEST_EXTERNALS);
    std::vector<std::string> errors;
    std::istringstream in(text.str());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        score.add_line(line, "t:" + std::to_string(++n), errors);
    score.finish(errors);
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
