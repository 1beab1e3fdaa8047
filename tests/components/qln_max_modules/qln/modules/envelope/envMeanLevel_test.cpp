// The envelope mean level in its three modes, for log and linear amplitudes, contiguous and
// strided envelopes: the trapezoid rule, the floors, and the four-lane against the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qln/modules/envelope/EnvScalingBase.h"
#include "qln/modules/envelope/envMeanLevel.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kPerc = EnvScalingBase::MeanEnv_PercMean;
constexpr int kEner = EnvScalingBase::MeanEnv_Ener;
constexpr int kMeanLog = EnvScalingBase::MeanEnv_MeanLog;

// The four instances on the same values: contiguous vectors and views, and a slice of stride 3.
struct Instances {
  LorvekVector<float> lv;
  LorvekVectorDC<float> dc;
  std::vector<float> strided;
  explicit Instances(std::vector<float> const& v) : lv(static_cast<int>(v.size())), dc(static_cast<int>(v.size())) {
    // The -777 filler sits between the real values, so a read with the wrong stride shifts the
    // level visibly. The extra element keeps the buffer non-empty even for an empty envelope.
    strided.assign(3 * v.size() + 1, -777.0f);
    for (size_t i = 0; i < v.size(); ++i) lv[i] = dc[i] = strided[3 * i] = v[i];
  }
  // The views are built on each call over buffers this struct owns. The weights come separately so
  // that they may be shorter than the envelope. The slice takes its length in elements, so its
  // last read is at index 3 * (n - 1).
  std::vector<float> levels(LorvekVector<float> const& w, int mode, bool logValues) {
    VectorRange<float> range(lv.data(), lv.size());
    VectorSlice<float> slice(strided.data(), lv.size(), 3);
    return {envMeanLevel(lv, w, mode, logValues), envMeanLevel(dc, w, mode, logValues),
            envMeanLevel(range, w, mode, logValues), envMeanLevel(slice, w, mode, logValues)};
  }
};

// Double-precision reference for the three modes. The weighted mode loops over the weights, so the
// envelope must be at least as long as they are.
double direct(std::vector<float> const& e, std::vector<float> const& w, int mode, bool logValues) {
  // Only linear amplitudes are floored before the logarithm; log values pass unchanged.
  auto level = [&](size_t i) { return logValues ? double(e[i]) : std::log(std::fmax(double(e[i]), 1.17549435e-36)); };
  auto power = [&](size_t i) { return logValues ? std::exp(2.0 * e[i]) : double(e[i]) * e[i]; };
  size_t const n = e.size();
  if (mode == kMeanLog) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += level(i);
    // Trapezoid rule with the end bins at half weight: levels 0, 1, 1, 0 sum to 2, giving (4 - 0 -
    // 0) / 6 = 2/3. A single bin would give 0 / 0, so callers need n >= 2 here.
    return (2 * s - level(0) - level(n - 1)) / (2.0 * n - 2);
  }
  double s = 0;
  // The weighted sum is not divided by the sum of the weights, whereas the energy mode divides by
  // the number of bins.
  if (mode == kPerc)
    for (size_t i = 0; i < w.size(); ++i) s += w[i] * power(i);
  else
    s = [&] { double t = 0; for (size_t i = 0; i < n; ++i) t += power(i); return t / n; }();
  // Half the log of a power is the log of an amplitude, which puts these modes on the same scale
  // as the mean log.
  return 0.5 * std::log(std::fmax(s, 1.17549435e-36));
}
}  // namespace

TEST(envMeanLevel, CasesOfEveryModeInEveryInstance) {
  // The power modes floor the power and then halve its log, so silence gives half the level that
  // the mean-log mode gives for linear zeros.
  float const floorLevel = 0.5f * std::log(1.17549435e-36f);
  LorvekVector<float> const w{0.5f, 0.25f};  // covers the first two bins only
  struct Case {
    char const* what;
    std::vector<float> env;
    int mode;
    bool logValues;
    float expected;
  };
  // The energy cases hold five powers of 1 and one of 4, mean 9 / 6. The weighted cases sum 0.5 +
  // 0.25 = 0.75 at power 1, or 3 at power 4, and the 50 in the third bin must not count. Modes
  // outside the three give 0.
  Case const cases[] = {
      {"mean log, end bins half", {0, 1, 1, 0}, kMeanLog, true, 2.0f / 3.0f},
      {"mean log of linear values", {1, std::exp(1.0f), std::exp(1.0f), 1}, kMeanLog, false, 2.0f / 3.0f},
      {"mean log of one bin", {-3}, kMeanLog, true, -3.0f},
      {"linear zeros floored", {0, 0, 0, 0, 0}, kMeanLog, false, std::log(1.17549435e-36f)},
      {"energy of linear zeros", {0, 0, 0, 0, 0}, kEner, false, floorLevel},
      {"energy of an empty envelope", {}, kEner, true, floorLevel},
      {"energy, log", {0, 0, 0, 0, 0, std::log(2.0f)}, kEner, true, 0.5f * std::log(9.0f / 6.0f)},
      {"energy, linear", {1, 1, 1, 1, 1, 2}, kEner, false, 0.5f * std::log(9.0f / 6.0f)},
      {"weighted power over the weights' bins", {0, 0, 50}, kPerc, true, 0.5f * std::log(0.75f)},
      {"weighted power, linear", {2, 2, 50}, kPerc, false, 0.5f * std::log(3.0f)},
      {"negative linear amplitudes square", {-2, -2}, kPerc, false, 0.5f * std::log(3.0f)},
      {"mode 3", {5, 5, 5}, EnvScalingBase::MeanEnv_Dynamic, true, 0.0f},
      {"mode -1", {5, 5, 5}, -1, true, 0.0f},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Instances in(c.env);
    // The tolerance is absolute for levels up to 1 in magnitude and relative above that.
    for (float level : in.levels(w, c.mode, c.logValues)) EXPECT_NEAR(level, c.expected, 2e-6f * std::fmax(1.0f, std::fabs(c.expected)));
  }
}

// Random envelopes of lengths around the four-lane groups: every instance within float
// accumulation error of a double-precision sum (n values of relative error 2^-24 each, a few
// roundings per term), and the default flag means logarithms.
TEST(envMeanLevel, InstancesAgreeWithADirectSum) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> logAmp(-12.0f, 3.0f), weight(0.0f, 1.0f);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 63, 64, 65, 513}) {
    std::vector<float> env(n), lin(n), wv(n);
    LorvekVector<float> w(n);
    // Both envelopes describe the same amplitudes, but the linear one is rounded to float, so each
    // gets its own reference.
    for (int i = 0; i < n; ++i) {
      env[i] = logAmp(gen);
      lin[i] = std::exp(env[i]);
      w[i] = wv[i] = weight(gen);
    }
    Instances logs(env), lins(lin);
    for (int mode : {kPerc, kEner, kMeanLog}) {
      // The reference formula divides by zero for one bin; the case table covers that length
      // instead.
      if (mode == kMeanLog && n < 2) continue;
      SCOPED_TRACE(testing::Message() << "n " << n << " mode " << mode);
      // Grows with the square root of the length: 2e-6 for one bin, about 2.4e-5 for 513.
      double const tol = 1e-6 * (1 + std::sqrt(double(n)));
      double const refLog = direct(env, wv, mode, true), refLin = direct(lin, wv, mode, false);
      for (float level : logs.levels(w, mode, true)) EXPECT_NEAR(level, refLog, tol * std::fmax(1.0, std::fabs(refLog)));
      for (float level : lins.levels(w, mode, false)) EXPECT_NEAR(level, refLin, tol * std::fmax(1.0, std::fabs(refLin)));
      EXPECT_EQ(envMeanLevel(logs.lv, w, mode), envMeanLevel(logs.lv, w, mode, true));
    }
  }
}

// Passing the table object must equal passing its power weights, bit for bit. The envelope falls
// from bin to bin, so the level depends on which weight meets which bin.
TEST(envMeanLevel, EqualLoudnessTablesGiveTheirPowerWeights) {
  EqualLoudness<float> el;
  el.setWeights(9, 100.0f, 50.0f, true);
  LorvekVectorDC<float> env(9);
  for (int i = 0; i < 9; ++i) env[i] = -0.25f * i;
  EXPECT_EQ(envMeanLevel(env, el, kPerc), envMeanLevel(env, el.powWeights(), kPerc));
}
