// The parser frame: recognition of flags with the length rule and its exceptions, one-letter
// flags, the output name and the "--" forms, help requests, information-only calls, and the
// argument vectors the engine's own set-ups write.

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Exercises the parser as a whole: which words it recognises, what it returns and what it does
// with the last argument. A true result means the caller has nothing to process, after help or an
// information-only call, and false means that a normal run may go on. Words that are no flag are
// accepted only in last place, as the output name.
class Frame : public ParserTest {};

TEST_F(Frame, OnlyTheProgramNamePrintsTheUsage) {
  qln_test::ErrfileCapture out;
  char const* argv[] = {"qln"};
  EXPECT_TRUE(leccmd(1, argv, g.get(), false));
  EXPECT_NE(out.take().find(LookupMessage("leccmd:usagehelp")), std::string::npos);
}

TEST_F(Frame, UnknownFlagsAreRefused) {
  // The list mixes unknown words, known words with extra letters and one-letter flags with an
  // invalid rest. Each must be refused under its full spelling.
  for (char const* arg : {"-nsx", "-transx", "-z", "-K", "-[", "-`", "-", "-td_kscx",
                          "-Z1", "-U2", "-vx", "-T1s", "-H48k", "-Bx", "-Vx", "-dx", "-jx", "-kx", "-lx", "-Qx", "-Lx", "--x"}) {
    SCOPED_TRACE(arg);
    // A following argument keeps "--x" from being the last one (the output name).
    EXPECT_EQ(refusal({arg, "out"}), unknownFlag(arg));
  }
  // The exact-word flags let a longer word go on to the one-letter flags: "-s" here.
  parse({"-sh_randx"});
  EXPECT_EQ(g->mCanal[1].mSourceName, "h_randx");
  EXPECT_EQ(g->mParams.mShRand, "");
}

TEST_F(Frame, LongerFlagsAreTestedFirst) {
  // Each of these flags begins with the text of a shorter one, such as "-trans", "-envscal" or
  // "-td_relax". If the shorter one were tested first, it could claim the word and the value would
  // end up in the wrong field.
  parse({"-transnc", "100", "-transke", "50", "-envscal-no", "1", "-envpl", "1", "-td_relaxto", "x", "-vu_repset", "3"});
  EXPECT_EQ(g->mBreakPoints[BPT_TRANSNC].front().y, 100);
  EXPECT_EQ(g->mAnalyse[0].mEnvScalPar, "1");
  EXPECT_TRUE(g->mAnalyse[0].mEnvPl);
  EXPECT_EQ(g->mAnalyse[0].mTdRelaxTo, "x");
  EXPECT_EQ(g->mAnalyse[0].mVuRepSet.size(), 1);
}

TEST_F(Frame, ExceptionsToTheLengthRule) {
  // Text after "-xp_pipe" is tolerated and the parse goes on, as the "-resS" value behind it
  // shows.
  EXPECT_FALSE(parse({"-xp_pipe_and_more", "-resS", "3"}));
  EXPECT_EQ(g->mParams.mResS, 3.0);
  // "-envscal" takes a suffix; every "-resW..." is fatal.
  parse({"-envscal-en", "2"});
  EXPECT_EQ(g->mAnalyse[1].mEnvScal, 1);
  // This ends in a KernelExitError with code -42, not in the ParameterError of ordinary refusals.
  EXPECT_NE(fatal({"-resWindow"}).find(LookupMessage("leccmd:reswindow")), std::string::npos);
  // "-F0..." never reaches the filter letter.
  EXPECT_EQ(refusal({"-F0x", "f0.txt"}), unknownFlag("-F0x"));
}

TEST_F(Frame, OutputNames) {
  // A last argument starting with "--" loses one dash, so "--result" names the output "-result"
  // and "--" names it "-". Only "--data_frame" is special: the name becomes "-" and full-frame
  // output is switched on. With no name the output is "stdout".
  struct Case {
    std::vector<char const*> args;
    std::string name;
    bool fullFrame;
  } const cases[] = {
      {{"-Z", "out.aif"}, "out.aif", false},
      {{"-Z", "--"}, "-", false},
      {{"-Z", "--data_frame"}, "-", true},
      {{"-Z", "--rt_param_bpf"}, "-rt_param_bpf", false},
      {{"-Z", "--result"}, "-result", false},
      {{"-Z"}, "stdout", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    parse(c.args);
    EXPECT_EQ(g->mParams.mOutputName, c.name);
    EXPECT_EQ(g->mFullFrameOut, c.fullFrame);
  }
  EXPECT_EQ(refusal({"in.aif", "out.aif"}), expected("leccmd::\n", "leccmd:outputfilepos", "in.aif"));
  // The "--" forms count only in last place; earlier in the vector they are unknown flags.
  EXPECT_EQ(refusal({"--data_frame", "out"}), unknownFlag("--data_frame"));
}

TEST_F(Frame, TextsAreCopiedFromTheVector) {
  std::vector<std::string> words = {"qln", "-Sin.aif", "-tirel", "ref", "-Gcross", "coef.txt", "out.aif"};
  std::vector<char const*> argv;
  for (auto& w : words) argv.push_back(w.c_str());
  leccmd(static_cast<int>(argv.size()), argv.data(), g.get(), false);
  // The length stays the same, so the characters are overwritten in place. A field that had kept a
  // pointer into the vector would now read as "#" signs.
  for (auto& w : words) w.assign(w.size(), '#');
  EXPECT_EQ(g->mCanal[0].mSourceName, "in.aif");
  EXPECT_EQ(g->mOcanal[0].mTiRel, "ref");
  EXPECT_EQ(g->mParams.mMixerArg, "coef.txt");
  EXPECT_EQ(g->mParams.mOutputName, "out.aif");
}

TEST_F(Frame, HelpStopsTheParse) {
  qln_test::ErrfileCapture out;
  // Flags before the help request have taken effect, so "-Z" is seen below. The unknown flag and
  // the misplaced file name after it are never reached.
  EXPECT_TRUE(parse({"-Z", "-hh", "-nsx", "in", "out"}));
  EXPECT_NE(out.take().find("version 2.99.139."), std::string::npos);
  EXPECT_EQ(g->flag.mSynthesis, 1);
  EXPECT_TRUE(parse({"-psn", "-nsx"}));
  // The completion did not run: the synthesis oversampling keeps its unset mark.
  EXPECT_LT(g->mMinSyntOversamp, 0);
}

TEST_F(Frame, InformationOnlyCalls) {
  // The call is judged from the argument vector alone, without an instance. One word outside the
  // information and thread flags is enough for false: "-Z" after "-v", or "x", which is no number
  // for "-mt".
  struct Case {
    std::vector<char const*> args;
    bool infoOnly;
  } const cases[] = {
      {{"-h"}, true}, {{"-hA", "-v"}, true}, {{"-mt", "4", "-nmt"}, true}, {{"-mt"}, true}, {{"-vv", "-xp_pipe2"}, true},
      {{"-mt", "x"}, false}, {{"-v", "-Z"}, false}, {{"-mt4"}, false},
  };
  for (Case const& c : cases) {
    // The rows are const, so the program name is put in front of a copy.
    std::vector<char const*> argv = c.args;
    argv.insert(argv.begin(), "qln");
    EXPECT_EQ(isInfoOnlyCall(static_cast<int>(argv.size()), argv.data()), c.infoOnly) << argv[1];
  }
  // With infoOnly the parse still runs in full and returns true; "-v" prints the banner.
  qln_test::ErrfileCapture out;
  EXPECT_TRUE(parse({"-v", "-oversamp", "4"}, true));
  EXPECT_NE(out.take().find("2.99.139"), std::string::npos);
  // A single "-v" prints the banner without raising the verbosity; "-vv" below raises it to 1.
  EXPECT_EQ(g->flag.mVerbose, 0);
  EXPECT_EQ(g->mSyntSkip, 6.0) << "completion ran";
  EXPECT_FALSE(parse({"-vv"}));
  EXPECT_EQ(g->flag.mVerbose, 1);
}

TEST_F(Frame, PrescannedFlagsAreAcceptedSilently) {
  // The word after "-logfile" is skipped even when it looks like a flag, so "-Z" does not start
  // synthesis.
  EXPECT_FALSE(parse({"-quiet", "-logfile", "-Z"}));
  EXPECT_EQ(g->flag.mSynthesis, 0) << "the log file's value is skipped unread";
  // A missing name is not refused here; the pre-scan is what reports it.
  EXPECT_FALSE(parse({"-logfile"}));
}

TEST_F(Frame, ThreadLimitDefaultsToTheProcessorCount) {
  parse({"-Z"});
  // The count depends on the machine, so only the lower bound can be checked.
  EXPECT_GE(g->mParams.mNumThreadLimit, 1);
  parse({"-mt", "3"});
  EXPECT_EQ(g->mParams.mNumThreadLimit, 3);
  // The later "-nmt" wins and leaves one thread.
  parse({"-mt", "-nmt"});
  EXPECT_EQ(g->mParams.mNumThreadLimit, 1);
  parse({"-mt", ""});
  EXPECT_EQ(g->mParams.mNumThreadLimit, 0);
}

// The vectors of the engine's transformation, cross-synthesis, source-filter and resampling
// set-ups pass the parse and the check, and are memory-fed.
TEST_F(Frame, EngineSetUpVectorsPass) {
  // Each vector contains "-Imem" and "-nmt" and ends in "--", which is what the common checks in
  // the loop rely on. A new vector has to keep to this.
  std::vector<std::vector<char const*>> const vectors = {
      {"-quiet", "-M2048", "-N4096", "-Afft", "1t,2.000000", "-envf0max", "@0@", "-envmo", "513", "-envp", "1",
       "-envscal-pw", "@1@,@2@", "-envwarp", "@3@", "-D1", "-Z", "-Imem", "-nmt", "-numC", "2", "-oversamp",
       "8.000000/4.000000,,10.000000", "-synsub", "4", "-P2", "-D1", "-R44100", "-resS", "50.000000", "-resM",
       "1200.000000", "-trans", "0", "-transke", "0", "-transmo", "1", "-tr_filt", "50", "-vu_errlev", "@4@",
       "-shape", "1", "-sh_ovmod", "1", "-vu_remix", "@5@,@6@", "-vu_res", "1", "-td_ampfac", "@7@", "-td_relax",
       "@8@", "-td_relaxto", "@9@", "-td_thresh", "1.400000", "-td_G", "2.500000", "-td_harmbd",
       "0,1.500000,-1.000000,1.000000,0.900000,0.000000", "-td_nosync", "-Vuf", "-4.000000", "-vu_nument", "6.000000",
       "-icps", "1500,1,2", "--"},
      {"-quiet", "-A", "-a", "-Z", "-nmt", "-Imem", "-imem", "-Gcross", "@0,1,2,3,4@", "-numC", "1", "-oversamp",
       "8.000000", "-M2048", "-m2048", "-N4096", "-P1", "-cross_ps", "0.500000", "-R44100", "-X1.000000", "-x0.000000",
       "-Y1.000000", "-y0.000000", "-q0.000000", "-cross_exp", "@5@", "--"},
      {"-quiet", "-Z", "-nmt", "-Imem", "-imem", "-Pn", "-pn", "-numC", "1", "-M2048", "-m1024", "-Np1", "-R44100",
       "-oversamp", "8.000000", "-Afft", "1t,2.000000", "-alpc", "-envf0max", "@0@", "-lpcorder", "::@1@", "-Gmul",
       "-envscal", "@4@,@5@::@2@,@3@", "--"},
      {"-M512", "-nmt", "-H48000", "-resS", "50", "-Imem", "-numC", "2", "-quiet", "-R44100", "--"},
  };
  for (auto const& v : vectors) {
    // The second word is the label because three of the vectors share "-quiet" as their first.
    SCOPED_TRACE(v[1]);
    // checkpar runs only if the parse returns false, so a vector that asked for help would skip
    // the check.
    EXPECT_NO_THROW(parseAndCheck(v));
    EXPECT_EQ(g->mParams.mOutputName, "-");
    EXPECT_EQ(g->mCanal[0].mSourceName, "-");
    EXPECT_EQ(g->mCanal[0].mStepKind, "mem");
    EXPECT_EQ(g->mCanal[0].mReadMode, "num-mem");
    EXPECT_EQ(g->mParams.mNumThreadLimit, 1);
  }
  // "-imem" declares the second input.
  parseAndCheck(vectors[1]);
  EXPECT_EQ(g->flag.mFlagInput2, 1);
  EXPECT_EQ(g->mCanal[1].mReadMode, "num-mem");
}

}  // namespace
