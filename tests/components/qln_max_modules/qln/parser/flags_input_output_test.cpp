// One-letter flags of the inputs and outputs: steps and step kinds, reading ranges, channels,
// the second input's window and FFT size, dilation, resampling, mixer, filters, amplitude
// model, and the flags that only stop or warn.

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Checks the one-letter flags that describe the two inputs and the processing between input and
// output. Capital letters mostly address the first input and small ones the second, which shows up
// as index 0 or 1 in the channel, filter and analysis arrays. Most tests run a full parse and read
// g. Two of them build a ParseState and call letterInputOutput directly, to see the fields before
// later stages of the parse can change them.
class InputOutput : public ParserTest {};

TEST_F(InputOutput, AnalysisSteps) {
  // A bare number is a step in samples, and a unit turns it into seconds: "10ms" gives 0.01 s and
  // leaves the samples at 0. With "-Inum" and no number the step is 32. After a marks file, 64 is
  // stored as samples, but "0.5s" leaves both steps at 0.
  struct Case {
    std::vector<char const*> args;
    double samples, seconds;
    char const* kind;
    char const* source;
    char const* stepFile;
  } const cases[] = {
      {{"-I256"}, 256, 0, "num", "stdin", ""},
      {{"-I10ms"}, 0, 0.01, "num", "stdin", ""},
      {{"-Imem", "512"}, 512, 0, "mem", "-", ""},
      {{"-Inum"}, 32, 0, "num", "-", ""},
      {{"-Ipos", "marks.txt", "64"}, 64, 0, "pos", "stdin", "marks.txt"},
      {{"-Ipos", "marks.txt", "0.5s", "x"}, 0, 0, "pos", "stdin", "marks.txt"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Fresh globals for each row, so that a step or file name from the row before cannot satisfy
    // the checks.
    g = std::make_unique<Globals>();
    std::vector<char const*> argv = c.args;
    // Slot 0 belongs to the program name, which puts the flag at index 1.
    argv.insert(argv.begin(), "qln");
    // The steps as the flag leaves them; the completion changes steps of step files.
    ParseState s(static_cast<int>(argv.size()), argv.data(), g.get(), false);
    // The handler wants the text behind the letter, so the pointer skips the two characters "-I".
    // Any further words are reached through s.
    letterInputOutput(s, 'I', argv[1] + 2);
    ParametresCanal const& canal = g->mCanal[0];
    EXPECT_EQ(canal.mStepSamples, c.samples);
    EXPECT_DOUBLE_EQ(canal.mStepSeconds, c.seconds);
    EXPECT_EQ(canal.mStepKind, c.kind);
    EXPECT_EQ(canal.mSourceName, c.source);
    EXPECT_EQ(canal.mStepFile, c.stepFile);
  }
  // A zero step is refused in samples and in seconds alike.
  for (char const* arg : {"-I0", "-I0s"}) EXPECT_EQ(refusal({arg}), expected("leccmd::\n", "leccmd:zshift1", 0)) << arg;
  EXPECT_EQ(refusal({"-Imem", "0.0"}), expected("leccmd::\n", "leccmd:zshift1", 0));
  EXPECT_EQ(refusal({"-Imem", "-z"}), unknownFlag("-z")) << "nothing consumed";
  // A word that begins with a dash is not accepted as the marks file, so the flag counts as
  // incomplete.
  EXPECT_EQ(refusal({"-Ipos", "-x"}), expected("leccmd::\n", "leccmd:shift1", 0));
  // The second input has its own messages for a zero and for an absent step.
  EXPECT_EQ(refusal({"-i0"}), expected("leccmd::\n", "leccmd:zshift2", 0));
  EXPECT_EQ(refusal({"-i"}), expected("leccmd::\n", "leccmd:shift2", 0));
}

TEST_F(InputOutput, SecondInputIsDeclaredByItsStepKinds) {
  parse({"-inum", "256"});
  EXPECT_EQ(g->flag.mFlagInput2, 1);
  EXPECT_EQ(g->mCanal[1].mSourceName, "-");
  EXPECT_EQ(g->mCanal[1].mStepSamples, 256);
  // A memory-fed second input is declared too, and reads the interface's memory.
  parse({"-imem"});
  EXPECT_EQ(g->flag.mFlagInput2, 1);
  EXPECT_EQ(g->mCanal[1].mSourceName, "-");
  EXPECT_EQ(g->mCanal[1].mStepKind, "mem");
}

TEST_F(InputOutput, ReadingRangesAndChannels) {
  // The decimal point in 1.5 and the suffix in 2s both mean seconds, while plain integers are
  // samples. Just one of the two units is filled, and the other keeps its "not set" value.
  parse({"-B1.5", "-E44100", "-b2s", "-e10"});
  EXPECT_EQ(g->mCanal[0].mBeginSeconds, 1.5);
  EXPECT_EQ(g->mCanal[0].mBeginSamples, kTimeNotSetSamples);
  EXPECT_EQ(g->mCanal[0].mEndSamples, 44100);
  EXPECT_EQ(g->mCanal[1].mBeginSeconds, 2);
  EXPECT_EQ(g->mCanal[1].mEndSamples, 10);
  EXPECT_EQ(refusal({"-Bx"}), unknownFlag("-Bx"));
  EXPECT_EQ(refusal({"-B"}), missing("-B"));
  parse({"-C2"});
  // Channels count from 1 on the command line and from 0 in the fields, so 2 is stored as 1.
  EXPECT_EQ(g->mCanal[0].mChannelSel, 1);
  EXPECT_TRUE(g->mCanal[0].mChanSelected);
  EXPECT_FALSE(g->mCanal[0].mKeepChannels);
  EXPECT_EQ(g->mDataOutChannel, 1);
  EXPECT_TRUE(g->mDataOutChannelSet);
  // The k keeps the input's channels and sends the selection to the output record instead, again
  // counted from 0.
  parse({"-Ck2", "-c3"});
  EXPECT_TRUE(g->mCanal[0].mKeepChannels);
  EXPECT_EQ(g->mOcanal[0].mOutChannel, 1);
  EXPECT_EQ(g->mCanal[1].mChannelSel, 2);
  // Zero, a non-number and a k with nothing usable behind it share one fatal message. It is
  // searched for inside the captured text, not compared as a whole.
  for (char const* arg : {"-C0", "-Cx", "-Ck", "-Ck0"})
    EXPECT_NE(fatal({arg}).find(LookupMessage("leccmd:Cflagwithoutnumber")), std::string::npos) << arg;
  EXPECT_NE(fatal({"-c"}).find(LookupMessage("leccmd:cflagwithoutnumber")), std::string::npos);
  EXPECT_NE(fatal({"-o"}).find(LookupMessage("leccmd:nooutfromchannel2")), std::string::npos);
}

TEST_F(InputOutput, SecondWindowAndFftSize) {
  g = std::make_unique<Globals>();
  char const* argv[] = {"qln", "-mauto", "f0.txt"};
  ParseState s(3, argv, g.get(), false);
  // "auto" is passed as the flag's tail, and the handler fetches f0.txt from the argument vector
  // by itself.
  letterInputOutput(s, 'm', "auto");
  EXPECT_TRUE(g->mCanal[1].mAutoWindow);
  EXPECT_TRUE(g->mCanal[1].mNeedsF0);
  EXPECT_EQ(g->mCanal[1].mAutoWindowArg, "f0.txt");
  // The same state and globals are used again, this time with a window length in seconds.
  letterInputOutput(s, 'm', "0.05s");
  EXPECT_EQ(g->mCanal[1].mWinSeconds, 0.05);
  parse({"-n2048"});
  EXPECT_EQ(g->mAnalyse[1].mFftSize, 2048);
  EXPECT_EQ(refusal({"-n0"}), expected("leccmd::\n", "leccmd:wrongfftsize", "-n0"));
}

TEST_F(InputOutput, DilationAndResampling) {
  parse({"-D2", "-D1.5", "-H48000"});
  // Repeated dilations multiply instead of replacing each other: 2 * 1.5 = 3, stored as the value
  // of the first break point.
  EXPECT_EQ(g->mBreakPoints[BPT_DILATION].front().y, 3);
  EXPECT_TRUE(g->mParams.mDilate);
  EXPECT_EQ(g->mParams.mResampleRate, 48000);
  EXPECT_TRUE(g->flag.mFlagTrans);
  EXPECT_TRUE(g->flag.mResampleGiven);
  // The number must fill the rest of the flag; 48 is not accepted with a k left over.
  EXPECT_EQ(refusal({"-H48k"}), unknownFlag("-H48k"));
  EXPECT_EQ(refusal({"-H"}), missing("-H"));
}

TEST_F(InputOutput, Mixers) {
  // The coefficient file is optional. It is taken when another word remains for the output; with
  // out.snd alone, as in the next parse, the argument stays empty.
  parse({"-Gcross", "coef.txt", "out.snd"});
  EXPECT_EQ(g->mParams.mMixerArg, "coef.txt");
  EXPECT_EQ(g->mParams.mMixerType, 768);
  EXPECT_EQ(g->flag.mMixerFileGiven, 1);
  EXPECT_TRUE(g->mMixOn);
  parse({"-Gcross", "out.snd"});
  EXPECT_EQ(g->mParams.mMixerArg, "");
  EXPECT_EQ(g->mParams.mOutputName, "out.snd");
  // For -Gadd the file goes to mMixerFile, not to the mMixerArg that -Gcross fills.
  parse({"-Gadd", "c.txt", "out.snd"});
  EXPECT_EQ(g->mParams.mMixerFile, "c.txt");
  parse({"-Gpmul"});
  EXPECT_EQ(g->mParams.mMixerType, 802);
  // This mixer takes no file, so a word placed before the output name is refused instead of being
  // skipped.
  EXPECT_EQ(refusal({"-Gmul", "coef.txt", "out.snd"}), expected("leccmd::\n", "leccmd:mixaddfromfile", "coef.txt"));
  EXPECT_EQ(refusal({"-Gxyz"}), expected("leccmd::\n", "leccmd:unknow_mixer", "xyz"));
}

TEST_F(InputOutput, Filters) {
  // Capital F appends to list 0 and small f to list 1, in the order given. The frequency shift
  // accepts "-200" although it begins with a dash, since a shift may be negative.
  parse({"-Ffshift", "-200", "-fbande", "b.txt", "-Fclip", "c.txt"});
  ASSERT_EQ(g->mFilters[0].size(), 2u);
  EXPECT_EQ(g->mFilters[0][0].mFilterType, "fshift");
  EXPECT_EQ(g->mFilters[0][0].mFilterFile, "-200");
  EXPECT_EQ(g->mFilters[0][1].mFilterFile, "c.txt");
  ASSERT_EQ(g->mFilters[1].size(), 1u);
  EXPECT_EQ(g->mFilters[1][0].mFilterFile, "b.txt");
  // A filter that needs a file does not take a dashed word for one, so this ends like an absent
  // argument.
  EXPECT_NE(fatal({"-Fbande", "-200"}).find(LookupMessage("leccmd:needfilterfile1")), std::string::npos);
  EXPECT_NE(fatal({"-fbande"}).find(LookupMessage("leccmd:needfilterfile2")), std::string::npos);
  EXPECT_EQ(refusal({"-Fxyz", "f"}), unknownFlag("-Fxyz"));
}

TEST_F(InputOutput, AmplitudeModels) {
  // The tremolo takes two words, the shape and then its argument, and it is the second one that
  // lands in mGainArg.
  parse({"-gtremolo", "scie", "5"});
  EXPECT_EQ(g->mParams.mGainMode, 2);
  EXPECT_EQ(g->mParams.mGainArg, "5");
  EXPECT_EQ(g->flag.mGainFileGiven, 1);
  // A number is stored as the gain itself and clears the file mark; text that is not a number is
  // kept as the argument.
  parse({"-ggain", "0.5"});
  EXPECT_EQ(g->mParams.mGainValue, 0.5f);
  EXPECT_EQ(g->flag.mGainFileGiven, 0);
  parse({"-ggain", "g.txt"});
  EXPECT_EQ(g->mParams.mGainArg, "g.txt");
  // The later model replaces the name, but -genvelop reads no argument, so the f of -gfilter stays
  // in mGainArg and "out" is left as the output.
  parse({"-gfilter", "f", "-genvelop", "out"});
  EXPECT_EQ(g->mParams.mGainArg, "f");
  EXPECT_EQ(g->mParams.mGainName, "envelop");
  // The tremolo needs both of its arguments; nothing is read past the vector.
  EXPECT_EQ(refusal({"-gtremolo", "scie"}), missing("-gtremolo"));
  EXPECT_EQ(refusal({"-ggain"}), missing("-ggain"));
}

TEST_F(InputOutput, DiscontinuedWindowFlagOnlyWarns) {
  qln_test::ErrfileCapture out;
  // The flag does not stop the parse: nothing is thrown, the result is false, and the notice is
  // found in the error file.
  EXPECT_FALSE(parse({"-J1024"}));
  EXPECT_NE(out.take().find("-J flag has been discontinued"), std::string::npos);
}

}  // namespace
