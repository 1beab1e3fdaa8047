// Flags of the analysis frame: window and FFT sizes, phase mode, sample rate, source, time
// values, window names, mixing coefficients and estimator options.

#include <cmath>

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Parses short argument vectors and compares the stored fields, or the refusal text, with literal
// values. Paired flags such as "-P" and "-p" write the first and the second record, and several
// tests confirm that the other record stays untouched or that one flag fills both. Window sizes
// are the exception to the usual route: they call letterAnalysisFrame on their own ParseState,
// because the completion that ends a normal parse would replace the values under test.
class AnalysisFrame : public ParserTest {};

TEST_F(AnalysisFrame, WindowSizes) {
  struct Case {
    char const* arg;
    int samples;
    double seconds;
  } const cases[] = {{"-M2048", 2048, 0}, {"-M0.05s", 0, 0.05}, {"-M50ms", 0, 0.05}, {"-M-1", -1, 0}, {"-M.5s", 0, 0.5}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.arg);
    // No parse call happens in this loop, so without a new record the 2048 of the first case would
    // still be there when the second expects 0 samples.
    g = std::make_unique<Globals>();
    char const* argv[] = {"qln", c.arg};
    // Read the window before the completion turns it into the window-size function.
    ParseState s(2, argv, g.get(), false);
    // Adding 2 skips the "-M", as the function takes the letter and the text after it separately.
    letterAnalysisFrame(s, 'M', c.arg + 2);
    EXPECT_EQ(g->mCanal[0].mWinSamples, c.samples);
    EXPECT_DOUBLE_EQ(g->mCanal[0].mWinSeconds, c.seconds);
  }
  parse({"-F0", "f0.txt", "-Mauto", "-N2048"});
  EXPECT_TRUE(g->mCanal[0].mAutoWindow);
  EXPECT_TRUE(g->mCanal[0].mNeedsF0);
  // The argument after "-Mauto" is a flag, so it is not taken as the table name and still sets the
  // FFT size.
  EXPECT_EQ(g->mCanal[0].mAutoWindowArg, "");
  EXPECT_EQ(g->mAnalyse[0].mFftSize, 2048);
  g = std::make_unique<Globals>();
  char const* argv[] = {"qln", "-Mautomatic", "table.txt"};
  ParseState s(3, argv, g.get(), false);
  // The table name is not in the text passed here; it is fetched through the parse state from the
  // next argument.
  letterAnalysisFrame(s, 'M', "automatic");
  EXPECT_EQ(g->mCanal[0].mAutoWindowArg, "table.txt");
}

TEST_F(AnalysisFrame, FftSizes) {
  parse({"-N", "1024"});
  EXPECT_EQ(g->mAnalyse[0].mFftSize, 1024);
  EXPECT_EQ(g->mAnalyse[0].mFftOversamp, -1);
  EXPECT_EQ(g->mAnalyse[1].mFftOversamp, -1);
  parse({"-N1024"});
  EXPECT_EQ(g->mAnalyse[0].mFftSize, 1024);
  // "-Np" writes the oversampling to both records and leaves the size at 0, while a plain "-N"
  // leaves the oversampling at -1.
  parse({"-Np2"});
  for (auto const& a : g->mAnalyse) {
    EXPECT_EQ(a.mFftOversamp, 2);
    EXPECT_EQ(a.mFftSize, 0);
  }
  // Negative sizes are stored, and only zero is refused; a negative oversampling, however, is
  // refused below.
  parse({"-N-8"});
  EXPECT_EQ(g->mAnalyse[0].mFftSize, -8);
  EXPECT_EQ(refusal({"-N", "-Z"}), missing("-N"));
  EXPECT_EQ(refusal({"-Np", "x"}), missing("-Np"));
  // The message quotes the argument holding the number: "-N0" when joined, "0" when it stands
  // apart.
  EXPECT_EQ(refusal({"-N0"}), expected("leccmd::\n", "leccmd:wrongfftsize", "-N0"));
  EXPECT_EQ(refusal({"-N", "0"}), expected("leccmd::\n", "leccmd:wrongfftsize", "0"));
  EXPECT_EQ(refusal({"-Np-1"}), expected("leccmd::\n", "leccmd:wrongfftsize", "-Np-1"));
}

TEST_F(AnalysisFrame, PhaseModes) {
  struct Case {
    char const* arg;
    bool on;
    bool mode2;
  } const cases[] = {{"-P", false, false}, {"-P0", false, false}, {"-P2", true, true}, {"-P3", true, false}, {"-Pn", false, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.arg);
    parse({c.arg});
    EXPECT_EQ(g->mAnalyse[0].mPhaseModeOn, c.on);
    EXPECT_EQ(g->mAnalyse[0].mPhaseMode2, c.mode2);
  }
  // The second input's flag has no second mode: the same 2 that sets both fields for "-P" sets
  // only mPhaseModeOn here.
  parse({"-p2"});
  EXPECT_TRUE(g->mAnalyse[1].mPhaseModeOn);
  EXPECT_FALSE(g->mAnalyse[1].mPhaseMode2);
  EXPECT_EQ(refusal({"-Px"}), expected("leccmd::\n", "leccmd:notnumber", "-Px"));
}

TEST_F(AnalysisFrame, SampleRatesSourcesAndTimeValues) {
  parse({"-R44100", "-r48000", "-Sin.aif", "-s", "side.aif", "-T", "-t0.25"});
  EXPECT_EQ(g->mCanal[0].mSampleRate, 44100);
  EXPECT_TRUE(g->mSampleRateSet);
  EXPECT_EQ(g->mCanal[1].mSampleRate, 48000);
  EXPECT_TRUE(g->mSampleRateSet2);
  EXPECT_EQ(g->mCanal[0].mSourceName, "in.aif");
  EXPECT_EQ(g->mCanal[1].mSourceName, "side.aif");
  EXPECT_EQ(g->flag.mFlagInput2, 1);
  // A bare "-T" stores 0.1, and "-T0" further down gives the same value instead of 0.
  EXPECT_FLOAT_EQ(g->mOcanal[0].mOutTValue, 0.1f);
  EXPECT_DOUBLE_EQ(g->mCanal[0].mCanalTValue, 0.25);
  // The rate must be joined to the flag, unlike the source name, which "-s" also takes from the
  // next argument.
  EXPECT_EQ(refusal({"-R", "44100"}), missing("-R"));
  // Two different refusals for rates below 1: 0.5 counts as no rate at all, while 1e-3 is read as
  // a number and fails the lower bound of 1.
  EXPECT_EQ(refusal({"-R0.5"}), missing("-R"));
  EXPECT_EQ(refusal({"-R1e-3"}), rangeF(1, HUGE_VAL, "-R", 1e-3));
  EXPECT_EQ(refusal({"-S"}), missing("-S"));
  EXPECT_EQ(refusal({"-s"}), missing("-s"));
  parse({"-T0"});
  EXPECT_FLOAT_EQ(g->mOcanal[0].mOutTValue, 0.1f);
  parse({"-U", "-u", "-Z"});
  EXPECT_FALSE(g->mCanal[0].mUSwitch);
  EXPECT_FALSE(g->mCanal[1].mUSwitch);
  EXPECT_EQ(g->flag.mSynthesis, 1);
}

TEST_F(AnalysisFrame, WindowNames) {
  for (auto const& [arg, name] : std::vector<std::pair<char const*, char const*>>{
           {"-Whamming", "hamming"}, {"-Wrect", "rectangular"}, {"-Wrectangle", "rectangular"},
           {"-Wtriangle", "triangular"}, {"-Wexactblackman", "exactblackman"}}) {
    parse({arg});
    EXPECT_EQ(g->mAnalyse[0].mWindowName, name) << arg;
  }
  parse({"-wkaiser"});
  EXPECT_EQ(g->mAnalyse[1].mWindowName, "kaiser");
  // A missing name is reported as an unknown window with an empty name, not as a missing argument.
  EXPECT_EQ(refusal({"-W"}), expected("leccmd::\n", "window:unknown", ""));
  EXPECT_EQ(refusal({"-Wgauss"}), expected("leccmd::\n", "window:unknown", "gauss"));
}

// Text that is not a number goes to the file field, as with "-yfile.txt". "-q" keeps its text even
// when it looks like a number, so "-.5" stays a string.
TEST_F(AnalysisFrame, MixingCoefficients) {
  parse({"-X0.5", "-Y.25", "-x-0.5", "-yfile.txt", "-q-.5"});
  EXPECT_EQ(g->mParams.mMixCoefX1, 0.5f);
  EXPECT_EQ(g->mParams.mMixCoefY1, 0.25f);
  EXPECT_EQ(g->mParams.mMixCoefX2, -0.5f);
  EXPECT_EQ(g->mParams.mMixFileY2, "file.txt");
  EXPECT_EQ(g->mParams.mMixFileQ, "-.5");
}

TEST_F(AnalysisFrame, EstimatorOptions) {
  parse({"-stab_ar"});
  EXPECT_EQ(g->mAnalyse[0].mStabAr.cols(), 4);
  EXPECT_EQ(g->mAnalyse[1].mStabAr.cols(), 0);
  // The part before "::" belongs to the first input and the part after it to the second; an empty
  // part leaves that input without columns. With no argument the first input alone gets the
  // default four.
  parse({"-stab_ar", "::def"});
  EXPECT_EQ(g->mAnalyse[0].mStabAr.cols(), 0);
  EXPECT_EQ(g->mAnalyse[1].mStabAr.cols(), 4);
  parse({"-stab_ar", "7::1,2/3,4"});
  EXPECT_EQ(g->mAnalyse[0].mStabAr(1, 0), 7);
  EXPECT_EQ(g->mAnalyse[1].mStabAr.cols(), 2);
  parse({"-norm", "0.5"});
  EXPECT_EQ(g->mOcanal[0].mNormMode, 1);
  EXPECT_EQ(g->mOcanal[0].mNormValue, 0.5f);
  EXPECT_EQ(refusal({"-norm", "-3"}), unknownFlag("-3"));
  // "1e3" is not accepted as a norm value, so it is left as the output name; the further argument
  // "x" then makes that name misplaced.
  EXPECT_EQ(refusal({"-norm", "1e3", "x"}), expected("leccmd::\n", "leccmd:outputfilepos", "1e3"));
  parse({"-winn", "4"});
  EXPECT_EQ(g->mWindowSizeSteps[0], 4);
  EXPECT_EQ(g->mWindowSizeSteps[1], 4);
  EXPECT_EQ(refusal({"-winn", "0"}), rangeD(1, 0, "-winn", 0));
  EXPECT_EQ(refusal({"-winn", "x"}), missing("-winn"));
  parse({"-lpcorder", "12::20", "-envf0max", "::400"});
  EXPECT_EQ(g->mAnalyse[0].mLpcOrder, "12");
  EXPECT_EQ(g->mAnalyse[1].mLpcOrder, "20");
  EXPECT_EQ(g->mAnalyse[1].mTrueEnvOrder, "400");
  EXPECT_TRUE(g->mAnalyse[1].mTrueEnvOrderF0Max);
  // Nothing before the "::" leaves the first input's order empty.
  EXPECT_EQ(g->mAnalyse[0].mTrueEnvOrder, "");
  EXPECT_EQ(refusal({"-pd_minmax", "0.5"}), rangeF(1, HUGE_VAL, "-pd_minmax", 0.5));
  EXPECT_EQ(refusal({"-pd_minmax", "x"}), missing("-pd_minmax"));
  EXPECT_EQ(refusal({"-F0"}), missing("-F0"));
  // These names must match in full; a trailing character makes the flag unknown.
  EXPECT_EQ(refusal({"-truelpcx"}), unknownFlag("-truelpcx"));
  EXPECT_EQ(refusal({"-nn1"}), unknownFlag("-nn1"));
  parse({"-truelpc", "-FCombineMax", "-fCombineMax"});
  EXPECT_EQ(g->mAnalyse[1].mTrueLpc, 1);
  // The two fields differ only in the case of their "f", as the two flags do.
  EXPECT_EQ(g->mFCombineMode, 1);
  EXPECT_EQ(g->mfCombineMode, 1);
}

}  // namespace
