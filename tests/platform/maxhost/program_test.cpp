// The qlnhost program as a user runs it: options or a score file in, a sound file, the
// console and an exit status out.
#include "host_fixture.h"

#include <cstdio>
#include <fstream>

namespace {

// Runs the built program through a shell and judges it by what a user can see: exit status,
// console text and the sound file. The run helper joins error output to standard output, so
// messages are found in one string whichever stream they used. The statuses tested are 0 for a
// good run, 1 for a run that had faults, and 2 when the options or the score are refused before
// running.
struct Result {
    int status;
    std::string output;
};

// The arguments go into the shell command as they are, so callers put single quotes around values
// with blanks. A status of -1 means that the command could not be started or did not exit
// normally; no test expects it.
Result run(const std::string &args)
{
    std::string cmd = std::string("'") + QLN_TEST_HOST + "' -x '" + QLN_TEST_EXTERNALS + "' " + args + " 2>&1";
    Result r{-1, {}};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Read to the end before pclose: closing the pipe early could cut the program off in the
    // middle of its output. The buffer is not null-terminated, so the count is passed to append.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(Program, PlaysABufferThroughAnExternalIntoASoundFile)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::Sound in = qlntest::tones(1, 48000, 4800);
    qlntest::write_sound(dir + "/prog in.wav", in);
    // The blanks in the file names check that values reach the program whole. The 4800 frames are
    // 37.5 vectors of 128, so the run takes 38, and the mark asked for at 10 ms with a delay of 5
    // is printed at 15.
    Result r = run("-r 48000 -n 128 -b 'snd=" + dir + "/prog in.wav' -c 'g qlntest.gain~ snd 1 @gain 0.5' "
                   "-m '10 g mark 5' -o 'g=" + dir + "/prog out.flac' -u 'g end' -t 5000");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("    15.000 ms  g outlet 1: mark 1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("g outlet 1: end 1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("qlnhost: ran 4864 frames"), std::string::npos) << r.output;
    qlntest::Sound out = qlntest::read_sound(dir + "/prog out.flac");
    ASSERT_EQ(out.frames(), 4864); // 38 vectors: the one that read the last frame ends the run
    EXPECT_EQ(out.samplerate, 48000);
    for (long f = 0; f < out.frames(); ++f) // 24-bit file: within half a step of 2^-23
        ASSERT_NEAR(out.at(f, 0), qlntest::gain_output(in, f, 0, 0.5), 1.0 / (1 << 23)) << f;
}

TEST(Program, AStormFromAnOptionRunsAndReportsWhatBlocksAllocated)
{
    const std::string dir = qlntest::temp_dir();
    qlntest::write_sound(dir + "/storm in.wav", qlntest::tones(2, 44100, 22050));
    Result r = run("-b 'snd=" + dir + "/storm in.wav' -c 'g qlntest.gain~ snd 2' -o 'g=" + dir +
                   "/storm out.wav' -S 'g 9 every 25 rates 44100 96000 vectors 32 512' -t 2000");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("(option -S storm "), std::string::npos) << r.output; // posts name the storm's event
    // Expected in spite of the DSP restarts and messages of the storm: what they need must be
    // prepared outside the perform routines.
    EXPECT_NE(r.output.find("qlnhost: inside perform routines: 0 allocations, 0 lock waits"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("; 0 output samples not finite\n"), std::string::npos) << r.output;
}

TEST(Program, BadOptionsAndScoreLinesStopBeforeRunningWithTheirOrigin)
{
    const std::string dir = qlntest::temp_dir();
    {
        // The inner scope closes the file, so its text is on disk before the program reads it.
        std::ofstream f(dir + "/bad.score");
        f << "object g qlntest.gain~\nat ten g gain 1\nuntil 10\n";
    }
    // The messages name where the input came from: the option letter, or the score file with its
    // line. The last case has no single culprit and so no origin.
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"-c 'g qlntest.gain~' -m 'soon g gain 1' -t 10",
         "qlnhost: option -m: usage: at <ms> <id> <message> [<arguments>]"},
        {"-b snd -t 10", "qlnhost: option -b: give NAME=FILE, not \"snd\""},
        {"-r 0 -t 10", "qlnhost: options -r/-n: sample rate 0 is outside 1 .. 768000"},
        {"'" + dir + "/bad.score'", "qlnhost: " + dir + "/bad.score:2: usage: at <ms>"},
        {"-c 'g qlntest.gain~'", "qlnhost: the score has no end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(Program, AClassThatCannotBeLoadedFailsTheRunButNotTheProgram)
{
    Result r = run("-c 'p quillon.none~' -t 10");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("qlnhost: option -c: no class \"quillon.none~\""), std::string::npos) << r.output;
    // The run still covers its 10 ms, 441 frames at 44100 Hz, without the object that failed.
    EXPECT_NE(r.output.find("qlnhost: ran 441 frames"), std::string::npos) << r.output;
}

} // namespace
