// Envelope preservation through the C interface: a synthetic vowel (150 Hz harmonics under
// four formants, over a noise floor) transposed 500 cents up or down keeps its formants in the
// LPC and the true-envelope mode, and moves them with the pitch when the envelope is not
// preserved; preservation at transposition 0 changes no sample. The envelope moved apart from
// the pitch: transposed 300 cents up or warped by a breakpoint list, the pitch staying.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "HostLoop.h"
#include "peak_frequency.h"
#include "synthetic_vowel.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = qlntest::kVowelRate;
constexpr int kEnvSwitches = 0x2 | 0x80 | 0x800;  // transposition, envelope parameters, LPC

using qlntest::kVowelF0;
using qlntest::vowel_gain;

std::vector<float> vowel(int frames) { return qlntest::vowel(frames, kChannels); }

std::vector<double> harmonicLevelsDb(std::vector<float> const& y, int from, int n, double f0) {
  return qlntest::harmonic_levels_db(y, kChannels, from, n, f0);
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
    double const f0 = kVowelF0 * std::pow(2.0, c.cents / 1200.0);
    HostResult const kept = run(c.switches, 0.0, c.cents, x, 30, c.f0max);
    ASSERT_EQ(kept.error, "");
    HostResult const moved = run(c.switches, c.cents, 0.0, x, 30, c.f0max);
    ASSERT_EQ(moved.error, "");
    std::vector<double> const truth = qlntest::envelope_levels_db(f0, vowel_gain);
    double const vsTruth = qlntest::rms_difference_db(harmonicLevelsDb(kept.out, from, n, f0), truth);
    double const movedVsTruth = qlntest::rms_difference_db(harmonicLevelsDb(moved.out, from, n, f0), truth);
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
  std::vector<double> const want = qlntest::envelope_levels_db(kVowelF0, target);
  qlntest::Sound const out{kChannels, kRate, r.out};
  double const hz = qlntest::peak_hz(out, 0, from, n, 4.5 * kVowelF0, 5.5 * kVowelF0);
  return {qlntest::rms_difference_db(harmonicLevelsDb(r.out, from, n, kVowelF0), want), qlntest::cents(hz, 5 * kVowelF0)};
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
    Shape const s = shapeOf(r, [](double f) { return vowel_gain(f * std::pow(2.0, -300.0 / 1200.0)); });
    EXPECT_LT(s.rmsDb, 1.5);
    EXPECT_LT(std::fabs(s.cents), 2.0);
    Shape const unmoved = shapeOf(r, vowel_gain);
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
      return vowel_gain(f < 1050.0 ? f * 700.0 / 1050.0 : f < 3000.0 ? 700.0 + (f - 1050.0) * 2300.0 / 1950.0 : f);
    });
    EXPECT_LT(s.rmsDb, 1.5);
    EXPECT_LT(std::fabs(s.cents), 2.0);
    // The warp leaves the band above 3 kHz alone: twice the tolerance tells it apart.
    EXPECT_GT(shapeOf(r, vowel_gain).rmsDb, 3.0) << "warped " << s.rmsDb;
  }
}
}  // namespace
