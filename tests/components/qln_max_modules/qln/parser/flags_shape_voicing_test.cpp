// Shape-invariance, random-phase and voicing flags.

#include <cmath>

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// Checks the flags for shape invariance, random phases and voicing, whose results land in mParams,
// in the first analysis record and in the voicing texts of the two inputs. Values take three
// paths: some are kept as text, some are converted to another unit or widened, and some are
// unpacked from bits, lists or slash-separated fields. For several flags the order of storing and
// checking is part of what is tested, so g is read after a refusal too.
class ShapeVoicing : public ParserTest {};

TEST_F(ShapeVoicing, ShapeInvariance) {
  for (char const* v : {"0", "1", "2", "8", "-3"}) EXPECT_NO_THROW(parse({"-shape", v})) << v;
  // These values have two bits set (3 = 1 + 2, 6 = 2 + 4, 12 = 4 + 8), while the accepted 1, 2 and
  // 8 have one.
  for (int v : {3, 6, 12}) {
    std::string const s = std::to_string(v);
    EXPECT_EQ(refusal({"-shape", s.c_str()}), expected("leccmd::\n", "leccmd:parametershape", v)) << v;
  }
  // The refusal shows the value's text where other flags show their name, hence "4" as the third
  // argument.
  EXPECT_EQ(refusal({"-sh_ovmod", "4"}), rangeD(0, 3, "4", 4));
  EXPECT_EQ(refusal({"-sh_ovmod", "-1"}), rangeD(0, 3, "-1", -1));
  EXPECT_NO_THROW(parse({"-sh_ampsumth", "1", "-sh_intth", "0.8", "-sh_rand", "r"}));
  EXPECT_EQ(g->mParams.mShAmpSumTh, 1.0f);
  EXPECT_FLOAT_EQ(g->mParams.mShIntTh, 0.8f);
  EXPECT_EQ(g->mParams.mShRand, "r");
  EXPECT_EQ(refusal({"-sh_ampsumth", "1.01"}), rangeF(0, 1, "1.01", 1.01f));
}

TEST_F(ShapeVoicing, RandomPhase) {
  parse({"-rnd_ff", "8", "-rnd_vufke", "0", "-rnd_sin", "0.5", "-rnd_voi", "0.25", "-rnd_force", "-rnd_calcpoly",
         "-force_orig_phases", "-rnd_stval", "0.1"});
  Parametres const& p = g->mParams;
  // The value is given in kHz and stored in Hz: 8 becomes 8000.
  EXPECT_EQ(p.mRndFf, 8000);
  EXPECT_FALSE(p.mRndVufKe);
  // A separate mark records that the flag was given, because the 0 alone could not be told from an
  // untouched setting.
  EXPECT_TRUE(p.mRndVufKeSet);
  EXPECT_EQ(p.mRndSin, 0.5f);
  EXPECT_EQ(p.mRndVoi, 0.25f);
  EXPECT_TRUE(p.mRndForce && p.mRndCalcPoly && p.mForceOrigPhases);
  EXPECT_FLOAT_EQ(p.mRndStVal, 0.1f);
  qln_test::ErrfileCapture out;
  parse({"-rnd_nfbp", "0.5"});
  // The older flag writes the same field on another scale, 0.5 giving 11025, and says so in the
  // error file.
  EXPECT_EQ(g->mParams.mRndFf, 11025);
  EXPECT_NE(out.take().find("interpretation of -rnd_nfbp flag has been changed"), std::string::npos);
  EXPECT_EQ(refusal({"-rnd_ff", "abc"}), missing("-rnd_ff"));
  EXPECT_EQ(refusal({"-rnd_sin"}), missing("-rnd_sin"));
}

TEST_F(ShapeVoicing, VoicingValues) {
  // Capital -Vuf belongs to the first input and small -vuf to the second, and a value may begin
  // with a minus. "@3@" and the like stay text. -vu_remix keeps its comma inside one text, while
  // -vu_f0lim is cut at the comma into two.
  parse({"-Vuf", "-4.0", "-vuf", "@3@", "-vu_errlev", "@4@", "-vu_remix", "@5@,@6@", "-vu_res", "1", "-vu_f0lim", "80,400"});
  EXPECT_EQ(g->mCanal[0].mVuf, "-4.0");
  EXPECT_EQ(g->mCanal[1].mVuf, "@3@");
  ParametresAnalyseur const& a = g->mAnalyse[0];
  EXPECT_EQ(a.mVuErrLev, "@4@");
  EXPECT_EQ(a.mVuRemix, "@5@,@6@");
  EXPECT_TRUE(a.mVuRes);
  EXPECT_EQ(a.mVuF0Lim1, "80");
  EXPECT_EQ(a.mVuF0Lim2, "400");
  // Both limits are needed; a single text without a comma counts as an absent value.
  EXPECT_EQ(refusal({"-vu_f0lim", "@1@"}), missing("-vu_f0lim"));
  EXPECT_EQ(refusal({"-vu_nument", "1"}), rangeF(2, 44000, "-vu_nument", 1));
  EXPECT_EQ(refusal({"-vu_fac", "-1"}), rangeF(0, 40000, "-vu_fac", -1));
  EXPECT_EQ(refusal({"-vu_rth", "1.5"}), rangeF(0, 1, "-vu_rth", 1.5));
}

TEST_F(ShapeVoicing, DemodulationBits) {
  // The values from 0 to 11 in which bit 4 is clear.
  for (int v : {0, 1, 2, 3, 8, 9, 10, 11}) {
    parse({"-vu_dem", std::to_string(v).c_str()});
    EXPECT_EQ(g->mAnalyse[0].mVuDem, v);
  }
  // 12 has bit 4 set too, but the range is checked first, so it gets the range message.
  EXPECT_EQ(refusal({"-vu_dem", "12"}), rangeD(0, 11, "-vu_dem", 12));
  EXPECT_EQ(refusal({"-vu_dem", "-1"}), rangeD(0, 11, "-vu_dem", -1));
  // Both lie inside the range and are refused for the bit: 4 is binary 100 and 5 is 101.
  for (int v : {4, 5}) {
    std::string const s = std::to_string(v);
    std::string text;
    CreateMessageString(text, "invalid parameter bit %d set in %s %d\n", 4, "-vu_dem", v);
    EXPECT_EQ(refusal({"-vu_dem", s.c_str()}), literal(text.c_str()));
    EXPECT_EQ(g->mAnalyse[0].mVuDem, 0) << "checked before it is stored";
  }
}

TEST_F(ShapeVoicing, FrequencyRange) {
  // A band this narrow is widened at the top: 1.01 * 5020 = 5070.2 replaces 5020.
  parse({"-vu_fr", "5000,5020"});
  EXPECT_FLOAT_EQ(g->mAnalyse[0].mVuFrHigh, static_cast<float>(1.01 * 5020));
  // With one number the upper edge is 12000, unless that would lie below the lower edge: for 20000
  // it becomes 1.01 * 20000 = 20200.
  parse({"-vu_fr", "3000"});
  EXPECT_EQ(g->mAnalyse[0].mVuFrLow, 3000);
  EXPECT_EQ(g->mAnalyse[0].mVuFrHigh, 12000);
  parse({"-vu_fr", "20000"});
  EXPECT_FLOAT_EQ(g->mAnalyse[0].mVuFrHigh, static_cast<float>(1.01 * 20000));
}

TEST_F(ShapeVoicing, ReplacedPartials) {
  // Captures g by reference and reads it at the time of the call, so it shows the result of the
  // latest parse.
  auto partials = [&] {
    std::vector<float> v;
    for (int i = 0; i < g->mAnalyse[0].mVuRepSet.size(); ++i) v.push_back(g->mAnalyse[0].mVuRepSet[i]);
    return v;
  };
  // Commas and blanks both separate entries, and a range includes its two ends: 5:7 adds 5, 6 and
  // 7.
  parse({"-vu_repset", "2,5:7 9"});
  EXPECT_EQ(partials(), (std::vector<float>{2, 5, 6, 7, 9}));
  EXPECT_TRUE(g->mAnalyse[0].mVuRep);
  // An end just one below the start is an empty range, not an error, and leaves the replacement
  // off. 3:1 below is refused.
  parse({"-vu_repset", "3:2"});
  EXPECT_TRUE(partials().empty());
  EXPECT_FALSE(g->mAnalyse[0].mVuRep);
  parse({"-vu_repset", "abc"});
  EXPECT_FALSE(g->mAnalyse[0].mVuRep);
  EXPECT_EQ(refusal({"-vu_repset", "0"}), literal("-vu_repset:: partial numbers need to be >=1"));
  EXPECT_EQ(refusal({"-vu_repset", "3:x"}), literal("-vu_repset::range specification error"));
  // A range that runs backwards, or one too long to hold, is refused instead of taking
  // memory without end.
  EXPECT_EQ(refusal({"-vu_repset", "3:1"}), literal("-vu_repset::range specification error"));
  EXPECT_EQ(refusal({"-vu_repset", "1:2000000000"}), literal("-vu_repset:: at most 10000 partials can be replaced"));
  // Exactly the maximum still passes.
  EXPECT_NO_THROW(parse({"-vu_repset", "1:10000"}));
}

TEST_F(ShapeVoicing, ReplacementLevelAndPeakStatistics) {
  // The level is in decibels and is stored as a factor: 0 dB gives 1, which leaves the replacement
  // off, and 6 dB gives 10^(6/20) = 1.995.
  parse({"-vu_rep", "0"});
  EXPECT_EQ(g->mAnalyse[0].mVuRepVal, 1.0f);
  EXPECT_FALSE(g->mAnalyse[0].mVuRep);
  parse({"-vu_rep", "6"});
  EXPECT_NEAR(g->mAnalyse[0].mVuRepVal, 1.995, 1e-3);
  EXPECT_TRUE(g->mAnalyse[0].mVuRep);
  // Three fields separated by slashes, where an empty one keeps 200, 5 or 2. The third is an
  // exponent and is stored as a power of two: 3 gives 8, 30 gives 1 << 30, and -3 ends as 1.
  struct Case {
    char const* value;
    int a;
    double b;
    int pow;
  } const cases[] = {{"100", 100, 5, 2}, {"100/2.5/-3", 100, 2.5, 1}, {"/10", 200, 10, 2}, {"//3", 200, 5, 8}, {"7//30", 7, 5, 1 << 30}};
  for (Case const& c : cases) {
    parse({"-vu_peakst", c.value});
    EXPECT_EQ(g->mAnalyse[0].mVuPeakSt, c.a) << c.value;
    EXPECT_EQ(g->mAnalyse[0].mVuPeakSt2, c.b) << c.value;
    EXPECT_EQ(g->mAnalyse[0].mVuPeakStPow, c.pow) << c.value;
  }
  // 30 is the largest exponent, since 1 << 31 no longer fits a signed 32-bit int.
  EXPECT_EQ(refusal({"-vu_peakst", "1/2/31"}), rangeD(0, 30, "-vu_peakst", 31));
}

TEST_F(ShapeVoicing, KeepSwitches) {
  parse({"-keepUV", "Td"});
  EXPECT_TRUE(g->mAnalyse[0].mKeepUV);
  EXPECT_TRUE(g->mAnalyse[0].mKeepUV2);
  EXPECT_EQ(refusal({"-keepUV", "-Z"}), missing("-keepUV"));
  EXPECT_EQ(refusal({"-keepUV", "TX"}), missing("-keepUV"));
  // The T was already stored when the X behind it caused the refusal.
  EXPECT_TRUE(g->mAnalyse[0].mKeepUV);
}

}  // namespace
