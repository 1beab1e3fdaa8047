// The completion after the argument loop: frame codes, window-size functions, defaults of the
// second input, step files, oversampling defaults, full-frame output and the four refusals.

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Each test parses a short vector and reads the fields that are settled only once the argument
// loop has ended, because they depend on several flags together. The values checked are therefore
// mostly ones that no single flag wrote. The refusals at the end come from the parse itself:
// checkpar is not run in these tests.
class Completion : public ParserTest {};

TEST_F(Completion, FrameCodeOfTheFirstAnalysis) {
  // Dilation, freezing, remixing and "-OS7" raise the code to 2048, and "-Pn" brings it back to
  // 1024. "-P1" alone stays at 256, yet with "-OS4" it gives 2048 where "-OS4" alone gives 1024.
  struct Case {
    std::vector<char const*> args;
    int code;
  } const cases[] = {
      {{"-P1", "-D2"}, 2048},
      {{"-Pn", "-D2"}, 1024},
      {{"-D2"}, 2048},
      {{"-P1"}, 256},
      {{"-s", "x", "-Gcross"}, 1024},
      {{"-s", "x", "-Gcross", "-D2"}, 2048},
      {{"-s", "x", "-Gadd"}, 256},
      {{"-Afreeze"}, 2048},
      {{"-vu_remix", "@1@,@2@"}, 2048},
      {{"-rnd_force", "-Pn"}, 1024},
      {{"-OS7"}, 2048},
      {{"-OS7", "-Pn"}, 1024},
      {{"-OS4"}, 1024},
      {{"-P1", "-OS4"}, 2048},
      {{"-OS7", "-P1"}, 2048},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    parse(c.args);
    EXPECT_EQ(g->mAnalyse[0].mAnaCode, c.code);
  }
}

TEST_F(Completion, FrameCodeOfTheSecondAnalysis) {
  parse({"-s", "x", "-Gcross"});
  // In cross-synthesis the second code differs from the first, which is 1024 for the same vector.
  EXPECT_EQ(g->mAnalyse[1].mAnaCode, 2048);
  parse({"-s", "x", "-Gcross", "-pn", "-D2"});
  EXPECT_EQ(g->mAnalyse[1].mAnaCode, 2048) << "the first analysis' code is 2048";
  parse({"-s", "x", "-Gcross", "-pn", "-Pn"});
  EXPECT_EQ(g->mAnalyse[1].mAnaCode, 1024);
  parse({"-afreeze", "-pn"});
  EXPECT_EQ(g->mAnalyse[1].mAnaCode, 1024);
  // With cross-synthesis, no "-p" and "-P" not negative, the second takes the first's mode.
  parse({"-P1"});
  EXPECT_TRUE(g->mAnalyse[1].mPhaseModeOn);
  // An explicit "-p0" wins over the mode taken from the first analysis.
  parse({"-P1", "-p0"});
  EXPECT_FALSE(g->mAnalyse[1].mPhaseModeOn);
}

TEST_F(Completion, WindowSizeFunctions) {
  parse({"-M0.05s"});
  // This reference points into the current instance and dangles after the next parse, which
  // replaces g; the later checks therefore go through g again.
  BreakPointDesc const& bp = g->mBreakPoints;
  EXPECT_EQ(bp[BPT_WINSIZE0].size(), 1);
  EXPECT_EQ(bp[BPT_WINSIZE0].front().y, 0.05);
  EXPECT_EQ(g->mCanal[0].mWinSamples, 0);
  EXPECT_EQ(g->mCanal[1].mMaxWinSeconds, 0.05);
  // A window in samples leaves the function at 0 seconds (the input channel rewrites it).
  parse({"-M1024", "-m2048"});
  EXPECT_EQ(g->mBreakPoints[BPT_WINSIZE0].front().y, 0);
  EXPECT_EQ(g->mCanal[0].mWinSamples, 1024);
  EXPECT_EQ(g->mCanal[0].mMaxWinSamples, 2048);
  // Both channels get the larger of the two windows, here max(1024, 2048) = 2048.
  EXPECT_EQ(g->mCanal[1].mMaxWinSamples, 2048);
  parse({"-a", "-M512"});
  EXPECT_EQ(g->mCanal[1].mWinSamples, 512) << "the analysed second input takes the first's window";
}

TEST_F(Completion, SecondInputAndDataInputs) {
  parse({"-N2048", "-s", "x"});
  EXPECT_EQ(g->mAnalyse[1].mFftSize, 2048);
  // "-n" takes precedence; the size of the first analysis is copied only when it is absent.
  parse({"-N2048", "-n512", "-s", "x"});
  EXPECT_EQ(g->mAnalyse[1].mFftSize, 512);
  parse({"-R44100", "-imem"});
  EXPECT_EQ(g->mCanal[1].mSampleRate, 44100);
  // "-imem" takes over the rate of the first input, whereas "-inum" leaves the unset mark -1.
  parse({"-R44100", "-inum"});
  EXPECT_EQ(g->mCanal[1].mSampleRate, -1);
  parse({"-isdata", "S", "-isdata", "s", "-n256"});
  EXPECT_EQ(g->mAnalyse[0].mFftSize, -1);
  EXPECT_EQ(g->mAnalyse[1].mFftSize, 256);
}

TEST_F(Completion, StepFilesReadTheWholeInput) {
  // The limits given by "-B1" and "-E2" are dropped in both units, seconds and samples, since a
  // leftover in either would still cut the input.
  parse({"-B1", "-E2", "-Ipos", "marks.txt"});
  ParametresCanal const& c = g->mCanal[0];
  EXPECT_EQ(c.mBeginSeconds, 0);
  EXPECT_EQ(c.mBeginSamples, 0);
  EXPECT_EQ(c.mEndSeconds, kTimeNotSetSeconds);
  EXPECT_EQ(c.mEndSamples, kTimeNotSetSamples);
}

TEST_F(Completion, OversamplingDefaults) {
  parse({"-Z"});
  EXPECT_EQ(g->mMinSyntOversamp, 7);
  EXPECT_EQ(g->mSyntSkip, 10);
  parse({"-shape", "1"});
  EXPECT_EQ(g->mMinSyntOversamp, 6);
}

TEST_F(Completion, FullFrameOutput) {
  // The request moves from mFlagTrans to mFullFrameTrans and synthesis is switched off despite
  // "-Z". The frame code still reflects the transposition.
  parse({"-Z", "-trans", "100", "--data_frame"});
  EXPECT_TRUE(g->mFullFrameTrans);
  EXPECT_FALSE(g->flag.mFlagTrans);
  EXPECT_EQ(g->flag.mSynthesis, 0);
  EXPECT_EQ(g->mAnalyse[0].mAnaCode, 2048) << "dilation from -trans";
  // "-syntr" keeps the transposition from being handed to the full-frame output.
  parse({"-Z", "-syntr", "-trans", "100", "--data_frame"});
  EXPECT_FALSE(g->mFullFrameTrans);
  parse({"--data_frame"});
  EXPECT_EQ(g->mAnalyse[0].mAnaCode, 1024);
}

TEST_F(Completion, Refusals) {
  EXPECT_EQ(refusal({"-OG", "-Atenv"}), literal("f0 file is necessary for any glottis analysis"));
  // With the f0 file present the first refusal is passed, and the one about the envelope analysis
  // shows.
  EXPECT_EQ(refusal({"-F0", "f", "-Alpc", "-OGc"}), literal("True-env analysis is necessary for GCI detection"));
  EXPECT_NO_THROW(parse({"-F0", "f", "-Atenv", "-OGc"}));
  EXPECT_EQ(refusal({"-Adap"}), literal("f0 file is necessary for dap analysis"));
  EXPECT_EQ(refusal({"-adap"}), literal("f0 file is necessary for dap analysis"));
  EXPECT_NO_THROW(parse({"-adap", "-f0", "f"}));
}

}  // namespace
