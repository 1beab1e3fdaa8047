// The transient-detection flags: one or both analysis records, stored then checked, and the
// special values (strength bits, band, harmonic bands, beat positions, confidence, pairs).

#include <cmath>

#include "parse_fixture.h"
#include "qln/modules/analyse/fft/f_erf.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Checks the -td_ flags, which fill one or both analysis records. A value "a::b" addresses the
// first and the second record, and an empty half leaves that record as it was or, for numbers, may
// be read as 0 and fail the range. Numbers are stored first and checked afterwards, so a refused
// value can still be found in the record. The special flags split their value at commas, convert a
// confidence into a threshold, or take an optional 0 or 1.
class Transient : public ParserTest {};

TEST_F(Transient, DualValuesAndRanges) {
  struct Case {
    char const* flag;
    char const* value;
    // A pointer to member lets one loop check a different field in each row.
    float ParametresAnalyseur::*field;
    float first, second;  // expected values when accepted
    bool ok;
    double min, max;      // the range the refusal shows
  } const cases[] = {
      {"-td_thresh", "2::5", &ParametresAnalyseur::mTdThresh, 2, 5, true, 1, 10},
      {"-td_thresh", "::5", &ParametresAnalyseur::mTdThresh, 1.4f, 5, true, 1, 10},
      {"-td_thresh", "5", &ParametresAnalyseur::mTdThresh, 5, 1.4f, true, 1, 10},
      {"-td_thresh", "2::", &ParametresAnalyseur::mTdThresh, 2, 0, false, 1, 10},
      {"-td_G", "9.99", &ParametresAnalyseur::mTdG, 9.99f, -1, true, 0, 10},
      {"-td_G", "0", &ParametresAnalyseur::mTdG, 0, -1, false, 0, 10},
      {"-td_G", "10", &ParametresAnalyseur::mTdG, 10, -1, false, 0, 10},
      {"-td_hoff", "-20::20", &ParametresAnalyseur::mTdHoff, -20, 20, true, -20, 20},
      {"-td_hoff", "21", &ParametresAnalyseur::mTdHoff, 21, 0.5f, false, -20, 20},
      {"-td_durfac", "2.5", &ParametresAnalyseur::mTdDurFac, 2.5f, 1, false, 0, 2},
      {"-td_act", "20", &ParametresAnalyseur::mTdAct, 20, 2, true, 0, 20},
      {"-td_his", "-1.5", &ParametresAnalyseur::mTdHis, -1.5f, -1, false, -1, 20},
      {"-td_nument", "1", &ParametresAnalyseur::mTdNumEnt, 1, 10, false, 2, 44000},
      {"-td_minoff", "101", &ParametresAnalyseur::mTdMinOff, 101, 0, false, -0.0, 100},
      {"-td_evexp", "3::4", &ParametresAnalyseur::mTdEvExp, 3, 4, true, 0, 0},
  };
  // The limits differ in kind: -td_G refuses 0 and 10 themselves, while -td_hoff accepts -20 and
  // 20. "::5" keeps the first record at 1.4, and -td_evexp has no limits, so its zeros are not
  // used.
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.flag) + " " + c.value);
    if (c.ok) {
      EXPECT_NO_THROW(parse({c.flag, c.value}));
    } else {
      // The refusal shows the half that failed. In "2::" the first half is fine and the empty
      // second one reads as 0, below the minimum of 1.
      float const shown = std::string(c.value).find("::") == std::string::npos ? c.first : c.second;
      EXPECT_EQ(refusal({c.flag, c.value}), rangeF(c.min, c.max, c.flag, shown));
    }
    EXPECT_FLOAT_EQ(g->mAnalyse[0].*c.field, c.first) << "stored before the check";
    if (c.ok) {
      EXPECT_FLOAT_EQ(g->mAnalyse[1].*c.field, c.second);
    }
  }
  EXPECT_EQ(refusal({"-td_thresh"}), missing("-td_thresh"));
  // The value is taken whatever it begins with.
  EXPECT_EQ(refusal({"-td_thresh", "-td_G"}), rangeF(1, 10, "-td_thresh", 0));
}

TEST_F(Transient, StrengthBits) {
  // Single bits pass, and so do the sums 36 = 32 + 4 and 50 = 32 + 16 + 2.
  for (int v : {0, 1, 2, 4, 8, 16, 32, 36, 50}) EXPECT_NO_THROW(parse({"-td_evstre", std::to_string(v).c_str()})) << v;
  // 3 = 1 + 2 and 24 = 8 + 16 lie inside the range but are combinations that are not allowed; they
  // get the same range message as 51 and -1.
  for (int v : {3, 24, 51, -1}) {
    std::string const s = std::to_string(v);
    EXPECT_EQ(refusal({"-td_evstre", s.c_str()}), rangeD(0, 50, "-td_evstre", v)) << v;
  }
}

TEST_F(Transient, Band) {
  // One number sets the lower edge, and the upper one stays at -1, meaning not given.
  parse({"-td_band", "500"});
  EXPECT_EQ(g->mAnalyse[0].mTdBandLow, 500);
  EXPECT_EQ(g->mAnalyse[0].mTdBandHigh, -1);
  parse({"-td_band", "100,4000::200,300"});
  EXPECT_EQ(g->mAnalyse[0].mTdBandHigh, 4000);
  EXPECT_EQ(g->mAnalyse[1].mTdBandLow, 200);
  // A reversed band, a lower edge that is too high and a negative one. The message shows both
  // edges, with -1 for an upper edge that was not given.
  for (auto const& [value, low, high] : std::vector<std::tuple<char const*, double, double>>{
           {"500,200", 500, 200}, {"200000", 200000, -1}, {"-1", -1, -1}}) {
    EXPECT_EQ(refusal({"-td_band", value}), expected("leccmd::\n", "leccmd:parameter_tdband", low, high)) << value;
  }
}

TEST_F(Transient, HarmonicBands) {
  // A single field sets the band count, and the fields left out keep their values, such as 1.5 for
  // the width factor.
  parse({"-td_harmbd", "3"});
  EXPECT_EQ(g->mAnalyse[0].mTdHarmBd, 3);
  EXPECT_EQ(g->mAnalyse[0].mTdHarmBwFac, 1.5f);
  parse({"-td_harmbd", "0,1.500000,-1.000000,1.000000,0.900000,0.000000"});
  EXPECT_EQ(g->mAnalyse[0].mTdHarmCriterion, 1);
  EXPECT_FLOAT_EQ(g->mAnalyse[0].mTdHarmCoverage, 0.9f);
  EXPECT_EQ(refusal({"-td_harmbd", "101,20"}), rangeD(0, 100, " -td_harmbd::1 ", 101));
  EXPECT_EQ(g->mAnalyse[0].mTdHarmBwFac, 1.5f) << "the fields behind are not read";
  // A threshold of 0.5 is refused, although -1 passes above and 5 passes in the rows below.
  EXPECT_EQ(refusal({"-td_harmbd", "3,2,0.5"}), rangeF(-1, 20, " -td_harmbd:3 thresh ", 0.5));
  EXPECT_EQ(refusal({"-td_harmbd", "3,11"}), rangeF(0, 10, " td_harmbd:2 bwfac", 11));
  // Fields are checked from left to right, so the ones in front must be valid for the message to
  // name the field being tested.
  EXPECT_EQ(refusal({"-td_harmbd", "3,2,5,2"}), rangeD(0, 1, " -td_harmbd:4 criterion ", 2));
  EXPECT_EQ(refusal({"-td_harmbd", "3,2,5,1,1"}), rangeF(0, 1, " -td_harmbd:5 coverage ", 1));
}

TEST_F(Transient, TextsAndBeatPositions) {
  // The text comes first, then three numbers, the last of which goes to mTdBeatPos0. The second
  // record gives no numbers and keeps its 0.1.
  parse({"-td_beatpos", "beats,0.2,0.03,4::other"});
  ParametresAnalyseur const* a = g->mAnalyse;
  EXPECT_EQ(a[0].mTdBeatPos, "beats");
  EXPECT_FLOAT_EQ(a[0].mTdBeatPos1, 0.2f);
  EXPECT_FLOAT_EQ(a[0].mTdBeatPos2, 0.03f);
  EXPECT_FLOAT_EQ(a[0].mTdBeatPos0, 4.0f);
  EXPECT_EQ(a[1].mTdBeatPos, "other");
  EXPECT_FLOAT_EQ(a[1].mTdBeatPos1, 0.1f);
  parse({"-td_minren", "::x", "-td_mina", "a::b", "-td_ampfac", "@7@::x", "-td_relax", "r", "-td_relaxto", "t"});
  // The pointer is fetched from g again after the parse, so that it cannot refer to the records of
  // an earlier one.
  a = g->mAnalyse;
  EXPECT_EQ(a[0].mTdMinRen, "");
  EXPECT_EQ(a[1].mTdMinRen, "x");
  EXPECT_EQ(a[0].mTdMinA, "a");
  EXPECT_EQ(a[1].mTdMinA, "b");
  EXPECT_EQ(a[0].mTdAmpFac, "@7@::x") << "first record only, the whole word";
  EXPECT_EQ(a[0].mTdRelax, "r");
  EXPECT_EQ(a[0].mTdRelaxTo, "t");
  // The same "::" form for switches and integers: "0::1" turns the first record off and the second
  // on, and "::3" touches the second alone.
  parse({"-td_ksc", "0::1", "-td_maxkeep", "0.5", "-td_int", "::3", "-td_declick", "0.2"});
  a = g->mAnalyse;
  EXPECT_FALSE(a[0].mTdKsc);
  EXPECT_TRUE(a[1].mTdKsc);
  EXPECT_EQ(a[0].mTdMaxKeep, 0.5);
  EXPECT_EQ(a[1].mTdInt, 3);
  EXPECT_FLOAT_EQ(a[0].mTdDeclick, 0.2f);
}

TEST_F(Transient, Confidence) {
  parse({"-td_conf", "0.95"});
  // The confidence becomes a threshold in standard deviations, sqrt(2) * erfinv(c), so 0.95 gives
  // the familiar 1.96.
  EXPECT_NEAR(g->mAnalyse[0].mTdG, 1.96, 1e-3);
  // The limits are those of -td_G expressed as confidences: 10 / sqrt(2) = 7.0710678. A confidence
  // of 1 has no finite threshold, so the largest float stands in for it and is converted back for
  // the message.
  EXPECT_EQ(refusal({"-td_conf", "1"}), rangeF(f_erf(0), f_erf(7.0710678f), "-td_conf", f_erf(3.4028235e38f / 1.4142135f)));
  // The expected number goes through the same float steps there and back, because rounding could
  // change the digits shown.
  EXPECT_EQ(refusal({"-td_conf", "-0.1"}),
            rangeF(f_erf(0), f_erf(7.0710678f), "-td_conf", f_erf(1.4142135f * f_erfinv(-0.1f) / 1.4142135f)));
  // This value fails inside the inverse function, before any range check, so it is fatal with a
  // different text.
  EXPECT_NE(fatal({"-td_conf", "-0.9"}).find("erfinv not defined for negative confidence"), std::string::npos);
  parse({"-td_G", "3", "-td_conf", "0.95"});
  EXPECT_NEAR(g->mAnalyse[0].mTdG, 1.96, 1e-3) << "the later flag wins";
}

TEST_F(Transient, OptionalBinaryPairs) {
  // The value is optional and its absence means on; a flag that follows, as in the next parse, is
  // left alone.
  parse({"-td_nosync"});
  EXPECT_TRUE(g->mAnalyse[0].mTdNoSync);
  parse({"-td_nosync", "-td_thresh", "2"});
  EXPECT_TRUE(g->mAnalyse[0].mTdNoSync);
  EXPECT_EQ(g->mAnalyse[0].mTdThresh, 2);
  parse({"-td_nosync", "1::0"});
  EXPECT_TRUE(g->mAnalyse[0].mTdNoSync);
  EXPECT_FALSE(g->mAnalyse[1].mTdNoSync);
  parse({"-td_nosync", "0"});
  EXPECT_FALSE(g->mAnalyse[0].mTdNoSync);
  // One switch that sets several fields at once: mTdInt, mPdMinMax and mTdHoff.
  parse({"-td_psa"});
  EXPECT_EQ(g->mAnalyse[0].mTdInt, 0);
  EXPECT_EQ(g->mAnalyse[0].mPdMinMax, 1.5f);
  EXPECT_EQ(g->mAnalyse[0].mTdHoff, 0.0f);
  // With 0 the group is not applied and mTdInt remains 5.
  parse({"-td_psa", "0"});
  EXPECT_EQ(g->mAnalyse[0].mTdInt, 5);
  EXPECT_EQ(g->mParams.mOutputName, "stdout") << "the value is consumed";
  // The switch works per record: the empty first half keeps 5, and the second record gets 0.
  parse({"-td_psa", "::1"});
  EXPECT_EQ(g->mAnalyse[0].mTdInt, 5);
  EXPECT_EQ(g->mAnalyse[1].mTdInt, 0);
  // 5 is neither 0 nor 1, so it is not consumed: the switch goes on as if it stood alone, and the
  // word becomes the output name.
  parse({"-td_forcerelax", "5"});
  EXPECT_TRUE(g->mAnalyse[0].mTdForceRelax);
  EXPECT_EQ(g->mParams.mOutputName, "5");
}

}  // namespace
