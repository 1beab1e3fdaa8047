// Phase locking through the C interface: a harmonic tone with vibrato stretched by 2 keeps each
// partial's energy in its main lobe, as the analysis's codes tie every partial's bins to its
// peak, and keeps each partial's level.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "HostLoop.h"
#include "sound_level.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);
constexpr double kRate = 44100.0, kF0 = 220.0;
constexpr int kPartials = 20, kL = 2048;

// 20 partials of 220 Hz at 0.02 each, with a 5 Hz vibrato of +-30 cents.
qlntest::Sound vibratoTone(long frames) {
  qlntest::Sound s;
  s.channels = kChannels;
  s.samplerate = kRate;
  s.samples.resize(static_cast<size_t>(frames) * kChannels);
  double phase = 0.0;
  for (long i = 0; i < frames; ++i) {
    double const f0 = kF0 * std::exp2(30.0 / 1200.0 * std::sin(2 * M_PI * 5.0 * i / kRate));
    double v = 0.0;
    for (int p = 1; p <= kPartials; ++p) v += 0.02 * std::sin(p * phase + p);
    phase += 2 * M_PI * f0 / kRate;
    s.samples[i * kChannels] = s.samples[i * kChannels + 1] = static_cast<float>(v);
  }
  return s;
}

struct Partials {
  std::vector<double> lobe, band;  // per partial: energy within 2 bins of its peak, in its band
  int frames = 0;
};

// Hann-windowed frames of 2048 every 512 frames over [from, from + frames): in each, the first
// partial's peak gives f0, each partial's band is p f0 +- f0 / 2, and its main lobe the 5 bins
// around the band's largest bin (a Hann window's main lobe spans +-2 bins).
Partials reanalyse(qlntest::Sound const& s, long from, long frames) {
  Partials r;
  r.lobe.assign(kPartials + 1, 0.0);
  r.band.assign(kPartials + 1, 0.0);
  std::vector<double> x(kL);
  std::vector<fftw_complex> X(kL / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(kL, x.data(), X.data(), FFTW_ESTIMATE);
  double const binHz = kRate / kL;
  std::vector<double> P(kL / 2 + 1);
  for (long at = from; at + kL <= from + frames; at += kL / 4) {
    for (int i = 0; i < kL; ++i) x[i] = s.at(at + i, 0) * (0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kL));
    fftw_execute(plan);
    for (int k = 0; k <= kL / 2; ++k) P[k] = X[k][0] * X[k][0] + X[k][1] * X[k][1];
    int first = static_cast<int>(0.8 * kF0 / binHz);
    for (int k = first; k <= static_cast<int>(1.2 * kF0 / binHz); ++k)
      if (P[k] > P[first]) first = k;
    // The peak between bins by a parabola through the log powers.
    double const a = std::log(P[first - 1]), b = std::log(P[first]), c = std::log(P[first + 1]);
    double const f0 = (first + 0.5 * (a - c) / (a - 2 * b + c)) * binHz;
    for (int p = 1; p <= kPartials; ++p) {
      int const lo = static_cast<int>(std::ceil((p - 0.5) * f0 / binHz)), hi = static_cast<int>((p + 0.5) * f0 / binHz);
      int top = lo;
      for (int k = lo; k <= hi; ++k) {
        r.band[p] += P[k];
        if (P[k] > P[top]) top = k;
      }
      for (int k = std::max(lo, top - 2); k <= std::min(hi, top + 2); ++k) r.lobe[p] += P[k];
    }
    ++r.frames;
  }
  fftw_destroy_plan(plan);
  return r;
}
}  // namespace

// Stretched by 2 (the vibrato then at 2.5 Hz), each partial keeps at least 95 % of its energy
// within its main lobe: a partial whose bins drifted apart would spread over its band, while
// the input, re-analysed the same way, keeps over 99 % (its vibrato sweeps twice as fast). Each
// partial's level (its band's energy per frame) within 1 dB of the input's. Middle halves of
// both, away from the onset and the end.
TEST(PhaseLocking, AStretchedVibratoToneKeepsEveryPartialInItsMainLobeAndItsLevel) {
  qlntest::Sound const in = vibratoTone(static_cast<long>(3 * kRate));
  double const stretch = 2.0;
  QLN_handleS* h = qln_init_cf_transform_sr(kChannels, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0, 0, 1);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  qln_set_stretch(h, stretch);
  HostResult r = hostRun(h, in.samples, static_cast<int>((stretch * in.frames() + 4096) / kVector));
  qln_deinit(h);
  ASSERT_EQ(r.error, "");
  qlntest::Sound out;
  out.channels = kChannels;
  out.samplerate = kRate;
  out.samples = std::move(r.out);
  long const outFrames = static_cast<long>(stretch * in.frames());
  Partials const a = reanalyse(in, in.frames() / 4, in.frames() / 2);
  Partials const b = reanalyse(out, outFrames / 4, outFrames / 2);
  for (int p = 1; p <= kPartials; ++p) {
    double const inside = b.lobe[p] / b.band[p], ideal = a.lobe[p] / a.band[p];
    double const level = 10 * std::log10((b.band[p] / b.frames) / (a.band[p] / a.frames));
    std::printf("partial %2d: %.2f %% in the main lobe (input %.2f %%), level %+.2f dB\n", p, 100 * inside,
                100 * ideal, level);
    EXPECT_GT(ideal, 0.99) << "partial " << p << " of the input";
    EXPECT_GE(inside, 0.95) << "partial " << p;
    EXPECT_NEAR(level, 0.0, 1.0) << "partial " << p;
  }
}
