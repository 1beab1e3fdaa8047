// Envelope preservation through the C interface: a synthetic vowel (150 Hz harmonics under
// four formants, over a noise floor) transposed 500 cents up or down keeps its formants in the
// LPC and the true-envelope mode, and moves them with the pitch when the envelope is not
// preserved; preservation at transposition 0 changes no sample. The envelope moved apart from
// the pitch: transposed 300 cents up or warped by a breakpoint list, the pitch staying.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "peak_frequency.h"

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

constexpr double kPeak = 0.02;  // the level of the strongest harmonic
// A white noise floor 100 dB below it. Preservation reads the source at f / K for an output
// harmonic at f: down 500 cents, the band up to 5 kHz reads the harmonics up to 6.7 kHz, where
// the four resonances have fallen 109 dB below their peak. Over a floor above them the
// signal's envelope is that floor, and no preservation can give the formants' levels back
// (a floor at -60 dB cost 4 to 6 dB RMS there). This floor stays 13 dB below the weakest of
// those harmonics in a 1024-sample analysis window.
constexpr double kNoise = kPeak * 1e-5;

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

HostResult run(int switches, double cents, double keepEnv, std::vector<float> const& x, int order = 30,
               double f0max = 0, void (*setUp)(QLN_handleS*) = nullptr) {
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
  if (!h) return {{}, qln_test::errorText()};
  if (setUp) setUp(h);
  qln_set_lpcorder(h, order);
  if (f0max > 0) qln_set_f0max(h, f0max);
  qln_set_transpose(h, cents);
  qln_set_transpose_keepenv(h, keepEnv);
  HostResult r = hostRun(h, x, static_cast<int>(x.size() / kChannels) / kVector);
  qln_deinit(h);
  return r;
}

// Both estimators, both directions. The true envelope passes over the harmonic peaks: with an
// order above that of the analysed harmonics (the largest f0 given as 100 Hz: order 220)
// preservation moves each harmonic back under the input's envelope. The limit of 1.5 dB RMS
// leaves room for the formant peaks that fall between two harmonics of 150 Hz, where neither
// estimate can see the resonance's top (up to 2.4 dB low at a single harmonic). Without
// preservation the formants move 500 cents and miss by far more.
TEST(TransformEnvelope, ATransposedVowelKeepsItsFormants) {
  struct Case {
    char const* name;
    int switches;
    double f0max;  // 0: the LPC order
    double cents;
  } const cases[] = {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // one road each direction there
      {"lpc up", kEnvSwitches, 0.0, 500.0},
      {"true envelope down", 0x2 | 0x80, 100.0, -500.0},
#endif
      {"lpc down", kEnvSwitches, 0.0, -500.0},
      {"true envelope up", 0x2 | 0x80, 100.0, 500.0},
  };
  int const frames = 44100;
  std::vector<float> const x = vowel(frames);
  int const n = 16384, from = frames / 2 - n / 2;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    double const f0 = kF0 * std::pow(2.0, c.cents / 1200.0);
    HostResult const kept = run(c.switches, 0.0, c.cents, x, 30, c.f0max);
    ASSERT_EQ(kept.error, "");
    HostResult const moved = run(c.switches, c.cents, 0.0, x, 30, c.f0max);
    ASSERT_EQ(moved.error, "");
    std::vector<double> const truth = envelopeDb(f0);
    double const vsTruth = rmsDb(minus(harmonicLevelsDb(kept.out, from, n, f0), truth));
    double const movedVsTruth = rmsDb(minus(harmonicLevelsDb(moved.out, from, n, f0), truth));
    EXPECT_LT(vsTruth, 1.5);
    EXPECT_GT(movedVsTruth, 5.0) << "kept " << vsTruth;
  }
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
constexpr int kTrueEnvelope = 0x2 | 0x80;

// The output's harmonic levels against `target` at the input's harmonics, and its pitch at the
// fifth harmonic (the strongest under the first formant either way).
struct Shape {
  double rmsDb, cents;
};
Shape shapeOf(HostResult const& r, double (*target)(double)) {
  int const frames = static_cast<int>(r.out.size()) / kChannels, n = 16384, from = frames / 2 - n / 2;
  std::vector<double> want;
  for (int k = 1; k * kF0 <= 5000.0; ++k)
    if (k * kF0 >= 100.0) want.push_back(20 * std::log10(target(k * kF0)));
  qlntest::Sound const out{kChannels, kRate, r.out};
  double const hz = qlntest::peak_hz(out, 0, from, n, 4.5 * kF0, 5.5 * kF0);
  return {rmsDb(minus(harmonicLevelsDb(r.out, from, n, kF0), want)), qlntest::cents(hz, 5 * kF0)};
}

// The pitch within 2 cents (a twentieth of the 0.7 Hz it would take at 750 Hz to notice),
// the harmonics within 1.5 dB RMS of the transformed envelope, as for preservation.
TEST(TransformEnvelope, TheEnvelopeMovesWithoutThePitch) {
  std::vector<float> const x = vowel(44100);
  {
    SCOPED_TRACE("envelope 300 cents up");
    // The player's envelope transposition: the whole transposition 0, the pitch's part -300.
    HostResult const r = run(kTrueEnvelope, 300.0, -300.0, x, 30, 100.0);
    ASSERT_EQ(r.error, "");
    Shape const s = shapeOf(r, [](double f) { return vowelGain(f * std::pow(2.0, -300.0 / 1200.0)); });
    EXPECT_LT(s.rmsDb, 1.5);
    EXPECT_LT(std::fabs(s.cents), 2.0);
    Shape const unmoved = shapeOf(r, vowelGain);
    EXPECT_GT(unmoved.rmsDb, 5.0) << "moved " << s.rmsDb;
  }
  {
    SCOPED_TRACE("the first formant warped from 700 to 1050 Hz");
    auto const warp = [](QLN_handleS* h) {
      double const from[] = {0.0, 700.0, 3000.0, 22050.0}, to[] = {0.0, 1050.0, 3000.0, 22050.0};
      qln_set_env_rescale(h, 1.0, 1.0);
      ASSERT_EQ(qln_set_env_warp_array(h, 4, from, to), 0);
    };
    HostResult const r = run(kTrueEnvelope | 0x200, 0.0, 0.0, x, 30, 100.0, warp);
    ASSERT_EQ(r.error, "");
    // The warped envelope at f is the input's at the warp's inverse of f.
    Shape const s = shapeOf(r, [](double f) {
      return vowelGain(f < 1050.0 ? f * 700.0 / 1050.0 : f < 3000.0 ? 700.0 + (f - 1050.0) * 2300.0 / 1950.0 : f);
    });
    EXPECT_LT(s.rmsDb, 1.5);
    EXPECT_LT(std::fabs(s.cents), 2.0);
    // The warp leaves the band above 3 kHz alone: twice the tolerance tells it apart.
    EXPECT_GT(shapeOf(r, vowelGain).rmsDb, 3.0) << "warped " << s.rmsDb;
  }
}
}  // namespace
