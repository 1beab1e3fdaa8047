// Envelope preservation through the C interface in LPC mode: a synthetic vowel (150 Hz
// harmonics under four formants, over a noise floor) transposed up 500 cents keeps its
// formants as well as an independent LPC model of it can, and moves them with the pitch when
// the envelope is not preserved; preservation at transposition 0 changes no sample.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0;
constexpr double kF0 = 150.0;
constexpr int kEnvSwitches = 0x2 | 0x80 | 0x800;  // transposition, envelope parameters, LPC

// The vowel's envelope: four resonances (700, 1220, 2600, 3300 Hz; bandwidths 80, 90, 120,
// 150 Hz) as an all-pole filter, |H| at f.
double vowelGain(double f) {
  struct Formant {
    double f, bw;
  } const formants[] = {{700, 130}, {1220, 150}, {2600, 200}, {3300, 250}};
  std::complex<double> const z = std::polar(1.0, 2 * M_PI * f / kRate);
  std::complex<double> h = 1.0;
  for (Formant const& fm : formants) {
    std::complex<double> const p = std::polar(std::exp(-M_PI * fm.bw / kRate), 2 * M_PI * fm.f / kRate);
    h /= (1.0 - p / z) * (1.0 - std::conj(p) / z);
  }
  return std::abs(h);
}

constexpr double kPeak = 0.02;               // the level of the strongest harmonic
constexpr double kNoise = kPeak * 1e-3;  // a noise floor 60 dB below it

// The harmonics of 150 Hz up to 8 kHz at the envelope's levels over a white noise floor,
// in both channels. Without the floor the sound would be a sum of pure sinusoids, which an
// order-30 predictor follows with poles on its strongest harmonics instead of the formants;
// a recorded vowel always has one.
std::vector<float> vowel(int frames) {
  double const scale = kPeak / vowelGain(700.0);
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  std::mt19937 rng(150);
  std::normal_distribution<double> noise(0.0, kNoise);
  for (int i = 0; i < frames; ++i) x[static_cast<size_t>(i) * kChannels] = x[static_cast<size_t>(i) * kChannels + 1] = static_cast<float>(noise(rng));
  for (int k = 1; k * kF0 < 8000.0; ++k) {
    double const a = scale * vowelGain(k * kF0);
    for (int i = 0; i < frames; ++i) {
      float const v = static_cast<float>(a * std::sin(2 * M_PI * kF0 * k * i / kRate + 0.3 * k * k));
      x[static_cast<size_t>(i) * kChannels] += v;
      x[static_cast<size_t>(i) * kChannels + 1] += v;
    }
  }
  return x;
}

// |DTFT| at f of the Hann-windowed stretch [from, from + n) of channel 0, maximised over
// +-2 Hz on a 0.1 Hz grid (the main lobe of 16384 samples is 10.8 Hz wide).
double level(std::vector<float> const& y, int from, int n, double f) {
  double best = 0;
  for (double g = f - 2.0; g <= f + 2.0; g += 0.1) {
    std::complex<double> s = 0.0, w = 1.0;
    std::complex<double> const step = std::polar(1.0, -2 * M_PI * g / kRate);
    for (int i = 0; i < n; ++i, w *= step)
      s += (0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / n)) * double(y[(from + i) * kChannels]) * w;
    best = std::max(best, std::abs(s));
  }
  return best;
}

// RMS of a list of dB differences, their mean removed (the level is not the point).
double rmsDb(std::vector<double> const& d) {
  double mean = 0, sq = 0;
  for (double v : d) mean += v / d.size();
  for (double v : d) sq += (v - mean) * (v - mean) / d.size();
  return std::sqrt(sq);
}

// The output's harmonic levels (f0 `f0`, 100 Hz .. 5 kHz) in dB.
std::vector<double> harmonicLevelsDb(std::vector<float> const& y, int from, int n, double f0) {
  std::vector<double> d;
  for (int k = 1; k * f0 <= 5000.0; ++k)
    if (k * f0 >= 100.0) d.push_back(20 * std::log10(level(y, from, n, k * f0)));
  return d;
}

// The same harmonics' levels of the input envelope.
std::vector<double> envelopeDb(double f0) {
  std::vector<double> d;
  for (int k = 1; k * f0 <= 5000.0; ++k)
    if (k * f0 >= 100.0) d.push_back(20 * std::log10(vowelGain(k * f0)));
  return d;
}

std::vector<double> minus(std::vector<double> a, std::vector<double> const& b) {
  for (size_t i = 0; i < a.size(); ++i) a[i] -= b[i];
  return a;
}

// What LPC preservation can do, computed independently in double. The resampling
// transposition reads the input K times faster, so the analysis sees the harmonics at h K
// with the levels of h; its order-p all-pole model L (autocorrelation of Hann-windowed
// 1024-sample frames, log envelopes averaged over eight frame positions) gives the ratio
// L(f K) - L(f) that moves each harmonic f = h K back under the envelope: the output level
// in dB of that harmonic.
std::vector<double> lpcPreservedDb(int p, double K) {
  int const L = 1024, span = L + 8 * 256;
  double const scale = kPeak / vowelGain(700.0);
  std::vector<double> x(span, 0.0);
  std::mt19937 rng(151);
  std::normal_distribution<double> noise(0.0, kNoise);
  for (double& v : x) v = noise(rng);
  for (int k = 1; k * kF0 < 8000.0; ++k)
    for (int i = 0; i < span; ++i) x[i] += scale * vowelGain(k * kF0) * std::sin(2 * M_PI * kF0 * K * k * i / kRate + 0.3 * k * k);
  auto logModel = [&](int start, double f) {
    std::vector<double> w(L), r(p + 1, 0.0), a(p + 1, 0.0), t(p + 1);
    for (int n = 0; n < L; ++n) w[n] = x[start + n] * (0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / L));
    for (int k = 0; k <= p; ++k)
      for (int n = 0; n + k < L; ++n) r[k] += w[n] * w[n + k];
    a[0] = 1;
    double e = r[0];
    for (int m = 1; m <= p; ++m) {  // Levinson-Durbin
      double acc = r[m];
      for (int j = 1; j < m; ++j) acc += a[j] * r[m - j];
      double const k = -acc / e;
      t = a;
      for (int j = 1; j < m; ++j) a[j] = t[j] + k * t[m - j];
      a[m] = k;
      e *= 1 - k * k;
    }
    std::complex<double> A = 0.0;
    for (int j = 0; j <= p; ++j) A += a[j] * std::polar(1.0, -2 * M_PI * f * j / kRate);
    return -std::log(std::abs(A));
  };
  std::vector<double> d;
  for (int k = 1; k * kF0 * K <= 5000.0; ++k) {
    double const f = k * kF0 * K;
    if (f < 100.0) continue;
    double ratio = 0;
    for (int i = 0; i < 8; ++i) ratio += (logModel(256 * i, f * K) - logModel(256 * i, f)) / 8;
    d.push_back(20 * std::log10(vowelGain(k * kF0)) + 20 / std::log(10.0) * ratio);
  }
  return d;
}

HostResult run(int switches, double cents, double keepEnv, std::vector<float> const& x, int order = 30,
               double f0max = 0) {
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
  if (!h) return {{}, qln_test::errorText()};
  qln_set_lpcorder(h, order);
  if (f0max > 0) qln_set_f0max(h, f0max);
  qln_set_transpose(h, cents);
  qln_set_transpose_keepenv(h, keepEnv);
  HostResult r = hostRun(h, x, static_cast<int>(x.size() / kChannels) / kVector);
  qln_deinit(h);
  return r;
}

TEST(TransformEnvelope, ATransposedVowelKeepsItsFormantsInLpcMode) {
  int const frames = 44100;
  std::vector<float> const x = vowel(frames);
  int const n = 16384, from = frames / 2 - n / 2;
  double const K = std::pow(2.0, 500.0 / 1200.0), up = kF0 * K;
  int const order = 30;
  HostResult const kept = run(kEnvSwitches, 0.0, 500.0, x, order);
  ASSERT_EQ(kept.error, "");
  HostResult const moved = run(kEnvSwitches, 500.0, 0.0, x, order);
  ASSERT_EQ(moved.error, "");
  std::vector<double> const keptDb = harmonicLevelsDb(kept.out, from, n, up);
  std::vector<double> const truth = envelopeDb(up);
  std::vector<double> const model = lpcPreservedDb(order, K);
  ASSERT_EQ(model.size(), truth.size());
  double const vsTruth = rmsDb(minus(keptDb, truth));
  double const modelVsTruth = rmsDb(minus(model, truth));
  double const movedVsTruth = rmsDb(minus(harmonicLevelsDb(moved.out, from, n, up), truth));
  // Preservation can only be as good as the LPC estimate: the double model misses the true
  // envelope by about 2 dB RMS here (formant peaks between harmonics, the noise floor near
  // 5 kHz). Each frame applies its own estimate, which scatters around the model's averaged
  // one by up to 1.5 dB RMS (float model spectrum of a 30-pole predictor). Without
  // preservation the formants move 500 cents and miss by far more.
  EXPECT_LT(vsTruth, modelVsTruth + 1.5) << "model vs truth " << modelVsTruth;
  EXPECT_GT(movedVsTruth, 5.0) << "kept " << vsTruth;
  EXPECT_GT(movedVsTruth, 3 * vsTruth);
}

TEST(TransformEnvelope, PreservationAtTransposition0ChangesNoSample) {
  int const frames = 16384;
  std::vector<float> const x = vowel(frames);
  HostResult const with = run(kEnvSwitches, 0.0, 0.0, x);
  HostResult const without = run(0x2, 0.0, 0.0, x);
  ASSERT_EQ(with.error, "");
  ASSERT_EQ(without.error, "");
  ASSERT_EQ(with.out.size(), without.out.size());
  for (size_t i = 0; i < with.out.size(); ++i) ASSERT_EQ(with.out[i], without.out[i]) << i;
}
}  // namespace

namespace {
// The true envelope passes over the harmonic peaks: with an order above that of the analysed
// harmonics (the largest f0 given as 100 Hz: order 220), preservation moves each harmonic of
// the vowel transposed up back under the input's envelope.
TEST(TransformEnvelope, ATransposedVowelKeepsItsFormantsInTrueEnvelopeMode) {
  int const frames = 44100;
  std::vector<float> const x = vowel(frames);
  int const n = 16384, from = frames / 2 - n / 2;
  int const trueEnvelope = 0x2 | 0x80;
  double const cents = 500.0, f0 = kF0 * std::pow(2.0, cents / 1200.0);
  HostResult const kept = run(trueEnvelope, 0.0, cents, x, 30, 100.0);
  ASSERT_EQ(kept.error, "");
  HostResult const moved = run(trueEnvelope, cents, 0.0, x, 30, 100.0);
  ASSERT_EQ(moved.error, "");
  std::vector<double> const truth = envelopeDb(f0);
  double const vsTruth = rmsDb(minus(harmonicLevelsDb(kept.out, from, n, f0), truth));
  double const movedVsTruth = rmsDb(minus(harmonicLevelsDb(moved.out, from, n, f0), truth));
  EXPECT_LT(vsTruth, 1.5);
  EXPECT_GT(movedVsTruth, 5.0) << "kept " << vsTruth;
}
}  // namespace
