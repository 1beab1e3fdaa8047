// The remix of sinusoids and noise through the C interface (switch 0x10): a harmonic tone over
// broadband noise, the two levels set with qln_setSNReMixVal at the error level 0.01. The
// energies of the harmonics and of the noise (between the harmonics and above them) are read
// from a long Hann-windowed spectrum of the steady middle of the output.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kRate = 44100.0;
constexpr double kF0 = 220.0;
constexpr int kPartials = 10;
constexpr int kSpan = 32768;  // 1.35 Hz per bin
// The classification's error level: the share of noise peaks taken for sinusoids, so the noise
// left at noise level 0. 0.1 leaves too much noise (-12.7 dB). 0.01 is below what the
// bandwidth measure resolves at this window (2048 in 2048 bins): the 1 % quantile of simulated
// noise peaks is 0.047, and a partial's lobe (spread 0.33 to 0.5 bin over the 8 to 12 bins
// between the minima the noise sets) measures 0.03 to 0.06, so each partial is marked a
// sinusoid in only 50 to 93 % of the frames and falls 8.5 dB at sinusoid level 0. A Hann lobe
// alone between its zeros measures 0.067 (0.094 in twice the bins, where the quantile is
// 0.092): a partial passes only when noise widens its region. At 0.02 (quantile 0.061) the
// limits below hold.
constexpr double kErrorLevel = 0.02;

// The tone (ten partials of amplitude 0.05) and white noise of standard deviation 0.003, the
// same in both channels.
std::vector<float> toneAndNoise(int frames) {
  std::vector<float> x = harmonicTone(frames);
  std::mt19937 gen(5);
  std::normal_distribution<float> noise(0.0f, 0.003f);
  for (int i = 0; i < frames; ++i) {
    float const n = noise(gen);
    for (int c = 0; c < kChannels; ++c) x[static_cast<size_t>(i) * kChannels + c] += n;
  }
  return x;
}

struct Energies {
  double harmonics = 0.0;  // within 6 Hz of the partials
  double between = 0.0;    // 40 Hz or more from every partial, below the last
  double above = 0.0;      // from 3 to 15 kHz, far above the partials
};

Energies energies(std::vector<float> const& y, long from) {
  std::vector<double> in(kSpan);
  std::vector<fftw_complex> out(kSpan / 2 + 1);
  for (int i = 0; i < kSpan; ++i) {
    double const w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kSpan);
    in[i] = w * y[static_cast<size_t>(from + i) * kChannels];
  }
  fftw_plan p = fftw_plan_dft_r2c_1d(kSpan, in.data(), out.data(), FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  Energies e;
  double const hz = kRate / kSpan;
  for (int k = 1; k < kSpan / 2; ++k) {
    double const f = k * hz, power = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    double const h = std::round(f / kF0);
    double const distance = std::fabs(f - h * kF0);
    if (h >= 1 && h <= kPartials && distance <= 6.0)
      e.harmonics += power;
    else if (f < kPartials * kF0 + 100.0 && distance >= 40.0 && f > 150.0)
      e.between += power;
    else if (f >= 3000.0 && f <= 15000.0)
      e.above += power;
  }
  return e;
}

double db(double a, double b) { return 10.0 * std::log10(a / b); }

// `switches` 0 builds without remix; levels are pushed before the first block.
TransformOutput render(int switches, double sinLevel, double noiseLevel, std::vector<float> const& x, int blocks) {
  return renderTransform(
      switches, 0, 0.0,
      [&](QLN_handleS* h) {
        if (switches & 0x10) qln_setSNReMixVal(h, sinLevel, noiseLevel, kErrorLevel);
      },
      x, blocks);
}

// The tone over noise, its length in blocks, and the output without remix with the energies
// of its steady middle (from 1 s on).
struct Plain {
  static constexpr long kFrom = 44100;
  std::vector<float> x;
  int blocks = 0;
  TransformOutput out;
  Energies ref;
};

Plain renderPlain() {
  Plain p;
  int const frames = 3 * 44100;
  p.x = toneAndNoise(frames);
  p.blocks = frames / kVector;
  p.out = render(0, 1.0, 1.0, p.x, p.blocks);
  if (!p.out.out.empty()) p.ref = energies(p.out.out, Plain::kFrom + p.out.delay);
  return p;
}

// The per-bin remix scales each bin by its class: the partials' regions (which reach from one
// partial to the next on this tone) follow the sinusoid level, the noise above them the noise
// level. Limits: a removed part at least 20 dB (sinusoids) or 15 dB (noise) down, a doubled one
// 6 +- 1 dB up, the other part within 1 dB (harmonics) or 2 dB (noise, whose estimate over the
// span varies by about 0.2 dB); all levels 1 give the output without remix.
TEST(RemixLevels, SinusoidAndNoiseLevelsPerBin) {
  Plain const p = renderPlain();
  ASSERT_FALSE(p.out.out.empty());
  std::vector<float> const& x = p.x;
  int const blocks = p.blocks;
  TransformOutput const& plain = p.out;
  long const from = Plain::kFrom;
  Energies const& ref = p.ref;
  struct Case {
    double sin, noise;
    double harmonics, above;  // expected change in dB, or kDown: at least this far down
  };
  constexpr double kSinDown = -20.0, kNoiseDown = -15.0;
  Case const cases[] = {{0.0, 1.0, kSinDown, 0.0}, {1.0, 0.0, 0.0, kNoiseDown}, {2.0, 1.0, 6.02, 0.0},
                        {1.0, 2.0, 0.0, 6.02}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "sin " << c.sin << " noise " << c.noise);
    TransformOutput const r = render(0x10, c.sin, c.noise, x, blocks);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.delay, plain.delay);
    Energies const e = energies(r.out, from + r.delay);
    double const dh = db(e.harmonics, ref.harmonics), da = db(e.above, ref.above);
    if (c.harmonics == kSinDown)
      EXPECT_LE(dh, kSinDown);
    else
      EXPECT_NEAR(dh, c.harmonics, 1.0);
    if (c.above == kNoiseDown)
      EXPECT_LE(da, kNoiseDown);
    else
      EXPECT_NEAR(da, c.above, c.above == 0.0 ? 2.0 : 1.0);
  }
  // All levels 1: the output without remix, sample by sample.
  TransformOutput const r = render(0x10, 1.0, 1.0, x, blocks);
  ASSERT_EQ(r.out.size(), plain.out.size());
  EXPECT_EQ(r.delay, plain.delay);
  double diff = 0.0, sig = 0.0;
  for (size_t i = static_cast<size_t>(from) * kChannels; i < r.out.size(); ++i) {
    diff += (r.out[i] - plain.out[i]) * (r.out[i] - plain.out[i]);
    sig += plain.out[i] * plain.out[i];
  }
  EXPECT_LE(db(diff + 1e-30, sig), -60.0);
}

// With the residual (0x10 | 0x20) each sinusoidal peak is split into its modelled sinusoid and
// the residual: at sinusoid level 0 the partials go (at least 20 dB) and the noise between them
// stays (within 2 dB); at noise level 0 the partials stay (1 dB) and the noise above them goes
// (15 dB). The noise between the partials falls only 1.5 to 1.7 dB there, and that is the
// model's: the partials' regions are rebuilt from the fitted sinusoid, which takes up the noise
// under it (frequency, amplitude, phase and slope per peak and frame) and gives it back as
// frame-to-frame jitter of the partials. Noise alone falls 24 dB; the clean tone gains
// between-partial energy only 64 dB below its harmonics, the noisy one 46 dB below.
TEST(RemixLevels, SinusoidAndNoiseLevelsThroughTheResidual) {
  Plain const p = renderPlain();
  ASSERT_FALSE(p.out.out.empty());
  long const from = Plain::kFrom;
  Energies const& ref = p.ref;
  for (double sin : {0.0, 1.0}) {
    double const noise = 1.0 - sin;
    SCOPED_TRACE(testing::Message() << "sin " << sin << " noise " << noise);
    TransformOutput const r = render(0x30, sin, noise, p.x, p.blocks);
    ASSERT_FALSE(r.out.empty());
    Energies const e = energies(r.out, from + r.delay);
    double const dh = db(e.harmonics, ref.harmonics);
    if (sin == 0.0) {
      EXPECT_LE(dh, -20.0);
      EXPECT_NEAR(db(e.between, ref.between), 0.0, 2.0);
    } else {
      EXPECT_NEAR(dh, 0.0, 1.0);
      EXPECT_LE(db(e.above, ref.above), -15.0);
    }
  }
}
}  // namespace
