// The envelope processor's construction from the analysis parameters, its sizing for one
// frame geometry, the settings report, and what it shares with the instance's other processors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "../../test_support/ErrfileCapture.h"
#include "envelope_test_support.h"
#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/envelope/scaleAmpEnvelope.h"

using namespace QLN_NAMESPACE;
using qln_test::errorText;

namespace {
// Builds processors from an analysis record, sizes them, and inspects what they report and what
// they leave in the Globals they share. The record belongs to the fixture's Globals, so settings
// made through one make call are still there for the next one in the same test; a later call has
// to reset what it does not want. Sizing comes after construction and is done once per processor.
// The processors are locals of the test bodies and are destroyed before the Globals they point to.
class Processor : public ::testing::Test {
 protected:
  void SetUp() override { qln_test::useCatalogue(); }
  // A processor of input 0 built from the analysis record after `set` changed it.
  std::unique_ptr<EnvelopeProcessor> make(std::function<void(ParametresAnalyseur&)> const& set = {},
                                          bool shapeInvariant = false) {
    ParametresAnalyseur& pa = g.mAnalyse[0];
    if (set) set(pa);
    return std::make_unique<EnvelopeProcessor>(&g, pa, shapeInvariant, 0, 0);
  }
  Globals g;
};

// The report line of a catalogue text formatted with `args`.
template <class... A>
std::string paramLine(char const* key, A... args) {
  return qln_test::paramLine(qln_test::formatted(key, args...));
}
}  // namespace

TEST_F(Processor, SizedFor1024At44100) {
  auto p = make([](ParametresAnalyseur& a) { a.mEnvPl = true; });
  p->setSize(1024, 44100.0);
  EXPECT_FLOAT_EQ(p->mBinFreq, 43.066406f);
  EXPECT_EQ(p->mSamplePeriod, 1.0 / 44100.0);
  // Bark limit 185 bins (8000 / 44100 * 1024 = 185.8): the 7700 Hz edge (bin 179) is the last.
  ASSERT_GT(p->mBarkBands.bandCount(), 0);
  EXPECT_EQ(p->mBarkBands.bands().back().last, 178);
  // 1024 / 2 + 1 bins. The amplitude grows with the bin number, as for a differentiator, with bin
  // 0 raised from 0 to 1 so that its logarithm is 0 and not minus infinity.
  ASSERT_EQ(p->mRadiationAmp.mData.size(), 513);
  EXPECT_EQ(p->mRadiationAmp.mCont, 4);
  EXPECT_EQ(p->mRadiationAmp.mData[0], 1.0f);
  EXPECT_EQ(p->mRadiationAmp.mData[1], 1.0f);
  EXPECT_EQ(p->mRadiationAmp.mData[512], 512.0f);
  EXPECT_TRUE(p->mRadiationLogAmp.mIsLog);
  EXPECT_EQ(p->mRadiationLogAmp.mCont, 4);
  EXPECT_FLOAT_EQ(p->mRadiationLogAmp.mData[2], 0.6931472f);
  EXPECT_FLOAT_EQ(p->mRadiationLogAmp.mData[3], 1.0986123f);
  // A quarter turn, pi / 2, the same for all bins.
  EXPECT_EQ(p->mRadiationPha, 1.5707964f);
  EXPECT_GE(p->mScratchA.capacity(), 1024);
  EXPECT_NE(g.mEqualLoudness.weightsFor(513), nullptr);
  // Once only: the radiation is there already.
  EXPECT_EQ(errorText([&] { p->setSize(1024, 44100.0); }),
            "EnvComponent<IS_PHASE==false>::addComponent:: cannot add component that exists already \n");

  auto q = make([](ParametresAnalyseur& a) { a.mEnvPl = true; });
  // 8000 / 16000 is exactly the 0.5 bound, so 512 of the 1024 bins are allowed. 7700 / 15.625 =
  // 492.8 rounds to edge 493, and the last band ends one bin before it.
  q->setSize(1024, 16000.0);  // the half-spectrum bound: the limit is 512 bins
  EXPECT_EQ(q->mBarkBands.bands().back().last, 492);  // 7700 Hz at 15.625 Hz a bin

  auto one = make();
  // The smallest frame: 1 / 2 + 1 = 1 bin in integer arithmetic, which holds just the raised value
  // of bin 0.
  one->setSize(1, 44100.0);
  ASSERT_EQ(one->mRadiationAmp.mData.size(), 1);
  EXPECT_EQ(one->mRadiationAmp.mData[0], 1.0f);
  EXPECT_EQ(one->mRadiationLogAmp.mData[0], 0.0f);
}

TEST_F(Processor, OptionChecks) {
  // Sinusoidal peak models with the true envelope: the source Rd becomes the constant 1.
  auto p = make([](ParametresAnalyseur& a) {
    a.mTrueEnv = true;
    a.mVuRep = true;
  });
  EXPECT_TRUE(p->mGlottRd.isInitialised());
  EXPECT_TRUE(p->mGlottRd.isConstant());
  EXPECT_EQ(p->mGlottRd.constant(), 1.0f);
  EXPECT_TRUE(p->mGlottalAnalysis);
  EXPECT_FALSE(p->mVufPrewarp);  // glottal analysis: no prewarp unless given
  EXPECT_FALSE(g.mParams.mRndVufKe);

  struct Case {
    char const* name;
    std::function<void(ParametresAnalyseur&)> set;
    char const* text;  // "" when accepted
  };
  // The table below stores plain char pointers, so this string has to outlive it.
  std::string const trueEnvNeeded = LookupMessage("analyse-fft:trueenvneeded");
  Case const cases[] = {
      {"-envgl without the true envelope", [](ParametresAnalyseur& a) { a.mEnvGlPar1 = "0.6"; }, trueEnvNeeded.c_str()},
      {"-vu_rep without the true envelope", [](ParametresAnalyseur& a) { a.mVuRep = true; }, trueEnvNeeded.c_str()},
      {"-envrd alone without the true envelope", [](ParametresAnalyseur& a) { a.mEnvRd = "-1"; }, ""},
      {"-envglmrk 1 without -envp",
       [](ParametresAnalyseur& a) {
         a.mTrueEnv = true;
         a.mEnvGlMrk = true;
       },
       "true envelope with phase needed for gci estimation"},
      {"-envglmrk 1 with the true envelope and -envp",
       [](ParametresAnalyseur& a) {
         // Completes the refused case above it: the same two options plus mEnvP are accepted.
         a.mTrueEnv = a.mEnvP = a.mEnvGlMrk = true;
       },
       ""},
      {"a negative Rd asks for its estimation",
       [](ParametresAnalyseur& a) {
         a.mTrueEnv = true;
         a.mEnvRd = "-1";
         // Options are separated by commas, and a number may follow its name directly, as here, or
         // after a space, as in "rmin 0.3" further down.
         a.mEnvRdPar = "vit,rmin0.5";
       },
       ""},
      {"a refused estimator option",
       [](ParametresAnalyseur& a) {
         a.mTrueEnv = true;
         a.mEnvRd = "-1";
         a.mEnvRdPar = "optmet7";
       },
       "optimization method <7> is invalid"},
      {"an unknown estimator option",
       [](ParametresAnalyseur& a) {
         // The known options before "foo" are well formed, so the refusal is due to the unknown
         // one; the message quotes it along with the whole string.
         a.mTrueEnv = true;
         a.mEnvRd = "1.2";
         a.mEnvRdPar = "rd_connlow 0, rmin 0.3, foo";
       },
       "unknown parameter <foo> in parameter string <rd_connlow 0, rmin 0.3, foo>"},
      {"dynamic scaling from slot 2", [](ParametresAnalyseur& a) {
         a.mEnvScal = 3;
         a.mEnvScalPar = "@2@";
       }, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own Globals. With the fixture's record, options set by one case would
    // decide the outcome of the next.
    Globals fresh;
    ParametresAnalyseur& pa = fresh.mAnalyse[0];
    c.set(pa);
    // Construction alone has to raise the error; nothing is sized or run.
    std::string const what = errorText([&] { EnvelopeProcessor e(&fresh, pa, false, 0, 0); });
    if (*c.text)
      EXPECT_NE(what.find(c.text), std::string::npos) << what;
    else
      EXPECT_EQ(what, "");
  }

  auto connlow = make([](ParametresAnalyseur& a) {
    // The first make of this test left mVuRep true in the shared record.
    a.mVuRep = false;
    a.mTrueEnv = true;
    a.mEnvRd = "1.2";
    a.mEnvRdPar = "rd_connlow 0";
  });
  // The one option has to reach both the estimator and the source model, so that the two treat low
  // Rd values alike.
  EXPECT_FALSE(connlow->mRdEstimator.mlRdConnectLow);
  EXPECT_FALSE(connlow->mLFModel.mlRdConnectLow);
  EXPECT_FALSE(connlow->mNeedSinPeakModels);
  EXPECT_FALSE(connlow->mRdEstimator.mlVerbose);
  // "-v" lets the estimator report its vocal-tract searches.
  g.flag.mVerbose = 1;
  auto verbose = make([](ParametresAnalyseur& a) {
    a.mVuRep = false;
    a.mTrueEnv = true;
    a.mEnvRd = "-1";
  });
  EXPECT_TRUE(verbose->mRdEstimator.mlVerbose);
}

TEST_F(Processor, SlotReferenceGrowsTheRealTimeVector) {
  // Two slots exist beforehand, so the reference to slot 5 adds four: 2 to 4 are NaN, and slot 5
  // itself starts at 1.0.
  g.mRtParams.resize(2, 0.0);
  auto p = make([](ParametresAnalyseur& a) { a.mEnvScalPar = "@5@"; });
  ASSERT_EQ(g.mRtParams.size(), 6);
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(std::isnan(g.mRtParams[i])) << i;
  EXPECT_EQ(g.mRtParams[5], 1.0);
  EXPECT_EQ(p->mEnvScaling.slot(), 5);
  // The processor counts as transforming although the slot starts at 1.0, since the value can
  // change while running.
  EXPECT_TRUE(p->transformsEnvelope());
}

TEST_F(Processor, ReportOfTheScalingAndOfTheSourceModel) {
  qln_test::ErrfileCapture out;
  auto none = make();
  none->print();
  EXPECT_EQ(out.take(), "");

  auto scaled = make([](ParametresAnalyseur& a) { a.mEnvScalPar = "2"; });
  scaled->print();
  // The factor is reported with the text it was given, "2", whereas the constant Rd below appears
  // as "1.000".
  EXPECT_EQ(out.take(), paramLine("analyse-fft:envscaling", "2") + paramLine("analyse-fft:env_level_scaling_percmean") +
                            paramLine("analyse-fft:env_level_scaling", "1."));

  // A second Globals, because the fixture's record still carries the scaling of "2", which would
  // add its lines to this report.
  Globals other;
  ParametresAnalyseur& pa = other.mAnalyse[0];
  pa.mTrueEnv = true;
  pa.mVuRep = true;
  EnvelopeProcessor vu(&other, pa, true, 0, 0);
  vu.print();
  LFGlottModel m;
  float am, te, ta, epsTa;
  // The expected figures come from the source model itself at Rd = 1: alpha is the return value,
  // the others are filled in by reference.
  float const alpha = m.getGlottParsFromRd(1.0f, am, te, ta, epsTa);
  EXPECT_EQ(out.take(), paramLine("analyse-fft:glottrd", "1.000") + paramLine("analyse-fft:glotte", double(epsTa)) +
                            paramLine("analyse-fft:glottan", double(alpha)));
  EXPECT_EQ(vu.mGlottRd.text(), "1.000");  // the report's text stays
}

TEST_F(Processor, TheFirstProcessorFixesTheModeAndEverySizeScales) {
  auto first = make([](ParametresAnalyseur& a) {
    a.mEnvScal = 1;
    a.mEnvScalPar = "0.5";
  });
  // Works on the same record, so the factor "0.5" is still set and only the mode request differs.
  auto second = make([](ParametresAnalyseur& a) { a.mEnvScal = 2; });
  // The mode sits in the shared Globals, and the second processor's request for 2 leaves it as it
  // was.
  EXPECT_EQ(g.mEqualLoudness.mMeanMode, EnvScalingBase::MeanEnv_Ener);
  first->setSize(1024, 44100.0);
  second->setSize(2048, 44100.0);
  // Both sizes go through the first processor's scaling base, although it was itself sized for
  // 1024 only; 2048 works because the second processor's setSize has prepared that size in the
  // shared state.
  for (int N : {1024, 2048}) {
    SCOPED_TRACE(N);
    LorvekVectorDC<float> env = qln_test::vowelEnvelope(N, 44100.0);
    EXPECT_EQ(errorText([&] { scaleAmpEnvelope(first->mEnvScalingBase, env, 0.5f, 1.0f, 1.0f, 1.0f, true, false, nullptr); }),
              "");
  }
}
