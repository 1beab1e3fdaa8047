// The analysis-type flags "-A" and "-a": types, their options from the following arguments,
// the data-output defaults and the refusals.

#include <cmath>

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Gives "-A" and "-a" a type and, where the type takes them, options from the following arguments,
// then reads the analysis records and the global output fields. An argument that the type does not
// accept is not an error in itself: it goes back to the parser's main loop and may become the
// output name, which is how several tests detect it. Refusals can leave values already stored, so
// some tests read g after one.
class AnalysisType : public ParserTest {};

TEST_F(AnalysisType, BareFlagsAndNoAnalysis) {
  parse({"-A"});
  EXPECT_TRUE(g->mAnalyse[0].mAnaOn);
  EXPECT_EQ(g->mAnalyse[0].mAnaType, "fft");
  // The type reads "fft" here, but only a type named by the user counts as set.
  EXPECT_FALSE(g->mAnaTypeSet);
  parse({"-A-"});
  EXPECT_TRUE(g->mNoAnalysis);
  EXPECT_FALSE(g->mAnalyse[0].mAnaOn);
  parse({"-a"});
  EXPECT_TRUE(g->mAnalyse[1].mAnaOn);
  // The lone "-" that turns analysis off for "-A" is an invalid type for "-a"; "raw" below is
  // likewise refused for the second track.
  EXPECT_EQ(refusal({"-a-"}), literal("Invalid analysis method <-> selected for analysis in track 2\n"));
  EXPECT_EQ(refusal({"-Axyz"}), literal("Invalid analysis method <xyz> selected for analysis in track 1\n"));
  EXPECT_EQ(g->mAnalyse[0].mAnaType, "xyz") << "stored before the refusal";
  EXPECT_EQ(refusal({"-araw"}), literal("Invalid analysis method <raw> selected for analysis in track 2\n"));
}

TEST_F(AnalysisType, FftEnvelopeOrders) {
  // The ending selects the envelope: none or "L" gives code 260 with the order kept as text, "D"
  // or "d" gives 269 and needs an F0, and "t" gives 267 with a numeric order. The number after the
  // comma goes to dapParam for "D" and to orderArg for "t". "200Hz" selects 267 even without "t",
  // storing 200 in envOrderF0 and leaving envOrder at 30.
  struct Case {
    char const* option;
    char const* lpcOrder;
    int envCode;
    bool trueEnv;
    int envOrder;
    double envOrderF0;
    float orderArg;
    bool plus;
    bool needsF0;
    float dapParam;
  } const cases[] = {
      {"40", "40", 260, false, 30, -1, 2, false, false, 1},
      {"40L", "40", 260, false, 30, -1, 2, false, false, 1},
      {"40,3", "40,3", 260, false, 30, -1, 2, false, false, 1},
      {"40D,0.5", "40", 269, false, 30, -1, 2, false, true, 0.5f},
      {"40d", "40", 269, false, 30, -1, 2, false, true, 1},
      {"40t,2", "", 267, true, 40, -1, 2, false, false, 1},
      {"1t,2.000000", "", 267, true, 1, -1, 2, false, false, 1},
      {"200Hz", "", 267, true, 30, 200, 2, false, false, 1},
      {"200Hzt", "", 267, true, 30, 200, 2, false, false, 1},
      {"+40t", "", 267, true, 40, -1, 2, true, false, 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.option);
    // The F0 file is given for every row because the "D" forms depend on one.
    parse({"-F0", "f0.txt", "-Afft", c.option});
    ParametresAnalyseur const& a = g->mAnalyse[0];
    EXPECT_EQ(a.mLpcOrder, c.lpcOrder);
    EXPECT_EQ(a.mEnvCode, c.envCode);
    EXPECT_EQ(a.mTrueEnv, c.trueEnv);
    EXPECT_EQ(a.mEnvOrder, c.envOrder);
    EXPECT_EQ(a.mEnvOrderF0, c.envOrderF0);
    EXPECT_EQ(a.mEnvOrderArg, c.orderArg);
    EXPECT_EQ(a.mEnvOrderPlus, c.plus);
    EXPECT_EQ(g->mCanal[0].mNeedsF0, c.needsF0);
    EXPECT_EQ(a.mDapParam, c.dapParam);
  }
  EXPECT_EQ(refusal({"-F0", "f0.txt", "-Afft", "40D,-1"}), rangeF(0, HUGE_VAL, "-Afft ...,?", -1));
  // Order and parameter are both written before the range test, so they survive the refusal.
  EXPECT_EQ(g->mAnalyse[0].mLpcOrder, "40");
  EXPECT_EQ(g->mAnalyse[0].mDapParam, -1);
  // An option that does not pass its test is left to the loop.
  parse({"-Afft", "result"});
  EXPECT_EQ(g->mParams.mOutputName, "result");
  parse({"-Af0", "result"});
  // Unlike "-Afft", "-Af0" takes any such text as its options, so the output name keeps its
  // default.
  EXPECT_EQ(g->mAnalyse[0].mF0Options, "result");
  EXPECT_EQ(g->mParams.mOutputName, "stdout");
}

TEST_F(AnalysisType, EnvelopeTypesAndTheirSwitches) {
  parse({"-Alpc", "24", "-adap", "20,0.3", "-F0", "f", "-f0", "f"});
  EXPECT_EQ(g->mAnalyse[0].mLpcOrder, "24");
  EXPECT_EQ(g->mAnalyse[1].mLpcOrder, "20");
  EXPECT_FLOAT_EQ(g->mAnalyse[1].mDapParam, 0.3f);
  EXPECT_TRUE(g->mCanal[1].mNeedsF0);
  EXPECT_TRUE(g->mAnaTypeSet2);
  EXPECT_EQ(refusal({"-adap", "20,-2"}), rangeF(0, HUGE_VAL, "-adap ...,?", -2));
  parse({"-atenv", "1,0.5"});
  EXPECT_EQ(g->mAnalyse[1].mEnvOrder, 1);
  EXPECT_EQ(g->mAnalyse[1].mEnvOrderArg, 0.5f);
  EXPECT_TRUE(g->mAnalyse[1].mTrueEnv);
  parse({"-afft", "40"});
  EXPECT_EQ(g->mParams.mOutputName, "40") << "-afft takes no order";
  parse({"-Atenv", "-Alpc"});
  EXPECT_EQ(g->mAnalyse[0].mAnaType, "lpc");
  // The later "-Alpc" replaces the type but does not clear the switch that "-Atenv" set.
  EXPECT_TRUE(g->mAnalyse[0].mTrueEnv);
  parse({"-Aced", "100Hz"});
  EXPECT_EQ(g->mAnalyse[0].mEnvOrderF0, 100);
  parse({"-Araw"});
  // 2 is the mode when no number follows.
  EXPECT_EQ(g->mRawFftMode[0], 2);
  parse({"-Araw", "6"});
  EXPECT_EQ(g->mRawFftMode[0], 6);
  parse({"-Afreeze", "12", "-anewfreeze", "abc"});
  EXPECT_EQ(g->mAnalyse[0].mFreezeArg, 12);
  EXPECT_EQ(g->mAnalyse[1].mNewFreezeArg, "abc");
}

TEST_F(AnalysisType, PeakMaskAndFormantOptions) {
  parse({"-Apic", "20", "n10", "w3"});
  // The threshold is given in decibels and stored as an amplitude factor: 10^(-20 / 20) = 0.1.
  EXPECT_FLOAT_EQ(g->mAnalyse[0].mPeakThreshFactor, 0.1f);
  EXPECT_EQ(g->mOutItemCount, 10);
  EXPECT_EQ(g->mAnalyse[0].mPicW, 3);
  // The options have a fixed order: after "w3", "n10" is no longer an option but the output name,
  // and "x" behind it causes the refusal.
  EXPECT_EQ(refusal({"-Apic", "w3", "n10", "x"}), expected("leccmd::\n", "leccmd:outputfilepos", "n10"));
  parse({"-Amask", "freq", "6"});
  EXPECT_EQ(g->mAnalyse[0].mMaskBits, 2);
  // The same conversion as for the peaks: 6 dB gives 10^(-6 / 20) = 10^-0.3, about 0.501.
  EXPECT_FLOAT_EQ(g->mAnalyse[0].mPeakThreshFactor, static_cast<float>(std::pow(10.0, -0.3)));
  EXPECT_NE(fatal({"-Amask", "xyz"}).find(LookupMessage("leccmd:badmasktype")), std::string::npos);
  parse({"-Aformant_lpc", "n4", "24"});
  EXPECT_EQ(g->mAnalyse[0].mFormantCount, 4);
  // For formants the "n" count is stored twice, as the formant count and as the number of output
  // items.
  EXPECT_EQ(g->mOutItemCount, 4);
  EXPECT_EQ(g->mAnalyse[0].mLpcOrder, "24");
  parse({"-Aformant_tenv", "n3", "+20"});
  EXPECT_TRUE(g->mAnalyse[0].mTrueEnv);
  EXPECT_EQ(g->mAnalyse[0].mEnvOrder, 20);
  EXPECT_EQ(g->mGabaritMode, 1);
}

TEST_F(AnalysisType, DataOutputDefaults) {
  parse({"-Alpc"});
  EXPECT_TRUE(g->mDataOutRequested);
  EXPECT_TRUE(g->mDataOutTyped);
  EXPECT_EQ(g->mGabaritMode, 3);
  parse({"-Atenv"});
  EXPECT_EQ(g->mGabaritMode, 1);
  parse({"-Af0"});
  EXPECT_EQ(g->mDataOutPrecision, 'f');
  EXPECT_EQ(g->mGabaritMode, 8);
  // After a data format only the request is set.
  parse({"-Oa", "-Alpc"});
  EXPECT_TRUE(g->mDataOutAscii);
  // "-Alpc" alone would give 3; the 8 shows that the format chosen earlier by "-Oa" is kept.
  EXPECT_EQ(g->mGabaritMode, 8);
  EXPECT_TRUE(g->mDataOutRequested);
  // "-a" writes no data-output defaults.
  parse({"-alpc"});
  // Relies on parse starting from a clean record, as the run before it left this field true.
  EXPECT_FALSE(g->mDataOutRequested);
}

}  // namespace
