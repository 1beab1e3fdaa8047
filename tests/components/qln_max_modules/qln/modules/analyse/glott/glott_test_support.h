// Test support for the glottal-source estimators: the LF pulse in time, a three-formant
// all-pole vowel tract, and analysis frames of pulse trains with known closures.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "libfft/SWindow.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/modules/analyse/glott/LFGlottModel.h"

namespace qln_test {

// One period of the LF flow derivative (Ee 1) of an Rd, time in periods.
struct LfPulse {
  float am, te, ta, epsTa, alpha;
  explicit LfPulse(float rd) {
    QLN_NAMESPACE::LFGlottModel m;
    alpha = m.getGlottParsFromRd(rd, am, te, ta, epsTa);
  }
  double operator()(double t) const {
    double const wg = M_PI / (am * te);
    if (t <= te) return -std::exp(alpha * (t - te)) * std::sin(wg * t) / std::sin(wg * te);
    double const eps = epsTa / ta;
    return -(std::exp(-eps * (t - te)) - std::exp(-eps * (1.0 - te))) / epsTa;
  }
};

// Formants 700, 1220 and 2600 Hz (bandwidths 80, 90, 120 Hz) as conjugate pole pairs.
struct VowelTract {
  explicit VowelTract(double sr) {
    double const f[] = {700, 1220, 2600}, bw[] = {80, 90, 120};
    for (int i = 0; i < 3; ++i) poles[i] = std::polar(std::exp(-M_PI * bw[i] / sr), 2 * M_PI * f[i] / sr);
    // The direct-form denominator of the six poles.
    std::vector<std::complex<double>> a{1.0};
    for (auto p : poles)
      for (auto q : {p, std::conj(p)}) {
        a.push_back(0.0);
        for (size_t k = a.size() - 1; k > 0; --k) a[k] -= q * a[k - 1];
      }
    for (size_t k = 0; k < a.size(); ++k) coef[k] = a[k].real();
    rate = sr;
  }
  std::complex<double> response(double f) const {
    std::complex<double> const zi = std::polar(1.0, -2 * M_PI * f / rate);
    std::complex<double> h = 1.0;
    for (auto p : poles) h /= (1.0 - p * zi) * (1.0 - std::conj(p) * zi);
    return h;
  }
  // y = x / A(z), in place.
  void filter(std::vector<double>& x) const {
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
      double v = x[n];
      for (int k = 1; k <= 6 && k <= static_cast<int>(n); ++k) v -= coef[k] * y[n - k];
      y[n] = v;
    }
    x = y;
  }
  std::complex<double> poles[3];
  double coef[7];
  double rate;
};

// The pulse train at f0 whose pulses start at t0 + m / f0 (s), `samples` long.
inline std::vector<double> pulseTrain(LfPulse const& p, double f0, double t0, double sr, int samples) {
  std::vector<double> x(samples);
  for (int j = 0; j < samples; ++j) {
    double const tau = (j / sr - t0) * f0;
    x[j] = p(tau - std::floor(tau));
  }
  return x;
}

// The analysis frame of samples from `start` on: windowed, zero-padded to N, amplitudes and
// phases referred to the window centre, by a direct DFT.
struct AnalysisFrame {
  AnalysisFrame(std::vector<double> const& x, int start, int windowLength, int N) : amp(N / 2 + 1), pha(N / 2 + 1) {
    window.init("hanning", windowLength, 0.0f);
    double const c = window.centre();
    for (int k = 0; k <= N / 2; ++k) {
      std::complex<double> X = 0.0;
      std::complex<double> const step = std::polar(1.0, -2 * M_PI * k / N);
      std::complex<double> rot = 1.0;
      for (int j = 0; j < windowLength; ++j, rot *= step) X += window.window()[j] * x[start + j] * rot;
      amp[k] = static_cast<float>(std::abs(X));
      double const ph = std::arg(X) + 2 * M_PI * k * c / N;
      pha[k] = static_cast<float>(ph - 2 * M_PI * std::nearbyint(ph / (2 * M_PI)));
    }
  }
  int bins() const { return static_cast<int>(amp.size()); }
  VectorSlice<float> ampView() { return VectorSlice<float>(amp.data(), bins(), 1); }
  VectorSlice<float> phaView() { return VectorSlice<float>(pha.data(), bins(), 1); }

  std::vector<float> amp, pha;
  QLN_NAMESPACE::SWindow window;
};

}  // namespace qln_test
