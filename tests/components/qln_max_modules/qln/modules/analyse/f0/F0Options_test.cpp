// The f0 option text: tokens, separators, the rows' order and value reading, and its errors.
#include "qln/modules/analyse/f0/F0Options.h"

#include <gtest/gtest.h>

#include <string>

#include "../../../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

namespace {

class Catalogue : public testing::Environment {
  void SetUp() override {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
  }
};
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new Catalogue);

F0Options parse(std::string const& text) {
  F0Options o;
  parseF0Options(text, o);
  return o;
}

std::string refusal(std::string const& text) {
  try {
    parse(text);
  } catch (ParameterError const& e) {
    return e.what();
  }
  return "accepted";
}

}  // namespace

TEST(F0Options, EmptyTextKeepsTheDefaults) {
  F0Options const o = parse("");
  EXPECT_TRUE(o.histogram);
  EXPECT_EQ(o.f0min, 50);
  EXPECT_EQ(o.f0max, 1000);
  EXPECT_EQ(o.fmax, 3500);
  EXPECT_EQ(o.count, 1);
  EXPECT_EQ(o.preLength, 1);
  EXPECT_EQ(o.postLength, 1);
  EXPECT_FALSE(o.rater);
  EXPECT_FALSE(o.ampThreshDB);
}

TEST(F0Options, TokensAndValues) {
  struct Case {
    char const* text;
    void (*check)(F0Options const&);
  };
  Case const cases[] = {
      {"fm=80,,fM=400", [](F0Options const& o) { EXPECT_EQ(o.f0min, 80); EXPECT_EQ(o.f0max, 400); }},
      {"fm80;fM400", [](F0Options const& o) { EXPECT_EQ(o.f0min, 80); EXPECT_EQ(o.f0max, 400); }},
      {"sm=4", [](F0Options const& o) { EXPECT_EQ(o.preLength, 5); EXPECT_FALSE(o.preWeighted); }},
      {"wsm=6", [](F0Options const& o) { EXPECT_EQ(o.preLength, 7); EXPECT_TRUE(o.preWeighted); }},
      {"Csm=4", [](F0Options const& o) { EXPECT_EQ(o.postLength, 5); EXPECT_TRUE(o.rater); }},
      {"sn=-3", [](F0Options const& o) { EXPECT_FALSE(o.ampThreshDB); }},
      {"sn=0", [](F0Options const& o) { EXPECT_EQ(*o.ampThreshDB, 1.1920929e-7f); }},
      {"sn=40", [](F0Options const& o) { EXPECT_EQ(*o.ampThreshDB, 40); }},
      {"E", [](F0Options const& o) { EXPECT_FALSE(o.histogram); EXPECT_EQ(o.envWeight, 0.14); }},
      {"E0.3", [](F0Options const& o) { EXPECT_FALSE(o.histogram); EXPECT_DOUBLE_EQ(o.envWeight, 0.3); }},
      {"M0.5", [](F0Options const& o) { EXPECT_FALSE(o.histogram); EXPECT_EQ(o.specMatchWeight, 0.5); }},
      {"m", [](F0Options const& o) { EXPECT_FALSE(o.histogram); EXPECT_EQ(o.specMatchWeight, 0.26); }},
      // "max" is tested before "m", "fM" before "F", "Fl" before "F".
      {"max=0.5", [](F0Options const& o) { EXPECT_TRUE(o.histogram); EXPECT_EQ(o.maxAbsFreqDif, 0.5); }},
      {"F3000/Fl=100", [](F0Options const& o) { EXPECT_EQ(o.fmax, 3000); EXPECT_EQ(o.fl, 100); }},
      {"dip ip=0.5 dif=2", [](F0Options const& o) {
         EXPECT_TRUE(o.dip);
         EXPECT_FALSE(o.histogram);
         EXPECT_EQ(o.iprimesWeight, 0.5);
         EXPECT_EQ(o.diffStatWeight, 2);
       }},
      {"vi,df=0.2", [](F0Options const& o) { EXPECT_TRUE(o.viterbi); EXPECT_DOUBLE_EQ(o.dfStd, 0.2); }},
      {"n=2,sub=8", [](F0Options const& o) { EXPECT_EQ(o.count, 2); EXPECT_EQ(*o.subdivision, 8); }},
      {"ps=0,pre=0.7", [](F0Options const& o) {
         EXPECT_TRUE(o.salienceGiven);
         EXPECT_FALSE(o.salience);
         EXPECT_TRUE(o.preProcessGiven);
         EXPECT_DOUBLE_EQ(o.preProcessExp, 0.7);
       }},
      {"C", [](F0Options const& o) { EXPECT_TRUE(o.rater); EXPECT_FALSE(o.raterSettings.demodulate); }},
      {"Cdem", [](F0Options const& o) { EXPECT_TRUE(o.rater); EXPECT_TRUE(o.raterSettings.demodulate); }},
      {"Cnp=6,Cwf=3,Cws=1.5", [](F0Options const& o) {
         EXPECT_TRUE(o.raterSettings.demodulate);
         EXPECT_EQ(o.raterSettings.partialCount, 6);
         EXPECT_EQ(o.raterSettings.windowFactor, 3);
         EXPECT_EQ(o.raterSettings.quantStep, 1.5f);
       }},
      {"Cfil=0.5", [](F0Options const& o) { EXPECT_TRUE(o.rater); EXPECT_EQ(*o.confidenceFilter, 0.5); }},
      {"wf=0.7,cgn=-2,erb=100,anti=3", [](F0Options const& o) {
         EXPECT_FALSE(o.histogram);
         EXPECT_DOUBLE_EQ(o.primesWeightExp, 0.7);
         EXPECT_EQ(o.centroidNorm, -2);
         EXPECT_EQ(o.erbFreq, 100);
         EXPECT_EQ(o.antiWeight, 3);
       }},
      {"nonsense,fm=70", [](F0Options const& o) { EXPECT_EQ(o.f0min, 70); }},  // warns, goes on
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(parse(c.text));
  }
}

TEST(F0Options, Refusals) {
  std::string const bad = refusal(",; /");
  EXPECT_NE(bad.find("analyseurf0::init"), std::string::npos) << bad;
  EXPECT_NE(bad.find("\",; /\""), std::string::npos) << bad;
  for (char const* twice : {"sm=3,wsm=3", "sm=3,sm=5"})
    EXPECT_NE(refusal(twice).find("cannot set presmoothing twice"), std::string::npos) << twice;
  // Lengths and sub-divisions whose pools or histogram no frame could hold.
  for (char const* big : {"sm=20000", "wsm=-2", "Csm=777777777777a"})
    EXPECT_NE(refusal(big).find("smoothing length"), std::string::npos) << big;
  for (char const* sub : {"sub=0", "sub=101"}) EXPECT_NE(refusal(sub).find("sub-division"), std::string::npos) << sub;
  EXPECT_EQ(parse("sm=10000").preLength, 10001);
  EXPECT_EQ(*parse("sub=100").subdivision, 100);
}
