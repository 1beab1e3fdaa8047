// Envelope operations on the log envelope of a synthetic vowel: static scaling of its
// contrast, the dynamic mean envelope with an all-ones lifter, and the radiation component
// added and removed again in both representations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "envelope_test_support.h"
#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvManipParams.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/envelope/scaleAmpEnvelope.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;
constexpr int kN = 1024;

double variance(LorvekVectorDC<float> const& v) {
  double m = 0, s = 0;
  for (float x : v) m += x;
  m /= v.size();
  for (float x : v) s += (x - m) * (x - m);
  return s / v.size();
}
}  // namespace

TEST(VowelEnvelope, StaticScalingHalvesTheDeviation) {
  for (int mode : {EnvScalingBase::MeanEnv_PercMean, EnvScalingBase::MeanEnv_Ener, EnvScalingBase::MeanEnv_MeanLog}) {
    SCOPED_TRACE(mode);
    EnvScalingBase base;
    std::mutex m;
    base.initMeanMode(m, mode);
    base.prepareWeights(m, kN / 2 + 1, static_cast<float>(kRate / kN));
    LorvekVectorDC<float> const env0 = qln_test::vowelEnvelope(kN, kRate);
    LorvekVectorDC<float> env = env0;
    scaleAmpEnvelope(&base, env, 0.5f, 1.0f, 1.0f, 1.0f, true, false, nullptr);
    EXPECT_NEAR(variance(env) / variance(env0), 0.25, 0.0025);  // within 1 %
    // The mean level stays where it was measured.
    float const level = envMeanLevel(env0, base.weightsFor(kN / 2 + 1)->pow, mode);
    EXPECT_NEAR(env[100], 0.5f * (env0[100] - level) + level, 1e-4);
  }
}

TEST(VowelEnvelope, AllOnesLifterKeepsTheEnvelope) {
  Globals g;
  EnvScalingBase& base = g.mEqualLoudness;
  base.initMeanMode(g.mEnvCompMutex, EnvScalingBase::MeanEnv_Dynamic);
  base.prepareWeights(g.mEnvCompMutex, kN / 2 + 1, static_cast<float>(kRate / kN));
  FBpf_DynScale d(&g);
  d.init_cep_smoothing(700.0, kRate, kN);
  d.mCepWindow.fill(1.0f);
  d.resize(1);
  d.mFreq[0] = 0.0f;
  d.mScaleAbove[0] = 3.0f;  // deviations vanish, so the scales do not matter
  d.mScaleBelow[0] = 0.2f;
  LorvekVectorDC<float> const env0 = qln_test::vowelEnvelope(kN, kRate);
  LorvekVectorDC<float> env = env0;
  scaleAmpEnvelope(&base, env, 1.0f, 1.0f, 1.0f, 1.0f, true, false, &d);
  float peak = 0;
  for (float v : env0) peak = std::max(peak, std::fabs(v));
  // Two float transforms of 1024 points: rounding of a few eps * log2(N) * peak.
  for (int k = 0; k < env.size(); ++k) {
    ASSERT_NEAR(d.mSmoothEnv[k], env0[k], 2e-5 * peak) << k;
    ASSERT_NEAR(env[k], env0[k], 2e-5 * peak) << k;
  }
}

TEST(VowelEnvelope, RadiationAddedAndRemovedRestoresTheValues) {
  qln_test::useCatalogue();
  Globals g;
  EnvelopeProcessor p(&g, g.mAnalyse[0], false, 0, 0);
  p.setSize(kN, kRate);
  LorvekVectorDC<float> const env0 = qln_test::vowelEnvelope(kN, kRate);
  for (bool log : {true, false}) {
    SCOPED_TRACE(log);
    EnvComponent<float, false> c;
    c.mIsLog = log;
    if (log) {
      c.assignComponent(env0, 11, true, 0.5f);
    } else {
      LorvekVectorDC<float> lin(env0.size());
      for (int k = 0; k < lin.size(); ++k) lin[k] = std::exp(env0[k]);
      c.assignComponent(lin, 11, false, 0.5f);
    }
    EnvComponent<float, false> const before = c;
    // Either representation of the radiation, converted where they differ.
    for (EnvComponent<float, false> const* r : {&p.mRadiationAmp, &p.mRadiationLogAmp}) {
      c.addComponent(*r);
      EXPECT_EQ(c.mCont, 15);
      c.remComponent(*r);
      EXPECT_EQ(c.mCont, 11);
      for (int k = 0; k < c.mData.size(); ++k) {
        float const v = before.mData[k];
        // A product and a quotient (or a sum and a difference) of floats: a few ulp of the
        // value, or of the radiation's log (up to ln 512) added and removed.
        ASSERT_NEAR(c.mData[k], v, 6e-7f * (std::fabs(v) + (log ? 6.3f : 0.0f))) << k;
      }
    }
  }
}
