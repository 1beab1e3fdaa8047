// Transposition by peak shifting (transposition mode "freq") through the C interface: a harmonic
// tone (f0 220 Hz, ten partials of equal level) at +700 and -500 cents has its pitch, its
// partial levels and its duration, and leaves little at the old partial frequencies.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kRate = 44100.0;
constexpr double kF0 = 220.0;
constexpr int kSpan = 32768;
constexpr int kPadded = 4 * kSpan;  // 0.34 Hz per bin

// Power spectrum of a Hann-windowed span of channel c, zero-padded four times.
std::vector<double> powerSpectrum(std::vector<float> const& y, int c, long from) {
  std::vector<double> in(kPadded, 0.0);
  std::vector<fftw_complex> out(kPadded / 2 + 1);
  for (int i = 0; i < kSpan; ++i)
    in[i] = (0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kSpan)) * y[static_cast<size_t>(from + i) * kChannels + c];
  fftw_plan p = fftw_plan_dft_r2c_1d(kPadded, in.data(), out.data(), FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  std::vector<double> P(kPadded / 2 + 1);
  for (size_t k = 0; k < P.size(); ++k) P[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
  return P;
}

constexpr double kBin = kRate / kPadded;

// Frequency of the strongest peak within 3% of f: a parabola through the log powers (with the
// four-times padding its bias is far below 0.01 Hz, against 0.25 Hz for 2 cents at 220 Hz).
double peakNear(std::vector<double> const& P, double f) {
  long lo = static_cast<long>(0.97 * f / kBin), hi = static_cast<long>(1.03 * f / kBin), best = lo;
  for (long k = lo; k <= hi; ++k)
    if (P[k] > P[best]) best = k;
  double const a = std::log(P[best - 1]), b = std::log(P[best]), c = std::log(P[best + 1]);
  return (best + 0.5 * (a - c) / (a - 2 * b + c)) * kBin;
}

// Energy within 6 Hz of f (the window's main lobe is 5.4 Hz wide).
double energyNear(std::vector<double> const& P, double f) {
  double e = 0.0;
  for (long k = static_cast<long>((f - 6.0) / kBin); k <= static_cast<long>((f + 6.0) / kBin); ++k) e += P[k];
  return e;
}

double meanSquare(std::vector<float> const& y, long from, long n) {
  double s = 0.0;
  for (long i = from; i < from + n; ++i) s += y[static_cast<size_t>(i) * kChannels] * y[static_cast<size_t>(i) * kChannels];
  return s / n;
}

TransformOutput render(std::vector<float> const& x, int blocks, double cents) {
  return renderTransform(0x2, 2, 1200.0, [&](QLN_handleS* h) { qln_set_transpose(h, cents); }, x, blocks);
}

TEST(TransposeByShifting, PitchLevelsAndDurationOfAHarmonicTone) {
  int const frames = 2 * 44100;
  std::vector<float> const x = harmonicTone(frames);
  int const blocks = (frames + 44100 / 2) / kVector;
  TransformOutput const plain = render(x, blocks, 0.0);
  ASSERT_FALSE(plain.out.empty());
  long const from = 22050;
  std::vector<double> const P0 = powerSpectrum(plain.out, 0, from + plain.delay);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double const centsList[] = {700.0};
#else
  double const centsList[] = {700.0, -500.0};
#endif
  for (double c : centsList) {
    SCOPED_TRACE(c);
    double const ratio = std::pow(2.0, c / 1200.0);
    TransformOutput const r = render(x, blocks, c);
    ASSERT_FALSE(r.out.empty());
    for (int ch = 0; ch < kChannels; ++ch) {
      SCOPED_TRACE(ch);
      std::vector<double> const P = powerSpectrum(r.out, ch, from + r.delay);
      for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        double const want = k * kF0 * ratio;
        EXPECT_NEAR(1200.0 * std::log2(peakNear(P, want) / want), 0.0, 2.0);
        EXPECT_NEAR(10.0 * std::log10(energyNear(P, want) / energyNear(P0, k * kF0)), 0.0, 1.0);
        // The old partial, unless a new one lies within 20 Hz of it.
        double const old = k * kF0;
        double const nearest = std::round(old / (kF0 * ratio)) * kF0 * ratio;
        if (std::fabs(nearest - old) > 20.0) {
          EXPECT_LE(10.0 * std::log10(energyNear(P, old) / energyNear(P0, old)), -30.0);
        }
      }
    }
    // Duration: the tone holds its level up to its end and is gone a window after it.
    double const level = meanSquare(r.out, from + r.delay, 4096);
    long const end = frames + r.delay;
    EXPECT_NEAR(10.0 * std::log10(meanSquare(r.out, end - 2048 - 4096, 4096) / level), 0.0, 1.0);
    EXPECT_LE(10.0 * std::log10(meanSquare(r.out, end + 2048, 4096) / level + 1e-30), -40.0);
  }
}
}  // namespace
