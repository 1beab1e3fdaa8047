// The host's score reader: atoms as a message box makes them, and a message naming the line
// for every bad line, without running anything.
#include "host_fixture.h"

#include <fstream>

namespace {

// Checks the score reader from single lines up to whole files. Text is split into atoms, add_line
// turns them into declarations and events or into one error that starts with the origin given, and
// add_file does this for a file, using path and line number as the origin. Lines are checked
// against those above them, so their order matters. What can be judged only once all lines are in,
// such as a missing end, is left to finish, which also puts the events in time order.
TEST(Score, LinesSplitIntoAtomsAsAMessageBoxDoes)
{
    std::vector<t_atom> a;
    std::string why;
    ASSERT_TRUE(qlnhost::tokenize("at 1 -2 3.5 1e3 \"two words\" @gain inf 7x 0x10 # comment", a, why));
    ASSERT_EQ(a.size(), 10u);
    // Numbers are read strictly: "1e3" is a float, but "inf", "7x" and "0x10" stay symbols,
    // although the C library's number parser would take all or part of them. The quoted words are
    // one atom, and the text after # gives none, hence ten.
    const short types[] = {A_SYM, A_LONG, A_LONG, A_FLOAT, A_FLOAT, A_SYM, A_SYM, A_SYM, A_SYM, A_SYM};
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].a_type, types[i]) << i;
    EXPECT_STREQ(a[5].a_w.w_sym->s_name, "two words");
    EXPECT_STREQ(a[6].a_w.w_sym->s_name, "@gain");
    EXPECT_FALSE(qlnhost::tokenize("object \"open", a, why));
    EXPECT_EQ(why, "a quote is not closed");
}

// One text answers the different ways to get the form of an "at" line wrong. The errors are
// compared in full, so a new form of "at" has to be added here too.
const char *const kAtUsage =
    "usage: at <ms> <id> <message> [<arguments>]  or  at <ms> scheduler <id> <message> [<arguments>]  or  "
    "at <ms> free <id>  or  at <ms> dsp on [<rate> <vector>]  or  at <ms> dsp off  or  at <ms> mute|unmute <id>  or  "
    "at <ms> buffer ...  or  at <ms> object ...";

TEST(Score, EveryBadLineIsNamedWithItsFault)
{
    // These lines are read after one that declares g. That is what makes "object g" and "buffer g"
    // duplicates, as objects and buffers share one set of names, and lets "at 10 g" fail for its
    // missing message and not for an unknown name.
    struct Case {
        const char *line;
        const char *message;
    } cases[] = {
        {"dsp 44100", "usage: dsp <sample rate> <vector size>"},
        {"dsp 44100 64.5", "usage: dsp <sample rate> <vector size>"},
        {"dsp 0 64", "sample rate 0 is outside 1 .. 768000"},
        {"dsp 44100 100000", "vector size 100000 is outside 1 .. 8192"},
        {"object p", "usage: object <id> <class> [<arguments>] [@<attribute> <values>]"},
        {"object g qlntest.gain~", "the name \"g\" is used twice"},
        {"buffer g", "the name \"g\" is used twice"},
        {"at -5 g gain 1", "time -5 is not a time in ms from 0 on"},
        {"at 10 q gain 1", "no object \"q\" above this line"},
        {"at 10 g", kAtUsage},
        {"at 10 free g now", kAtUsage},
        {"at 10 mute g now", kAtUsage},
        {"at 10 unmute q", "no object \"q\" above this line"},
        {"at 10 scheduler g", kAtUsage},
        {"at 10 scheduler q gain 1", "no object \"q\" above this line"},
        {"at 10 dsp maybe", kAtUsage},
        {"at 10 dsp on 48000", kAtUsage},
        {"at 10 dsp off 1", kAtUsage},
        {"at 10 dsp on 48000 0", "vector size 0 is outside 1 .. 8192"},
        {"at 0 object k qlntest.gain~", "give the object without \"at 0\": it is then made at the start"},
        {"at 10 object g qlntest.gain~", "the name \"g\" is used twice"},
        {"at 10 buffer b one.wav two.wav", "usage: buffer <name> [<sound file>]"},
        {"output g out.mp3", "\"out.mp3\" does not end in .wav, .aif, .aiff or .flac"},
        {"output q out.wav", "no object \"q\" above this line"},
        {"until 0", "stop time 0 is not above 0 ms"},
        {"until q end", "no object \"q\" above this line"},
        {"until", "usage: until <ms>  or  until <id> <message>"},
        {"frobnicate 1", "unknown keyword \"frobnicate\""},
        {"12 g gain", "a line starts with a keyword, not \"12\""},
        {"object p \"unclosed", "a quote is not closed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A new score for each case, so that names declared by one line cannot affect the next.
        qlnhost::Score s;
        std::vector<std::string> errors;
        ASSERT_TRUE(s.add_line("object g qlntest.gain~", "t:1", errors));
        EXPECT_FALSE(s.add_line(c.line, "t:2", errors));
        // Exactly one error: a line with a fault is given up at the first one found.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::string("t:2: ") + c.message);
    }
}

TEST(Score, AScoreFileNamesItsLinesAndFindsFilesBesideIt)
{
    const std::string dir = qlntest::temp_dir();
    {
        std::ofstream f(dir + "/s.score");
        f << "# a comment line\n\nbuffer snd in.wav\nobject g qlntest.gain~ snd\noutput g /abs/out.wav\n"
          << "at 5 g gain 1\nat 1 g gain 2\nbogus\nuntil 10\n";
    }
    qlnhost::Score s;
    std::vector<std::string> errors;
    EXPECT_FALSE(s.add_file(dir + "/s.score", errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], dir + "/s.score:8: unknown keyword \"bogus\"");
    ASSERT_EQ(s.buffers.size(), 1u);
    // A relative name is looked up beside the score file and not in the working directory; an
    // absolute one is kept as it is.
    EXPECT_EQ(s.buffers[0].file, dir + "/in.wav");
    EXPECT_EQ(s.outputs[0].file, "/abs/out.wav");
    EXPECT_TRUE(s.finish(errors));
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].time, 1.0); // in time order
    EXPECT_EQ(s.events[0].origin, dir + "/s.score:7");

    errors.clear();
    qlnhost::Score missing;
    EXPECT_FALSE(missing.add_file(dir + "/none.score", errors));
    EXPECT_EQ(errors.at(0), dir + "/none.score: cannot be read");
}

TEST(Score, OutputsAreForObjectsMadeAtTheStart)
{
    qlnhost::Score s;
    std::vector<std::string> errors;
    ASSERT_TRUE(s.add_line("at 10 object k qlntest.gain~", "t:1", errors));
    // The name k is known here, so this is a separate refusal from "no object above this line".
    EXPECT_FALSE(s.add_line("output k out.wav", "t:2", errors));
    EXPECT_EQ(errors.at(0), "t:2: \"k\" is made during the run; outputs are for objects made at the start");
}

TEST(Score, ARunNeedsAnEnd)
{
    qlnhost::Score s;
    std::vector<std::string> errors;
    s.add_line("object g qlntest.gain~", "t:1", errors);
    // No single line is at fault, so the message carries no origin.
    EXPECT_FALSE(s.finish(errors));
    EXPECT_EQ(errors.at(0), "the score has no end: give \"until <ms>\" or \"until <id> <message>\"");
}

} // namespace
