// Envelope level scaling: the mean levels, the static formula and its identity shortcut, the
// refusals before anything is written, the shared base's one-time set-up per FFT size, and
// the dynamic mean envelope and the bound on each bin's change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "envelope_test_support.h"
#include "qln/core/Globals.h"
#include "qln/modules/envelope/EnvManipParams.h"
#include "qln/modules/envelope/scaleAmpEnvelope.h"

using namespace QLN_NAMESPACE;
using qln_test::errorText;

namespace {
struct Base {
  EnvScalingBase base;
  std::mutex mutex;
  explicit Base(int nBins, int mode = EnvScalingBase::MeanEnv_MeanLog) {
    base.initMeanMode(mutex, mode);
    base.prepareWeights(mutex, nBins, 100.0f);
  }
};

LorvekVectorDC<float> vec(std::initializer_list<float> v) { return LorvekVectorDC<float>(v); }
}  // namespace

TEST(scaleAmpEnvelope, StaticScalingAroundTheMeanLevel) {
  Base b(3);
  // Mean of the log over the mirrored spectrum: (2 * 3 - 0 - 2) / 4 = 1.
  LorvekVectorDC<float> env = vec({0, 1, 2});
  scaleAmpEnvelope(&b.base, env, 0.5f, 1.0f, 1.0f, 1.0f, true, false, nullptr);
  EXPECT_FLOAT_EQ(env[0], 0.5f);
  EXPECT_FLOAT_EQ(env[1], 1.0f);
  EXPECT_FLOAT_EQ(env[2], 1.5f);

  // Powers that all underflow: the energy floor's level, 0.5 ln(1.17549435e-36).
  EXPECT_NEAR(envMeanLevel(vec({-100, -100, -100}), b.base.weightsFor(3)->pow, EnvScalingBase::MeanEnv_Ener), -41.366, 1e-3);
  EXPECT_EQ(envMeanLevel(vec({5, 5, 5}), b.base.weightsFor(3)->pow, 4), 0.0f);
  b.base.mMeanMode = EnvScalingBase::MeanEnv_Ener;
  env = vec({-100, -100, -100});
  scaleAmpEnvelope(&b.base, env, 2.0f, 1.0f, 1.0f, 1.0f, true, false, nullptr);
  EXPECT_NEAR(env[0], -200.0f + 41.366f, 1e-3);
}

TEST(scaleAmpEnvelope, IdentityShortcutAndNormalisation) {
  Base b(2);
  LorvekVectorDC<float> env = vec({1, 2});
  // Without keepRefLevel, factors of exactly 1 change nothing, even with an unset reference.
  scaleAmpEnvelope(&b.base, env, 1.0f, 1.0f, -1.0f, 2.0f, false, true, nullptr);
  EXPECT_EQ(env[0], 1.0f);
  EXPECT_EQ(env[1], 2.0f);
  // With it, the normaliser moves every bin by -ln(normAmp).
  scaleAmpEnvelope(&b.base, env, 1.0f, 1.0f, 1.0f, 2.0f, true, true, nullptr);
  EXPECT_FLOAT_EQ(env[0], 1.0f - std::log(2.0f));
  EXPECT_FLOAT_EQ(env[1], 2.0f - std::log(2.0f));
  scaleAmpEnvelope(&b.base, env, 1.0f, 1.0f, 1.0f, 2.0f, true, false, nullptr);
  EXPECT_FLOAT_EQ(env[0], 1.0f - std::log(2.0f));
}

TEST(scaleAmpEnvelope, RefusalsLeaveTheEnvelopeUnchanged) {
  Base b(2);
  EnvScalingBase empty;
  struct Case {
    EnvScalingBase const* base;
    int size;
    float refPower, normAmp;
    char const* text;
  };
  Case const cases[] = {
      {nullptr, 2, 1.0f, 1.0f, "scaleAmpEnvelope::envelope scaling base is not properly initialized"},
      {&empty, 2, 1.0f, 1.0f, "scaleAmpEnvelope::envelope scaling base is not properly initialized"},
      {&b.base, 3, 1.0f, 1.0f, "scaleAmpEnvelope::size of envscaling base does not fit size of envelope"},
      {&b.base, 2, -1.0f, 1.0f, "scaleAmpEnvelope::reference power of the envelope scaling is not set"},
      {&b.base, 2, std::nanf(""), 1.0f, "scaleAmpEnvelope::reference power of the envelope scaling is not set"},
      {&b.base, 2, 1.0f, 0.0f, "scaleAmpEnvelope::amplitude normalisation of the envelope scaling is not positive"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    LorvekVectorDC<float> env(c.size, 3.0f);
    std::string const what = errorText([&] { scaleAmpEnvelope(c.base, env, 0.5f, 2.0f, c.refPower, c.normAmp, true, true, nullptr); });
    EXPECT_EQ(what, c.text);
    for (float v : env) EXPECT_EQ(v, 3.0f);
  }
}

TEST(EnvScalingBase, FirstModeWinsAndEachSizeGetsItsWeights) {
  EnvScalingBase base;
  std::mutex m;
  base.initMeanMode(m, EnvScalingBase::MeanEnv_Ener);
  base.initMeanMode(m, EnvScalingBase::MeanEnv_MeanLog);
  EXPECT_EQ(base.mMeanMode, EnvScalingBase::MeanEnv_Ener);
  float const binHz = static_cast<float>(44100.0 / 1024);
  auto const& a = base.prepareWeights(m, 513, binHz);
  auto const& b = base.prepareWeights(m, 1025, binHz / 2);
  EXPECT_EQ(&base.prepareWeights(m, 513, binHz), &a);  // made once
  EXPECT_EQ(base.weightSets(), 2);
  EXPECT_EQ(base.weightCount(), 513);  // the first size also in the base part
  EXPECT_EQ(a.amp.size(), 513);
  EXPECT_EQ(b.pow.size(), 1025);
  EXPECT_EQ(base.mInitFlags.load(), EnvScalingBase::kWeightsSet | EnvScalingBase::kModeSet);
  // Both sizes scale.
  LorvekVectorDC<float> small(513, 1.0f), large(1025, 1.0f);
  scaleAmpEnvelope(&base, small, 0.5f, 1.0f, 1.0f, 1.0f, true, false, nullptr);
  scaleAmpEnvelope(&base, large, 0.5f, 1.0f, 1.0f, 1.0f, true, false, nullptr);
  EXPECT_NEAR(small[0], 1.0f, 1e-5);  // a flat envelope is its own mean
  EXPECT_NEAR(large[1024], 1.0f, 1e-5);
}

TEST(scaleAmpEnvelope, DynamicMeanEnvelope) {
  Globals g;
  Base b(9, EnvScalingBase::MeanEnv_Dynamic);
  FBpf_DynScale d(&g);
  d.init_cep_smoothing(1.0, 16000.0, 16);  // then an all-ones window: no smoothing
  d.mCepWindow.fill(1.0f);
  d.resize(2);
  d.mFreq[0] = 0.0f;
  d.mFreq[1] = 4000.0f;
  LorvekVectorDC<float> const env0 = vec({0, 1, -2, 3, 0.5f, 1, 2, -1, 0});
  LorvekVectorDC<float> env = env0;
  scaleAmpEnvelope(&b.base, env, 7.0f, 2.0f, 4.0f, 1.0f, false, false, &d);
  float const T = 0.5f * std::log(4.0f);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(env[k], (env0[k] + T) * 2.0f - T, 1e-5) << k;

  // A smoothing window of a single 1: the mean of the log; deviations take the curves, above
  // the last breakpoint its factors.
  d.mCepWindow.fill(0.0f);
  d.mCepWindow[0] = 1.0f;
  d.mScaleAbove[0] = 2.0f;
  d.mScaleAbove[1] = 3.0f;
  d.mScaleBelow[0] = 0.5f;
  d.mScaleBelow[1] = 0.5f;
  env = env0;
  scaleAmpEnvelope(&b.base, env, 1.0f, 1.0f, 1.0f, 1.0f, true, false, &d);
  float const mean = envMeanLevel(env0, b.base.weightsFor(9)->pow, EnvScalingBase::MeanEnv_MeanLog);
  // Bins 1000 Hz apart (L = 16 at 16 kHz).
  EXPECT_NEAR(env[6], 3.0f * (2.0f - mean) + mean, 1e-5);    // 6000 Hz, above the last point
  EXPECT_NEAR(env[2], 0.5f * (-2.0f - mean) + mean, 1e-5);   // below the mean
  EXPECT_NEAR(env[1], 2.25f * (1.0f - mean) + mean, 1e-5);   // a quarter of the way up
  // An empty curve scales by 1.
  d.resize(0);
  env = env0;
  scaleAmpEnvelope(&b.base, env, 1.0f, 1.0f, 1.0f, 1.0f, true, false, &d);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(env[k], env0[k], 1e-5);

  // The model's checks, in order.
  FBpf_DynScale bare;
  EXPECT_NE(errorText([&] { scaleAmpEnvelope(&b.base, env, 1, 1, 1, 1, true, false, nullptr); }).find("not provided"),
            std::string::npos);
  EXPECT_NE(errorText([&] { scaleAmpEnvelope(&b.base, env, 1, 1, 1, 1, true, false, &bare); })
                .find("window function not initialized"),
            std::string::npos);
}

// A bound holds each bin within it of where factors of 1 put it, in both paths, and leaves the
// bins the factors move less alone: an envelope with a valley 100 below its peaks, as an
// all-pole model has between its poles, scaled at the ends of the player's factors.
TEST(scaleAmpEnvelope, ABoundHoldsEachBinNearItsUnscaledLevel) {
  float const B = 2.0f;
  LorvekVectorDC<float> const env0 = vec({0, -100, 0.5f, -100, 0});
  struct Case {
    float envScale, levelScale, normAmp;
    bool keepRefLevel, useNormAmp;
  };
  for (Case const c : {Case{1.5f, 0.5f, 1.0f, false, false}, Case{0.5f, 1.5f, 2.0f, false, true},
                       Case{0.5f, 0.5f, 2.0f, true, true}}) {
    Base b(5);
    LorvekVectorDC<float> free = env0, bounded = env0;
    scaleAmpEnvelope(&b.base, free, c.envScale, c.levelScale, 4.0f, c.normAmp, c.keepRefLevel, c.useNormAmp, nullptr);
    scaleAmpEnvelope(&b.base, bounded, c.envScale, c.levelScale, 4.0f, c.normAmp, c.keepRefLevel, c.useNormAmp,
                     nullptr, B);
    float const T = 0.5f * std::log(4.0f);
    float const shift = (c.useNormAmp ? -std::log(c.normAmp) : 0.0f) + (c.keepRefLevel ? T : 0.0f);
    int moved = 0;
    for (int k = 0; k < 5; ++k) {
      float const unscaled = env0[k] + shift;
      float const expected = std::clamp(free[k], unscaled - B, unscaled + B);
      EXPECT_NEAR(bounded[k], expected, 1e-4) << c.envScale << " " << c.levelScale << " bin " << k;
      moved += std::fabs(free[k] - unscaled) > B;
    }
    EXPECT_GT(moved, 0) << "the case reaches the bound";
  }

  // The dynamic path without smoothing lifts every bin to (env + T') 0.5 - T: the valley by 50.
  Globals g;
  Base b(9, EnvScalingBase::MeanEnv_Dynamic);
  FBpf_DynScale d(&g);
  d.init_cep_smoothing(1.0, 16000.0, 16);
  d.mCepWindow.fill(1.0f);
  LorvekVectorDC<float> env = vec({0, 0, -100, -100, -100, -100, -100, 0, 0});
  scaleAmpEnvelope(&b.base, env, 1.0f, 0.5f, 1.0f, 1.0f, false, false, &d, B);
  EXPECT_NEAR(env[4], -100.0f + B, 1e-3);
  EXPECT_NEAR(env[0], 0.0f, 1e-3);
}
