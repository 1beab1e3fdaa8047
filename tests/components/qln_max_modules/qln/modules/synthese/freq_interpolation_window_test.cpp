// Frequency-interpolation kernels built from a given window and the spectral convolution
// with them: taps against the window's direct zero-phase spectrum, and windowing in time.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "qln/foundations/QLNError.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
using cd = std::complex<double>;

// The window's spectrum referred to its centre, at bin position k of an n-point transform.
cd zeroPhaseSpectrum(LorvekVector<float> const& w, int n, double k) {
  cd s = 0;
  double const c = (w.size() - 1) / 2.0;
  for (int t = 0; t < w.size(); ++t) s += double(w[t]) * std::polar(1.0, -2.0 * M_PI * k * (t - c) / n);
  return s;
}

LorvekVector<float> makeWindow(std::string const& kind, int L) {
  LorvekVector<float> w(L, 1.0f);
  if (kind == "hann")
    for (int i = 0; i < L; ++i) w[i] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 1) / (L + 1)));
  if (kind == "blackman")
    for (int i = 0; i < L; ++i) {
      double const x = 2.0 * M_PI * (i + 1) / (L + 1);
      w[i] = float(0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x));
    }
  return w;
}

double sum(LorvekVector<float> const& w) {
  double s = 0;
  for (float v : w) s += v;
  return s;
}

void expectSymmetric(LorvekVector<float> const& k) {
  for (int i = 0; i < k.size(); ++i) EXPECT_EQ(k[i], k[k.size() - 1 - i]) << i;
}

struct KernelCase {
  char const* window;
  int L, N;
};
}  // namespace

// Both builders sample the window's zero-phase spectrum: whole bins in the odd kernels,
// half bins in the even one, all scaled by 1/N. Float transforms of at most 4096 points
// keep every tap within 1e-5 of the centre tap.
TEST(WindowKernel, TapsAreTheZeroPhaseSpectrumOverN) {
  for (KernelCase const& kc : {KernelCase{"hann", 513, 1024}, KernelCase{"hann", 1024, 1024},
                               KernelCase{"blackman", 257, 1024}, KernelCase{"hann", 300, 256},
                               KernelCase{"blackman", 2047, 2048}}) {
    SCOPED_TRACE(std::string(kc.window) + " L " + std::to_string(kc.L) + " N " + std::to_string(kc.N));
    SynthFixture fx(0);
    LorvekVector<float> const w = makeWindow(kc.window, kc.L);
    LorvekVector<float> k1, k2, h2;
    fx.synth.create_freq_interpolator_kernel(kc.N, w, k1);
    fx.synth.create_freq_interpolator_kernel(kc.N, w, k2, h2);
    double const centre = sum(w) / kc.N;
    double const tol = 1e-5 * centre;

    ASSERT_EQ(k1.size() % 2, 1);
    ASSERT_GT(k1.size(), 1);
    expectSymmetric(k1);
    int const c1 = k1.size() / 2;
    if (kc.L <= kc.N) {
      EXPECT_NEAR(k1[c1], centre, tol);
      for (int j = 0; j <= c1; ++j)
        EXPECT_NEAR(k1[c1 + j], (zeroPhaseSpectrum(w, kc.N, j) / double(kc.N)).real(), tol) << "bin " << j;
    }

    ASSERT_EQ(k2.size() % 2, 1);
    expectSymmetric(k2);
    int const c2 = k2.size() / 2;
    EXPECT_NEAR(k2[c2], centre, tol);
    for (int j = 0; j <= c2; ++j)
      EXPECT_NEAR(k2[c2 + j], (zeroPhaseSpectrum(w, kc.N, j) / double(kc.N)).real(), tol) << "bin " << j;

    ASSERT_EQ(h2.size() % 2, 0);
    ASSERT_GT(h2.size(), 0);
    expectSymmetric(h2);
    int const d = h2.size() / 2;
    for (int j = 0; j < d; ++j)
      EXPECT_NEAR(h2[d + j], (zeroPhaseSpectrum(w, kc.N, j + 0.5) / double(kc.N)).real(), tol) << "half bin " << j;
  }
}

// A rectangle's side lobes fall off by 6 dB an octave and never reach -60 dB below bin
// N/2 - 1: the kernel takes its widest form, N/2 + 1 taps. A hann window of the same length
// reaches -60 dB within a few dozen bins.
TEST(WindowKernel, WidestWhenSideLobesStayAboveMinus60dB) {
  SynthFixture fx(0);
  for (int N : {256, 1024}) {
    SCOPED_TRACE(N);
    LorvekVector<float> k;
    fx.synth.create_freq_interpolator_kernel(N, makeWindow("rect", N / 2), k);
    EXPECT_EQ(k.size(), N / 2 + 1);
    fx.synth.create_freq_interpolator_kernel(N, makeWindow("hann", N / 2), k);
    EXPECT_LT(k.size(), N / 4);
    EXPECT_GT(k.size(), 3);
  }
}

namespace {
// The convolution written out: out(k) = sum_j b[j] S(k + c - j) for k <= m, S mirrored by
// conjugation below bin 0 and zero above m; 0 above m.
std::vector<cd> directConvolution(LorvekVector<float> const& b, std::vector<cd> const& X, int lastBin) {
  int const n = X.size(), K = b.size(), c = (K - 1) / 2;
  int const m = std::min(lastBin, n - 1);
  auto S = [&](int i) { return i < 0 ? std::conj(X[-i]) : i > m ? cd(0) : X[i]; };
  std::vector<cd> out(n, 0.0);
  for (int k = 0; k <= m; ++k)
    for (int j = 0; j < K; ++j) out[k] += double(b[j]) * S(k + c - j);
  return out;
}

LorvekVector<cplx<float>> toLorvek(std::vector<cd> const& X) {
  LorvekVector<cplx<float>> v(int(X.size()), cplx<float>());
  for (size_t i = 0; i < X.size(); ++i) v[int(i)] = cplx<float>(float(X[i].real()), float(X[i].imag()));
  return v;
}
}  // namespace

// The convolution against its direct sum, for the last bin at the top, inside, below the
// kernel's half-width and at 0, into a separate output (holding other values, of another
// length) and in place. Float sums of at most 41 taps of unit-size values: 1e-5 of the
// summed tap magnitudes.
TEST(FreqInterpol1, EqualsTheDirectSumSeparateAndInPlace) {
  SynthFixture fx(0);
  LorvekVector<float> b;
  fx.synth.create_freq_interpolator_kernel(512, makeWindow("hann", 129), b);
  ASSERT_GE(b.size(), 9);
  int const K = b.size(), c = K / 2;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<cd> X(120);
  for (cd& x : X) x = cd(u(rng), u(rng));
  X[0] = X[0].real();
  double bSum = 0;
  for (float v : b) bSum += std::fabs(v);
  for (int last : {119, 500, 60, c - 2, 0, -1}) {
    SCOPED_TRACE(last);
    std::vector<cd> const ref = directConvolution(b, X, last);
    LorvekVector<cplx<float>> const in = toLorvek(X);
    LorvekVector<cplx<float>> out(7, cplx<float>(3.0f, -2.0f));
    fx.synth.freqInterpol1(b, in, out, last);
    LorvekVector<cplx<float>> shared = toLorvek(X);
    fx.synth.freqInterpol1(b, shared, shared, last);
    ASSERT_EQ(out.size(), 120);
    ASSERT_EQ(shared.size(), 120);
    for (int k = 0; k < 120; ++k) {
      EXPECT_NEAR(out[k].re, ref[k].real(), 1e-5 * bSum) << k;
      EXPECT_NEAR(out[k].im, ref[k].imag(), 1e-5 * bSum) << k;
      EXPECT_EQ(shared[k].re, out[k].re) << k;
      EXPECT_EQ(shared[k].im, out[k].im) << k;
    }
  }
}

TEST(FreqInterpol1, OneTapKernelIsTheIdentityUpToTheLastBin) {
  SynthFixture fx(0);
  LorvekVector<float> const one(1, 1.0f);
  LorvekVector<cplx<float>> X(10, cplx<float>());
  for (int k = 0; k < 10; ++k) X[k] = cplx<float>(float(k + 1), float(-k));
  LorvekVector<cplx<float>> out;
  fx.synth.freqInterpol1(one, X, out, 6);
  ASSERT_EQ(out.size(), 10);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(out[k].re, k <= 6 ? X[k].re : 0.0f) << k;
    EXPECT_EQ(out[k].im, k <= 6 ? X[k].im : 0.0f) << k;
  }
  LorvekVector<cplx<float>> same = X;
  fx.synth.freqInterpol1(one, same, same, 20);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(same[k].re, X[k].re) << k;
}

TEST(FreqInterpol1, RefusesASpectrumShorterThanTheKernelPlusThree) {
  SynthFixture fx(0);
  LorvekVector<float> const b(5, 0.2f);
  LorvekVector<cplx<float>> X(7, cplx<float>(1.0f, 0.0f)), out;
  try {
    fx.synth.freqInterpol1(b, X, out, 6);
    FAIL() << "no error";
  } catch (InternalError const& e) {
    EXPECT_NE(std::string(e.what()).find("freqInterpol1"), std::string::npos) << e.what();
  }
  X.resize(8, cplx<float>(1.0f, 0.0f));
  EXPECT_NO_THROW(fx.synth.freqInterpol1(b, X, out, 7));
}

// Multiplying a frame by a zero-phase window in time convolves its spectrum with the
// window's, over N: below the top c bins (where the routine does not mirror) the two agree
// within the largest bin times the window spectrum's summed magnitude beyond the kernel,
// plus float rounding (1e-5 of the largest bin times the taps' magnitudes).
TEST(FreqInterpol1, ConvolvingWithTheKernelWindowsTheFrameInTime) {
  int const N = 512, L = 129;
  SynthFixture fx(0);
  LorvekVector<float> const w = makeWindow("hann", L);
  LorvekVector<float> b;
  fx.synth.create_freq_interpolator_kernel(N, w, b);
  int const c = b.size() / 2;
  double tail = 0, bSum = 0;
  for (int j = -N / 2 + 1; j <= N / 2; ++j)
    if (std::abs(j) > c) tail += std::abs(zeroPhaseSpectrum(w, N, j)) / N;
  for (float v : b) bSum += std::fabs(v);

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (char const* kind : {"sine", "noise"}) {
    SCOPED_TRACE(kind);
    std::vector<double> x(N);
    for (int t = 0; t < N; ++t) x[t] = kind[0] == 's' ? std::sin(2 * M_PI * 40.3 * t / N + 0.4) : u(rng);
    // The window centred on sample 0, wrapped around the frame.
    std::vector<double> xw(N, 0.0);
    for (int i = 0; i < L; ++i) {
      int const t = ((i - (L - 1) / 2) % N + N) % N;
      xw[t] = x[t] * w[i];
    }
    int const n = N / 2 + 1;
    std::vector<cd> X(n), XW(n);
    double peak = 0;
    for (int k = 0; k < n; ++k) {
      for (int t = 0; t < N; ++t) {
        cd const e = std::polar(1.0, -2.0 * M_PI * k * t / N);
        X[k] += x[t] * e;
        XW[k] += xw[t] * e;
      }
      peak = std::max(peak, std::abs(X[k]));
    }
    LorvekVector<cplx<float>> Y;
    fx.synth.freqInterpol1(b, toLorvek(X), Y, n - 1);
    double const bound = peak * (tail + 1e-5 * bSum);
    double worst = 0;
    for (int k = 0; k < n - c; ++k) worst = std::max(worst, std::abs(cd(Y[k].re, Y[k].im) - XW[k]));
    EXPECT_LE(worst, bound) << "tail " << tail;
    RecordProperty(std::string(kind) + "_worst_over_peak", std::to_string(worst / peak));
  }
}
