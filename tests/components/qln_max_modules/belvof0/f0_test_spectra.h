// Magnitude spectra of test signals for the f0 estimator, and the estimator configured as the
// f0 analysis configures it.
#pragma once

#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

#include "belvof0/F0.h"

namespace f0test {

// Harmonic tone: amplitude amps[k-1] on harmonic k of f0 (0 leaves it out), random-free phases.
inline std::vector<double> harmonicTone(double f0, std::vector<double> const& amps, double sr, int n) {
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  for (size_t k = 1; k <= amps.size(); ++k) {
    if (amps[k - 1] == 0 || k * f0 >= sr / 2) continue;
    double phase = 0.7 * static_cast<double>(k * k);
    for (int i = 0; i < n; ++i) x[size_t(i)] += amps[k - 1] * std::sin(2 * M_PI * k * f0 * i / sr + phase);
  }
  return x;
}

inline std::vector<double> invHarmonics(int count) {
  std::vector<double> a;
  for (int k = 1; k <= count; ++k) a.push_back(1.0 / k);
  return a;
}

inline std::vector<double> whiteNoise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d(0.0, 0.3);
  std::vector<double> x(static_cast<size_t>(n));
  for (double& v : x) v = d(gen);
  return x;
}

// |X_k| of the Hann-windowed signal, k = 0 .. n/2, as the estimator's spectrum records.
inline std::vector<BelvoF0::struct_fft> magnitudeSpectrum(std::vector<double> const& x) {
  int const n = static_cast<int>(x.size());
  std::vector<double> in(x);
  for (int i = 0; i < n; ++i) in[size_t(i)] *= 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
  std::vector<fftw_complex> spec(size_t(n / 2 + 1));
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), spec.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<BelvoF0::struct_fft> out(size_t(n / 2 + 1));
  for (size_t k = 0; k < out.size(); ++k) out[k] = {static_cast<float>(std::hypot(spec[k][0], spec[k][1])), 0.f};
  return out;
}

// The analysis's own set-up: 50 dB threshold, delta 0.4, sub-division 4, peaks up to fmax.
inline void configure(BelvoF0::F0& f0, double sr, int n, double f0min, double f0max, double fmax = 3500,
                      bool histo = true) {
  f0.resetParams();
  f0.setAmpThreshParam(50);
  f0.setUseHistoFlag(histo);
  f0.setHarmThreshParam(0.3);
  f0.setDelta_f0Param(0.4f);
  f0.setSubDivParam(4);
  f0.setFreqParams(fmax, f0min, f0max, -1);
  f0.setSRateParam(sr);
  f0.setFFTSizeParam(n, n / 2 + 1);
}

inline double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

}  // namespace f0test
