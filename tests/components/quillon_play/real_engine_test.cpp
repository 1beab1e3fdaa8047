// quillon.play~ on the engine itself, run by the host program: the handle is built at DSP
// start and rebuilt after a change, without an engine error.
#include "sound_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Runs the host program on one score through the shell and returns all it printed. The tests judge
// a run by this text alone. If the pipe can't be opened the result is empty, which fails the
// checks that expect a message, though the checks for absent messages would pass.
std::string run_host(const std::string &score_path)
{
    // 2>&1 puts stderr into the same pipe, so error messages land in the searched text too.
    std::string cmd = std::string(QLN_TEST_HOST) + " " + score_path + " 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

TEST(RealEngine, ScoresReplaceABufferAndMakeAKeloContainer)
{
    std::string dir = qlntest::temp_dir();
    qlntest::write_sound(dir + "/a.wav", qlntest::tones(1, 44100, 4410));
    // The rate has to differ from a.wav's, since the test looks for the change from 44100 to 48000
    // after the replace at 20.
    qlntest::write_sound(dir + "/b.wav", qlntest::tones(1, 48000, 4800));
    std::string score = dir + "/sources.score";
    // The stream is a temporary, destroyed at the end of this statement, so the score is flushed
    // and closed before the host reads it.
    std::ofstream(score) << "externals " << QLN_REAL_EXTERNALS << "\n"
                         << "externals " << QLN_KELO_EXTERNALS << "\n"
                         << "dsp 44100 64\n"
                         << "buffer snd " << dir << "/a.wav\n"
                         << "object p quillon.play~ snd\n"
                         << "object k kelo box audio " << dir << "/b.wav\n"
                         << "object q quillon.play~ box\n"
                         << "at 20 snd replace " << dir << "/b.wav\n"
                         << "until 50\n";
    std::string out = run_host(score);
    EXPECT_NE(out.find("p: buffer sample rate change: 44100 -> 48000"), std::string::npos) << out;
    EXPECT_EQ(out.find("cannot find"), std::string::npos) << out;
    EXPECT_EQ(out.find("Quillon init"), std::string::npos) << out;
}

TEST(RealEngine, ThePlayerBuildsAndRebuildsItsHandle)
{
    std::string dir = qlntest::temp_dir();
    qlntest::write_sound(dir + "/tone.wav", qlntest::tones(2, 44100, 4410));
    std::string score = dir + "/play.score";
    std::ofstream(score) << "externals " << QLN_REAL_EXTERNALS << "\n"
                         << "dsp 44100 64\n"
                         << "buffer snd " << dir << "/tone.wav\n"
                         << "object p quillon.play~ snd 2 1024\n"
                         << "at 10 p windowsize 2048\n"
                         << "at 20 p getwindowsize\n"
                         << "until 50\n";
    std::string out = run_host(score);
    EXPECT_NE(out.find("p outlet 2: reinitialized"), std::string::npos) << out;
    // The object is created with 1024, so an answer of 2048 shows that the message at 10 took
    // effect before the query at 20.
    EXPECT_NE(out.find("p outlet 2: windowsize 2048"), std::string::npos) << out;
    EXPECT_EQ(out.find("Quillon init"), std::string::npos) << out;
}

} // namespace
