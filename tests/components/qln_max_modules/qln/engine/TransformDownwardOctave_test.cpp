// A downward octave set after the transformation set-up, whose resampler was designed from
// the host's maximal transposition alone: a 440 Hz sine comes out at 220 Hz within 0.1 cent,
// the output frames fit, and the images of the half-speed reading are removed.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../core/interface/InterfaceSupport.h"
#include "qln/core/qln_interface.h"

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

constexpr double kRate = 44100.0;
constexpr int kChannels = 2;
using Spectrum = std::vector<std::complex<double>>;

// The host feeds blocks of `vector` frames (zeros after the sound) and takes every whole
// vector the engine holds; returns the error text of a failed call, empty otherwise.
std::string run(QLN_handleS* h, std::vector<float> const& x, int vector, int blocks, std::vector<float>& y) {
  std::vector<float> in(static_cast<size_t>(vector) * kChannels), out(in.size());
  size_t at = 0;
  for (int b = 0; b < blocks; ++b) {
    for (float& v : in) v = at < x.size() ? x[at++] : 0.0f;
    if (qln_process_f(h, in.data(), vector) < 0) return qln_test::errorText();
    while (qln_getOBufSize(h) >= vector) {
      if (qln_getOutput_f(h, out.data(), vector) != vector) return "short output";
      y.insert(y.end(), out.begin(), out.end());
    }
  }
  return "";
}

// In-place radix-2 transform, n a power of two.
void fft(Spectrum& a) {
  int const n = static_cast<int>(a.size());
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (int len = 2; len <= n; len <<= 1) {
    std::complex<double> const w = std::polar(1.0, -2.0 * M_PI / len);
    for (int i = 0; i < n; i += len) {
      std::complex<double> u = 1.0;
      for (int k = 0; k < len / 2; ++k, u *= w) {
        std::complex<double> const t = a[i + k + len / 2] * u;
        a[i + k + len / 2] = a[i + k] - t;
        a[i + k] += t;
      }
    }
  }
}

// Hann window over n frames of channel c from frame `from`.
double hann(int i, int n) { return 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n); }

// |DTFT| at f Hz of the windowed stretch.
double magnitude(std::vector<float> const& y, int c, int from, int n, double f) {
  std::complex<double> s = 0.0, w = 1.0;
  std::complex<double> const step = std::polar(1.0, -2.0 * M_PI * f / kRate);
  for (int i = 0; i < n; ++i, w *= step) s += hann(i, n) * static_cast<double>(y[(from + i) * kChannels + c]) * w;
  return std::abs(s);
}

// The peak frequency near `guess`: a 0.5 Hz grid, a 0.01 Hz grid, then a parabola through
// the log magnitudes. Over 32768 frames (Hann main lobe 5.4 Hz wide) a lone sine's peak is
// found far closer than 0.001 Hz, a tenth of the 0.0127 Hz that 0.1 cent is at 220 Hz.
double peakFrequency(std::vector<float> const& y, int c, int from, int n, double guess) {
  double best = -1.0, bf = guess;
  auto search = [&](double mid, double span, double step) {
    best = -1.0;
    for (double f = mid - span; f <= mid + span + 1e-9; f += step) {
      double const m = magnitude(y, c, from, n, f);
      if (m > best) best = m, bf = f;
    }
  };
  search(guess, 5.0, 0.5);
  search(bf, 0.5, 0.01);
  double const df = 0.01, a = std::log(magnitude(y, c, from, n, bf - df)), b = std::log(best),
               g = std::log(magnitude(y, c, from, n, bf + df));
  return bf + 0.5 * df * (a - g) / (a - 2.0 * b + g);
}

TEST(TransformDownwardOctave, ASineSetAnOctaveDownAfterSetUpIsOnPitchAndFreeOfImages) {
  int const frames = 3 * 44100;
  std::vector<float> x(static_cast<size_t>(frames) * kChannels);
  for (int i = 0; i < frames; ++i)
    x[i * kChannels] = x[i * kChannels + 1] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
  // Host vectors of 64 and of the set-up's frame size limit (the window, 1024).
  for (int const vector : {64, 1024}) {
    SCOPED_TRACE(vector);
    // The host's set-up: maximal transposition 1200 cents (the resampler's only range hint),
    // transposition by resampling (switch 0x2).
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, vector, 0x2, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_transpose(h, -1200.0);
    std::vector<float> y;
    std::string const error = run(h, x, vector, frames / vector, y);
    qln_deinit(h);
    if (error.find("not available") != std::string::npos) GTEST_SKIP() << error;
    ASSERT_EQ(error, "") << "an output frame did not fit";
    ASSERT_GE(y.size(), static_cast<size_t>(frames - 4096) * kChannels);

    int const n = 32768, from = frames / 2 - n / 2;  // the steady middle
    for (int c = 0; c < kChannels; ++c) {
      double const f = peakFrequency(y, c, from, n, 220.0);
      EXPECT_NEAR(1200.0 * std::log2(f / 220.0), 0.0, 0.1) << "channel " << c << ": " << f << " Hz";

      // Read at half speed, the synthesised band 0 .. 22.05 kHz lands on 0 .. 11.025 kHz;
      // above lie only the images the kernel removes (the sine's at 21.83 kHz). The design
      // is 50 dB ("-resS" of the set-up); 5 dB is the margin of Kaiser's estimates. The
      // Hann window's leakage of the tone there is below -200 dB.
      Spectrum s(n);
      for (int i = 0; i < n; ++i) s[i] = hann(i, n) * static_cast<double>(y[(from + i) * kChannels + c]);
      fft(s);
      double tone = 0.0, above = 0.0;
      for (int k = 0; k <= n / 2; ++k) {
        double const fk = k * kRate / n, m = std::abs(s[k]);
        if (fk < 11025.0)
          tone = std::max(tone, m);
        else
          above = std::max(above, m);
      }
      EXPECT_LT(20.0 * std::log10(above / tone), -45.0) << "channel " << c;
    }
  }
}

}  // namespace
