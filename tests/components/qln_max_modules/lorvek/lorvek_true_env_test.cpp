// The true-envelope estimator: its set-up rules, lifters, warping and DCT against direct
// formulas, its input checks, and on signals: envelopes through the peaks of harmonic spectra,
// the exact evaluation on the reduced grid, a minimum phase, and the estimation from
// amplitudes against that from their logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "libfft/fft_transforms.h"
#include "lorvek/lorvek_true_env.h"
#include "lorvek_test_support.h"

using namespace lorvek::sig_proc;
using Estimator = TrueEnvData<float>;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;
constexpr double kThr = 2.0 * 0.11512925464970224;  // 2 dB in natural-log units

// The owner's configuration for the option word 0x201 (Hamming lifter, presmoothing).
void configureDefault(Estimator& te, int extraFlags = 0) {
  te.mOrderFactor = 1.2;
  te.mWindowMode = 3;
  te.mFlags = ((0x201 | extraFlags) & ~TENV_NUTTALL) | TENV_LOGINPUT;
  te.mMaxIter = 200;
}

// y_k = (x_0 + (-1)^k x_n)/2 + sum_{j=1}^{n-1} x_j cos(pi jk/n), in double.
std::vector<double> directDct(std::vector<double> const& x) {
  int const n = static_cast<int>(x.size()) - 1;
  std::vector<double> y(x.size());
  for (int k = 0; k <= n; ++k) {
    double s = 0.5 * (x[0] + (k % 2 ? -x[n] : x[n]));
    for (int j = 1; j < n; ++j) s += x[j] * std::cos(kPi * j * k / n);
    y[k] = s;
  }
  return y;
}

LorvekVectorDC<float> constant(int L, float a) { return LorvekVectorDC<float>(L, a); }

// A smooth formant envelope in natural-log amplitude at frequency f (Hz): three resonances
// over a gentle tilt.
double formantLog(double f) {
  double const F[] = {700, 1220, 2600};
  double const B[] = {130, 200, 300};
  double const G[] = {2.0, 1.4, 0.9};
  double v = -f / 6000.0;
  for (int i = 0; i < 3; ++i) v += G[i] * std::exp(-0.5 * std::pow((f - F[i]) / B[i], 2));
  return v;
}

struct Harmonic {
  int bin;        // the peak bin
  double level;   // its natural-log magnitude
};

// The natural-log magnitude spectrum (N/2+1 bins) of a Hann-windowed harmonic signal of
// fundamental f0 whose partials follow formantLog, and the peak bin of each harmonic.
LorvekVectorDC<float> harmonicSpectrum(double f0, int N, int W, std::vector<Harmonic>& peaks) {
  std::vector<double> x(N, 0.0);
  for (int h = 1; h * f0 < 0.5 * kRate - f0; ++h) {
    double const a = std::exp(formantLog(h * f0));
    double const ph = 0.7 * h * h;
    for (int n = 0; n < W; ++n) x[n] += a * std::cos(2 * kPi * h * f0 * n / kRate + ph);
  }
  for (int n = 0; n < W; ++n) x[n] *= 0.5 - 0.5 * std::cos(2 * kPi * (n + 0.5) / W);
  EXPECT_TRUE(QLN_NAMESPACE::libfft::realfft(x.data(), x.data(), N, 1, nullptr));
  int const L = N / 2 + 1;
  LorvekVectorDC<float> logAmp(L);
  for (int k = 0; k < L; ++k) {
    double m = k == 0 ? std::fabs(x[0]) : k == N / 2 ? std::fabs(x[1]) : std::hypot(x[2 * k], x[2 * k + 1]);
    logAmp[k] = static_cast<float>(std::log(std::max(m, 1.17549435e-36)));
  }
  peaks.clear();
  for (int h = 1; h * f0 < 0.5 * kRate - f0; ++h) {
    int const c = static_cast<int>(std::lround(h * f0 * N / kRate));
    int best = c;
    for (int k = std::max(c - 2, 1); k <= std::min(c + 2, L - 2); ++k)
      if (logAmp[k] > logAmp[best]) best = k;
    peaks.push_back({best, logAmp[best]});
  }
  return logAmp;
}

}  // namespace

TEST(TrueEnvSetUp, OrderSizesAndDctSize) {
  Estimator te;
  configureDefault(te);
  te.mFlags &= ~TENV_PRESMOOTH;
  te.mWindowLength = 2048;
  te.init(30, 4096);
  EXPECT_EQ(te.mReducedSize, 1024) << "the smallest power of two >= max(72, 1024)";
  EXPECT_EQ(te.mCepOrder, 36) << "round(1 + 29 * 1.2)";
  EXPECT_EQ(te.mDctSize, 256) << "min(1024, 256)";
  EXPECT_EQ(te.mShiftTwiddles.size(), 129);
  EXPECT_EQ(te.mLifter.size(), 37);

  Estimator plain;
  plain.init(30, 4096);
  EXPECT_EQ(plain.mReducedSize, 64) << "no window length: no constraint";
  EXPECT_EQ(plain.mCepOrder, 30);
  EXPECT_TRUE(plain.mLifter.empty());
}

TEST(TrueEnvSetUp, ASecondInitWithTheSameArgumentsChangesNothing) {
  for (int flags : {0, int(TENV_MELLOG)}) {
    SCOPED_TRACE(flags);
    Estimator te;
    configureDefault(te, flags);
    te.mWindowLength = 2048;
    te.init(30, 4096);
    // Marks in the tables that a rebuild would overwrite.
    te.mLifter[1] = 7.0f;
    te.mShiftTwiddles[1] = cplx<float>(3.0f, 3.0f);
    te.mFlagsSet = te.mFlags;
    te.init(30, 4096);
    EXPECT_EQ(te.mLifter[1], 7.0f);
    EXPECT_EQ(te.mShiftTwiddles[1].re, 3.0f);
    te.init(31, 4096);
    EXPECT_NE(te.mLifter[1], 7.0f) << "a new kept order rebuilds";
  }
}

TEST(TrueEnvSetUp, OrderBoundariesKeepTheOrderInsideTheGrid) {
  struct Case {
    int order, N, W, mode;
    int S, q;
  };
  for (Case c : {Case{0, 2, 0, 0, 2, 0}, Case{0, 4096, 0, 16, 2, 0}, Case{4095, 4096, 0, 0, 4096, 2047},
                 Case{2048, 4096, 0, 3, 4096, 2047}, Case{1, 4096, 0, 0, 2, 0}, Case{2, 4096, 0, 0, 4, 1}}) {
    SCOPED_TRACE(c.order);
    Estimator te;
    te.mWindowMode = c.mode;
    te.mOrderFactor = c.mode == 16 ? 1.8 : c.mode == 3 ? 1.2 : 1.0;
    te.init(c.order, c.N);
    EXPECT_EQ(te.mReducedSize, c.S);
    EXPECT_EQ(te.mCepOrder, c.q) << "clamped to [0, S/2 - 1]";
    EXPECT_LE(te.mDctSize, te.mReducedSize);
  }
}

TEST(TrueEnvSetUp, LiftersRunFromOneToTheirEndValue) {
  struct Case {
    int mode;
    double factor;
    float last;
  };
  for (Case c : {Case{3, 1.2, 0.08f}, Case{16, 1.8, 0.0f}}) {
    SCOPED_TRACE(c.mode);
    Estimator te;
    te.mWindowMode = c.mode;
    te.mOrderFactor = c.factor;
    te.init(30, 4096);
    ASSERT_EQ(te.mLifter.size(), te.mCepOrder + 1);
    EXPECT_EQ(te.mLifter[0], 1.0f);
    EXPECT_NEAR(te.mLifter.back(), c.last, 4 * FLT_EPSILON);
    for (int j = 1; j < te.mLifter.size(); ++j) EXPECT_LE(te.mLifter[j], te.mLifter[j - 1]) << j;
  }
}

TEST(TrueEnvWarp, AxesAreMonotoneMapTheEndsAndAreTheIdentityAboveTheNyquistCorner) {
  Estimator te;
  te.createFreqVectors(1025, true);
  EXPECT_FLOAT_EQ(te.mWarpAxis[0], 0.0f);
  EXPECT_EQ(te.mWarpAxis[1024], 1024.0f);
  for (int i = 1; i < 1025; ++i) ASSERT_GT(te.mWarpAxis[i], te.mWarpAxis[i - 1]) << i;
  double const fc = 0.022675736961451247 * 2048;
  EXPECT_NEAR(te.mWarpRatio, (1 + std::log(1024 / fc)) * fc / 1024, 1e-15);
  EXPECT_LT(te.mWarpRatio, 1.0);

  Estimator id;
  id.mWarpCutoff = 0.5;  // fc = M: the corner at the Nyquist frequency
  id.createFreqVectors(513, true);
  EXPECT_EQ(id.mWarpRatio, 1.0);
  for (int i = 0; i < 513; ++i) ASSERT_EQ(id.mWarpAxis[i], static_cast<float>(i));

  // Warping and unwarping a smooth curve returns it up to the interpolation error.
  LorvekVector<float> v(1025);
  for (int i = 0; i < 1025; ++i) v[i] = static_cast<float>(std::sin(i / 200.0));
  LorvekVector<float> w = v;
  w.deep_assign(v);
  te.lin2lmel(w, true);
  te.lmel2lin(w, true);
  for (int i = 0; i < 1025; ++i) ASSERT_NEAR(w[i], v[i], 1e-3) << i;
  EXPECT_EQ(w[1024], v[1024]);
}

TEST(TrueEnvDct, MatchesTheDirectDctIAndIsItsOwnInverseInModeMinusOne) {
  for (int n : {1, 2, 4, 256, 2048}) {
    SCOPED_TRACE(n);
    Estimator te;
    te.init(30, 4096);  // a table of 2049 twiddles, read with stride 2048/n
    std::vector<double> x(n + 1);
    for (int j = 0; j <= n; ++j) x[j] = std::sin(0.37 * j * j + 1.0) + 0.2 * j / n;
    LorvekVector<float> y(n + 1);
    for (int j = 0; j <= n; ++j) y[j] = static_cast<float>(x[j]);
    te.dct(y, 1, nullptr);
    std::vector<double> const d = directDct(x);
    // Float arithmetic over n terms of magnitude <= 1.2 with twiddles from a float
    // recurrence of up to 2048 steps (each step adds about one rounding): a few times
    // 2048 * FLT_EPSILON relative to the sum of |x|.
    double scale = 0;
    for (double v : x) scale += std::fabs(v);
    for (int k = 0; k <= n; ++k) ASSERT_NEAR(y[k], d[k], 4 * 2048 * FLT_EPSILON * scale / std::sqrt(n + 1.0)) << k;
    te.dct(y, -1, nullptr);
    for (int j = 0; j <= n; ++j) ASSERT_NEAR(y[j], x[j], 4 * 2048 * FLT_EPSILON) << j;
  }
}

// The iteration's inverse transform reads only the kept cepstrum: whatever lies above it (NaN
// here) must not reach the output, which is the transform of the input padded with +0.
TEST(TrueEnvDct, ATruncatedInputGivesTheZeroPaddedTransformsBitsInAndOutOfPlace) {
  for (int n : {2, 16, 256, 1024})
    for (int count : {1, n / 4 + 1, n / 2, n / 2 + 1, n / 2 + 3, n, n + 1})
      for (int mode : {1, -1}) {
        SCOPED_TRACE(testing::Message() << "n " << n << ", count " << count << ", mode " << mode);
        Estimator te;
        te.init(30, 2048);
        std::vector<float> padded(n + 1, 0.f), in(n + 1, std::nanf("")), out(n + 1, std::nanf(""));
        // A count beyond the n + 1 values reads them all.
        for (int j = 0; j < std::min(count, n + 1); ++j) padded[j] = in[j] = static_cast<float>(std::sin(0.37 * j * j + 1.0));
        std::vector<float> inPlace = in;
        te.dctInto(padded.data(), padded.data(), n, mode, nullptr);
        te.dctInto(in.data(), out.data(), n, mode, nullptr, count);
        te.dctInto(inPlace.data(), inPlace.data(), n, mode, nullptr, count);
        for (int k = 0; k <= n; ++k) {
          ASSERT_EQ(std::memcmp(&out[k], &padded[k], sizeof(float)), 0) << k << ": " << out[k] << " vs " << padded[k];
          ASSERT_EQ(std::memcmp(&inPlace[k], &padded[k], sizeof(float)), 0) << k;
        }
      }
}

// Asked for the first values only, the transform gives those values' bits, whether the last
// one wanted is odd or even, below the recurrence's groups of eight or beyond them.
TEST(TrueEnvDct, TheWantedValuesAreTheWholeTransformsBits) {
  for (int n : {2, 16, 256})
    for (int wanted : {1, 2, 3, 4, 17, 18, 27, 40, 129, 257})
      for (int mode : {1, -1}) {
        if (wanted > n + 1) continue;
        SCOPED_TRACE(testing::Message() << "n " << n << ", wanted " << wanted << ", mode " << mode);
        Estimator te;
        te.init(30, 2048);
        std::vector<float> in(n + 1), whole(n + 1), part(n + 1);
        for (int j = 0; j <= n; ++j) in[j] = static_cast<float>(std::sin(0.37 * j * j + 1.0));
        te.dctInto(in.data(), whole.data(), n, mode, nullptr);
        te.dctInto(in.data(), part.data(), n, mode, nullptr, 0, wanted);
        EXPECT_EQ(std::memcmp(part.data(), whole.data(), wanted * sizeof(float)), 0);
      }
}

// Each window's largest value is the value std::max_element finds, signed zeros and NaNs in
// any place of a window included, on whole groups of four windows and the windows left over.
TEST(TrueEnvGrids, WindowMaximaAreTheValuesMaxElementFinds) {
  float const inf = INFINITY, nan = std::nanf("");
  std::vector<float> const values = {0.5f, -0.0f, 0.0f, nan, -inf, 0.5f, 3.0f, inf, -1e-45f, nan, 2.0f, -0.0f, 1e-38f};
  for (int D : {2, 4, 8}) {
    for (int count : {1, 3, 4, 9, 13}) {
      SCOPED_TRACE(testing::Message() << "D " << D << ", count " << count);
      std::vector<float> x(count * D + 1);
      for (size_t i = 0; i < x.size(); ++i) x[i] = values[(i * 7 + D) % values.size()];
      std::vector<float> out(count + 1, 42.0f);
      windowMaxima(x.data() + 1, D, count, out.data());  // an unaligned start
      for (int k = 0; k < count; ++k) {
        float const* w = x.data() + 1 + k * D;
        float const expected = *std::max_element(w, w + D);
        EXPECT_EQ(std::memcmp(&out[k], &expected, sizeof(float)), 0) << k;
      }
      EXPECT_EQ(out[count], 42.0f) << "nothing written past the last window";
    }
  }
}

// The shifted evaluations come back in the grid's order with their bits: row j's value m at
// point j + Rm, for every point up to the last, on whole groups and the points left over, from
// an unaligned start.
TEST(TrueEnvGrids, ShiftedRowsInterleaveIntoTheGridsOrder) {
  struct Case {
    int M, R, n;
  } const cases[] = {{4, 1, 3}, {8, 2, 9}, {16, 2, 17}, {256, 2, 257}, {32, 2, 57}, {8, 4, 17}, {4, 8, 17}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "M " << c.M << ", R " << c.R << ", n " << c.n);
    std::vector<float> f(c.R * c.M + 1);
    for (size_t i = 0; i < f.size(); ++i) f[i] = i % 7 == 3 ? std::nanf("") : static_cast<float>(i) + 0.25f;
    std::vector<float> e(c.n + 2, 42.0f), expected(c.n + 2, 42.0f);
    for (int j = 0; j < c.R; ++j)
      for (int m = 0; j + c.R * m < c.n; ++m) expected[1 + j + c.R * m] = f[1 + j * c.M + m];
    interleaveGrids(f.data() + 1, c.M, c.R, c.n, e.data() + 1);
    EXPECT_EQ(std::memcmp(e.data(), expected.data(), e.size() * sizeof(float)), 0);
  }
}

// The way from the reduced grid to every bin gives the general table walk's bits on the same
// axes, end points included, for values that round, signed zeros, infinities and NaNs beside
// each other, read contiguous and interleaved.
TEST(TrueEnvGrids, UpsamplingGivesTheTableWalksBitsOnEveryBin) {
  float const inf = INFINITY, nan = std::nanf("");
  std::vector<float> const values = {0.1f, -0.0f, 0.0f, 1e-38f, -3.7f, inf, 2.5f, -inf, 1.0f / 3, nan, 7.0f,
                                     -0.0f, 1e30f, -1e-45f, nan, inf, 0.7f};
  struct Case {
    int n, D, stride;
  } const cases[] = {{1, 2, 1}, {2, 2, 1}, {17, 2, 1}, {28, 2, 1}, {17, 2, 2}, {9, 4, 1}, {16, 4, 2}, {5, 8, 1}, {3, 16, 2}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", D " << c.D << ", stride " << c.stride);
    int const L = (c.n - 1) * c.D + 1;
    std::vector<float> y(c.n * c.stride + 1, 99.0f);
    LorvekVector<float> coarse(c.n), fine(L), table(c.n), expected(L);
    for (int k = 0; k < c.n; ++k) {
      y[k * c.stride] = table[k] = values[(k * 5 + c.D) % values.size()];
      coarse[k] = static_cast<float>(k * c.D);
    }
    for (int i = 0; i < L; ++i) fine[i] = static_cast<float>(i);
    lorvek::base_algo::interp1m(coarse, table, fine, expected);
    std::vector<float> out(L + 1, 42.0f);
    upsampleReducedGrid(y.data(), c.stride, c.n, c.D, out.data());
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), L * sizeof(float)), 0);
    EXPECT_EQ(out[L], 42.0f) << "nothing written past the last bin";
  }
}

TEST(TrueEnvInput, LengthsOtherThanAPowerOfTwoPlusOneFailAndTheSmallestPass) {
  Estimator te;
  configureDefault(te);
  LorvekVector<float> out;
  for (int L : {4, 6, 7, 1000}) {
    SCOPED_TRACE(L);
    out.resize(3, 9.0f);
    std::string const e = lorvek_test::error_text([&] { te.getTrueEnvL(constant(L, 1.0f), out, 2.0, 30, nullptr); });
    EXPECT_EQ(e, "lorvek error: getTrueEnv error:: input vector has to have length 2^N+1 !");
    EXPECT_EQ(out.size(), 3) << "nothing written";
  }
  for (int L : {2, 3, 5, 9, 17}) {
    SCOPED_TRACE(L);
    int const q = te.getTrueEnvL(constant(L, -1.5f), out, 2.0, 30, nullptr);
    EXPECT_EQ(out.size(), L);
    EXPECT_EQ(te.mCepstrum.size(), q + 1);
    EXPECT_LE(q, te.mReducedSize / 2 - 1);
    for (int i = 0; i < L; ++i) EXPECT_NEAR(out[i], -1.5f, 1e-5f) << i;
  }
  EXPECT_EQ(te.getTrueEnvL(constant(0, 0.0f), out, 2.0, 30, nullptr), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(te.mCepstrum.empty());

  te.mFlags |= TENV_KEEPPHASE;
  EXPECT_EQ(te.getTrueEnvL(constant(1, 4.25f), out, 2.0, 30, nullptr), 0);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0], 4.25f) << "one bin returns itself";
  ASSERT_EQ(te.mCepstrum.size(), 1);
  EXPECT_EQ(te.mCepstrum[0], 4.25f);
  ASSERT_EQ(te.mPhaseView.size(), 1);
  EXPECT_EQ(te.mPhaseView[0], 0.0f);
}

TEST(TrueEnvEstimate, AConstantSpectrumGivesItsLevelOnEveryRoad) {
  struct Case {
    char const* road;
    int L, order, W, flags;
  };
  float const a = -3.75f;
  for (Case c : {Case{"reduced, S < N", 2049, 30, 0, 0}, Case{"reduced, S < N, R >= 2", 2049, 30, 2048, 0},
                 Case{"reduced, S = N", 65, 30, 0, 0}, Case{"full grid", 1025, 30, 1024, TENV_NOFAST},
                 Case{"mel", 1025, 30, 1024, TENV_MELLOG}, Case{"order 0", 2, 0, 0, 0},
                 Case{"order 0, four-term lifter", 1025, 0, 0, -1}}) {
    for (bool phase : {false, true}) {
      SCOPED_TRACE(std::string(c.road) + (phase ? " with phase" : ""));
      Estimator te;
      configureDefault(te, c.flags > 0 ? c.flags : 0);
      if (c.flags < 0) {
        te.mWindowMode = 16;
        te.mOrderFactor = 1.8;
      }
      if (phase) te.mFlags |= TENV_KEEPPHASE;
      te.mWindowLength = c.W;
      LorvekVector<float> out;
      int const q = te.getTrueEnvL(constant(c.L, a), out, 2.0, c.order, nullptr);
      ASSERT_EQ(out.size(), c.L);
      ASSERT_EQ(te.mCepstrum.size(), q + 1);
      EXPECT_NEAR(te.mCepstrum[0], a, 1e-5f);
      for (int k = 1; k <= q; ++k) ASSERT_NEAR(te.mCepstrum[k], 0.0f, 1e-5f) << k;
      for (int i = 0; i < c.L; ++i) ASSERT_NEAR(out[i], a, 2e-5f) << i;
      EXPECT_LE(te.mMaxDeviation, 1e-5f) << "converged at once";
      if (phase) {
        ASSERT_EQ(te.mPhaseView.size(), c.L);
        EXPECT_EQ(te.mPhaseView.stride(), 1);
        for (int i = 0; i < c.L; ++i) ASSERT_NEAR(te.mPhaseView[i], 0.0f, 1e-5f) << i;
      } else {
        EXPECT_EQ(te.mPhaseView.size(), 0);
        if (!(c.flags & TENV_NOFAST)) {
          EXPECT_TRUE(te.mPhase.empty());
        }
      }
    }
  }
}

TEST(TrueEnvEstimate, PresmoothingCrossFadesOnlyAtAnEdgeWhereTheLowOrderEnvelopeLiesAbove) {
  Estimator te;
  int const n = 9, K = 4;
  float const thr = 0.25f;
  te.mSavedTarget = LorvekVector<float>(n, 1.0f);
  te.mEnvGrid = LorvekVector<float>(n, 1.25f);  // V_0 = A_0 + thr: not above
  te.mEnvGrid[n - 1] = 3.0f;                    // the upper edge lies above
  LorvekVector<float> t(n, 0.0f);
  te.crossFadeReduced(t, thr, K);
  for (int i = 0; i <= K; ++i) EXPECT_EQ(t[i], 1.0f) << "lower zone: the saved spectrum";
  for (int i = 0; i <= K; ++i) {
    int const j = n - 1 - K + i;
    float const u = static_cast<float>(i) / K;
    EXPECT_FLOAT_EQ(t[j], 1.0f * (1 - u) + te.mEnvGrid[j] * u) << j;
  }
  EXPECT_EQ(t[n - 1], 3.0f);

  // The full-grid fade without a window length (2N/W undefined) is skipped; a window of one
  // sample (K = 2N, past the spectrum) is clamped to its length.
  for (int W : {0, 1, 64}) {
    SCOPED_TRACE(W);
    Estimator full;
    configureDefault(full, TENV_NOFAST);
    full.mWindowLength = W;
    std::vector<Harmonic> peaks;
    LorvekVectorDC<float> const x = harmonicSpectrum(440, 256, 128, peaks);
    LorvekVector<float> out;
    full.getTrueEnvL(x, out, 2.0, 20, nullptr);
    ASSERT_EQ(out.size(), 129);
    for (int i = 0; i < 129; ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
  }
  // On the reduced grid the fade length M/(f q) exceeds the 3-point grid for f = 1, q = 1.
  Estimator small;
  configureDefault(small);
  small.mWindowMode = 0;
  small.mPresmoothFactor = 1;
  std::vector<Harmonic> peaks;
  LorvekVector<float> out;
  ASSERT_EQ(small.getTrueEnvL(harmonicSpectrum(440, 4096, 2048, peaks), out, 2.0, 2, nullptr), 1);
  EXPECT_EQ(small.mTarget.size(), 3);
  for (int i = 0; i < 2049; ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
}

// The full-grid road, a few iterations without acceleration, lifter or presmoothing, against
// the same iteration written out in double with direct cosine sums.
TEST(TrueEnvEstimate, FullGridIterationsMatchADirectComputation) {
  int const N = 256, L = N / 2 + 1, q = 12, iterations = 5;
  std::vector<Harmonic> peaks;
  LorvekVectorDC<float> const x = harmonicSpectrum(700, N, 200, peaks);

  std::vector<double> r(L), env(L, 0.0);
  for (int i = 0; i < L; ++i) r[i] = x[i];
  for (int it = 0; it < iterations; ++it) {
    std::vector<double> c = directDct(r);
    std::vector<double> s(L);
    for (int j = 0; j < L; ++j) {
      double v = c[0] / (N / 2);
      for (int k = 1; k <= q; ++k) v += 2 * c[k] / (N / 2) * std::cos(kPi * j * k / (N / 2));
      s[j] = v;
    }
    for (int j = 0; j < L; ++j) {
      env[j] += s[j];
      r[j] = std::max(r[j] - s[j], 0.0);
    }
  }

  Estimator te;
  te.mFlags = TENV_NOFAST | TENV_NOCTRL | TENV_LOGINPUT;
  te.mMaxIter = iterations;
  LorvekVector<float> out;
  ASSERT_EQ(te.getTrueEnvL(x, out, 1e-6, q, nullptr), q);
  // Log levels of magnitude up to about 10, five iterations of float DCTs of 128 points.
  for (int i = 0; i < L; ++i) ASSERT_NEAR(out[i], env[i], 2e-4) << i;
}

// With R >= 2 the envelope at every reduced-grid point is the cosine series of the cepstrum,
// and with the phase the series' sine partner, whose exponential is minimum phase.
TEST(TrueEnvEstimate, ReducedGridValuesAreTheCepstrumSeriesAndThePhaseIsMinimum) {
  int const N = 4096, L = N / 2 + 1;
  std::vector<Harmonic> peaks;
  LorvekVectorDC<float> const x = harmonicSpectrum(220, N, 2048, peaks);
  for (bool phase : {false, true}) {
    SCOPED_TRACE(phase);
    Estimator te;
    configureDefault(te, phase ? TENV_KEEPPHASE : 0);
    te.mWindowLength = 2048;
    LorvekVector<float> out;
    int const q = te.getTrueEnvL(x, out, 2.0, 30, nullptr);
    int const S = te.mReducedSize, D = N / S;
    ASSERT_GE(S / te.mDctSize, 2) << "the shifted-transform road";
    ASSERT_EQ(out.size(), L);
    double bound = std::fabs(te.mCepstrum[0]);
    for (int k = 1; k <= q; ++k) bound += 2 * std::fabs(te.mCepstrum[k]);
    // Transforms of size M (log2 M roundings per value) after up to R twiddle rotations.
    bound *= 32 * FLT_EPSILON;
    std::vector<std::complex<double>> logH(S);
    for (int n = 0; n <= S / 2; ++n) {
      double c = te.mCepstrum[0], s = 0;
      for (int k = 1; k <= q; ++k) {
        c += 2 * te.mCepstrum[k] * std::cos(2 * kPi * k * n / S);
        s -= 2 * te.mCepstrum[k] * std::sin(2 * kPi * k * n / S);
      }
      ASSERT_NEAR(out[n * D], c, bound) << n;
      if (phase) {
        ASSERT_NEAR(te.mPhaseView[n * D], s, bound) << n;
        logH[n] = std::complex<double>(out[n * D], te.mPhaseView[n * D]);
        if (n > 0 && n < S / 2) logH[S - n] = std::conj(logH[n]);
      }
    }
    if (phase) {
      // The complex cepstrum of H = exp(out + j phase): causal (nothing at negative
      // quefrencies) exactly when H is minimum phase.
      double pos = 0, neg = 0;
      for (int m = 1; m < S / 2; ++m) {
        std::complex<double> cp = 0, cn = 0;
        for (int n = 0; n < S; ++n) {
          cp += logH[n] * std::polar(1.0, 2 * kPi * m * n / S);
          cn += logH[n] * std::polar(1.0, -2 * kPi * m * n / S);
        }
        pos += std::norm(cp / double(S));
        neg += std::norm(cn / double(S));
      }
      EXPECT_GT(pos, 1e-3);
      EXPECT_LT(neg, 1e-9 * pos);
    }
  }
}

// The true envelope passes through the peaks of harmonic spectra: with the automatic order
// floor(sr / (2 f0)) and the default options, it lies at most 2 dB below every harmonic's
// peak and within 2 dB RMS of the peaks, on the default reduced road and on the full grid.
TEST(TrueEnvEstimate, TheEnvelopeOfAHarmonicSpectrumLiesOnItsPeaks) {
  int const N = 4096, W = 2048;
  for (double f0 : {100.0, 220.0, 440.0}) {
    int const order = std::max(30, std::min(static_cast<int>(kRate / (2 * f0)), N / 2));
    std::vector<Harmonic> peaks;
    LorvekVectorDC<float> const x = harmonicSpectrum(f0, N, W, peaks);
    for (bool full : {false, true}) {
      SCOPED_TRACE(testing::Message() << "f0 " << f0 << (full ? " full grid" : " reduced"));
      Estimator te;
      configureDefault(te, full ? TENV_NOFAST : 0);
      te.mWindowLength = W;
      LorvekVector<float> out;
      te.getTrueEnvL(x, out, 2.0, order, nullptr);
      ASSERT_LE(te.mMaxDeviation, static_cast<float>(kThr)) << "converged";
      int const D = N / std::min(te.mDctSize, te.mReducedSize);  // the iteration's grid step
      double sq = 0, worst = 0;
      for (Harmonic const& h : peaks) {
        // On the reduced road: the grid point whose window holds the peak bin.
        int const at = full ? h.bin : D * ((h.bin + D / 2 - 1) / D);
        double const d = out[at] - h.level;
        worst = std::min(worst, d);
        sq += d * d;
      }
      double const rms = std::sqrt(sq / peaks.size());
      EXPECT_GE(worst, -kThr);
      EXPECT_LE(rms, kThr);
      RecordProperty("f0_" + std::to_string(int(f0)) + (full ? "_full" : "_reduced"),
                     testing::Message().GetString() + std::to_string(worst) + "/" + std::to_string(rms));
    }
  }
}

// A higher order follows the formants more closely: the distance of the envelope to the
// peaks falls as the order rises to the automatic one.
TEST(TrueEnvEstimate, RaisingTheOrderBringsTheEnvelopeCloserToThePeaks) {
  int const N = 4096, W = 2048;
  std::vector<Harmonic> peaks;
  LorvekVectorDC<float> const x = harmonicSpectrum(220, N, W, peaks);
  double last = 1e9;
  for (int order : {4, 12, 40, 100}) {
    SCOPED_TRACE(order);
    Estimator te;
    configureDefault(te, TENV_NOFAST);
    te.mWindowLength = W;
    LorvekVector<float> out;
    int const q = te.getTrueEnvL(x, out, 2.0, order, nullptr);
    EXPECT_EQ(te.mCepstrum.size(), q + 1);
    double sq = 0;
    for (Harmonic const& h : peaks) sq += std::pow(out[h.bin] - h.level, 2);
    double const rms = std::sqrt(sq / peaks.size());
    EXPECT_LT(rms, last);
    last = rms;
  }
}

// Once reserved and planned at connection, frames of any order up to the FFT size reuse the
// estimator's storage and the owner's plan caches: no reallocation, no plan from the global
// lists, and the same envelope as through the global lists.
TEST(TrueEnvEstimate, ReservedFramesAllocateNothingAndTakeNoGlobalPlan) {
  int const N = 2048;
  std::vector<Harmonic> peaks;
  LorvekVectorDC<float> const x = harmonicSpectrum(100, N, N, peaks);
  for (int flags : {0, int(TENV_KEEPPHASE), int(TENV_KEEPPHASE | TENV_NOFAST), int(TENV_MELLOG | TENV_KEEPPHASE)}) {
    SCOPED_TRACE(flags);
    Estimator te, reference;
    configureDefault(te, flags);
    configureDefault(reference, flags);
    te.mWindowLength = reference.mWindowLength = N;
    TrueEnvPlans plans;
    ASSERT_TRUE(plans.prepare(N));
    te.reserve(N);
    te.init(30, N);
    LorvekVector<float> out(N / 2 + 1), expected;
    std::vector<float const*> storage;
    for (LorvekVector<float> const* v : {&te.mTarget, &te.mCepWork, &te.mFftWork,
                                         &te.mEnvGrid, &te.mLinAxis, &te.mWarpAxis, &te.mSavedTarget, &te.mWarpWork,
                                         &te.mLifter, &te.mCepstrum, &te.mPhase, &out})
      storage.push_back(v->storage()->data());
    cplx<float> const* twiddles = te.mShiftTwiddles.storage()->data();
    for (int order : {30, 220, 1000, 0, 12, 30}) {
      SCOPED_TRACE(order);
      long const takes = QLN_NAMESPACE::libfft::globalPlanTakes<float>();
      te.getTrueEnvL(x, out, 2.0, order, plans);
      EXPECT_EQ(QLN_NAMESPACE::libfft::globalPlanTakes<float>(), takes);
      reference.getTrueEnvL(x, expected, 2.0, order, nullptr);
      ASSERT_EQ(out.size(), expected.size());
      for (int i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << i;
    }
    size_t k = 0;
    for (LorvekVector<float> const* v : {&te.mTarget, &te.mCepWork, &te.mFftWork,
                                         &te.mEnvGrid, &te.mLinAxis, &te.mWarpAxis, &te.mSavedTarget, &te.mWarpWork,
                                         &te.mLifter, &te.mCepstrum, &te.mPhase, &out})
      EXPECT_EQ(v->storage()->data(), storage[k++]) << "vector " << k - 1 << " reallocated";
    EXPECT_EQ(te.mShiftTwiddles.storage()->data(), twiddles);
  }
}

// Option bits seen in the result: the mean level above a voiced fraction of 1 changes
// nothing, a kept warped axis is the unwarped result before lmel2lin (with the same last bin),
// and refined peak heights lift the envelope at the peaks.
TEST(TrueEnvEstimate, OptionBitsMeanLevelWarpedAxisAndPeakRefinement) {
  int const N = 4096, W = 2048;
  std::vector<Harmonic> peaks;
  LorvekVectorDC<float> const x = harmonicSpectrum(220, N, W, peaks);
  auto run = [&](int flags) {
    Estimator te;
    configureDefault(te, flags);
    te.mWindowLength = W;
    LorvekVector<float> out;
    te.getTrueEnvL(x, out, 2.0, 100, nullptr);
    return out;
  };
  for (int road : {0, int(TENV_NOFAST)}) {
    SCOPED_TRACE(road);
    LorvekVector<float> const plain = run(road), mean = run(road | TENV_MEANAMPUNVOICED);
    for (int i = 0; i < plain.size(); ++i) ASSERT_EQ(mean[i], plain[i]) << i;

    LorvekVector<float> const linear = run(road | TENV_MELLOG);
    LorvekVector<float> warped = run(road | TENV_MELLOG | TENV_KEEPWARPED);
    EXPECT_EQ(warped.back(), linear.back());
    Estimator axes;
    axes.lmel2lin(warped, true);
    for (int i = 0; i < linear.size(); ++i) ASSERT_NEAR(warped[i], linear[i], 1e-5f) << i;

    LorvekVector<float> const refined = run(road | TENV_PEAKINTERP);
    double lift = 0;
    for (Harmonic const& h : peaks) lift += refined[h.bin] - plain[h.bin];
    EXPECT_GT(lift / peaks.size(), 0.0);
  }
}

// From amplitudes the estimator takes each log where it reads it: on every road, with every
// option that changes what is read, the envelope, cepstrum and phase are the bits of the
// estimation on the floored logs. The spectra hold what could tell the roads apart: bins at
// zero, below the floor and negative, two amplitudes of one log with the smaller first in a
// window, and NaN at a window's start and inside one.
TEST(TrueEnvEstimate, FromAmplitudesTheLogsWhereReadGiveTheBitsOfTheLogInput) {
  int const N = 2048, L = N / 2 + 1;
  float const floor = 1.17549435e-36f;
  std::vector<Harmonic> peaks;
  LorvekVectorDC<float> const clean = harmonicSpectrum(100, N, N, peaks);
  LorvekVectorDC<float> hostile(L), withNan(L);
  for (int k = 0; k < L; ++k) hostile[k] = std::exp(clean[k]);
  for (int k = 400; k <= 420; ++k) hostile[k] = 0.0f;
  hostile[430] = -1.0f;
  hostile[440] = 1e-38f;
  hostile[3] = -0.0f;
  // At order 30 the windows are 8 bins, window k from 8k-3: window 20 runs from 157 to 164.
  float a = 20.0f * *std::max_element(hostile.begin() + 157, hostile.begin() + 165), b = std::nextafter(a, 0.0f);
  while (std::log(b) != std::log(a)) a = b, b = std::nextafter(a, 0.0f);
  hostile[158] = b;
  hostile[160] = a;
  withNan = hostile;
  withNan[77] = std::nanf("");   // the start of window 10
  withNan[100] = std::nanf("");  // inside window 12
  LorvekVectorDC<float> cleanAmp(L);
  for (int k = 0; k < L; ++k) cleanAmp[k] = std::exp(clean[k]);

  struct Case {
    char const* name;
    int flags, order;
    double voiced;
  } const cases[] = {
      {"reduced", 0, 30, 1.0},
      {"reduced, phase", TENV_KEEPPHASE, 30, 1.0},
      {"reduced, means above 0.3", TENV_MEANAMPUNVOICED, 30, 0.3},
      {"reduced, refined peaks", TENV_PEAKINTERP, 30, 1.0},
      {"reduced, warped", TENV_MELLOG, 30, 1.0},
      {"full grid", TENV_NOFAST | TENV_KEEPPHASE, 30, 1.0},
      {"no reduction", 0, 1000, 1.0},
      {"order 0", 0, 0, 1.0},
  };
  auto sameBits = [](LorvekVector<float> const& x, LorvekVector<float> const& y) {
    return x.size() == y.size() && (x.size() == 0 || std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0);
  };
  TrueEnvPlans plans;
  ASSERT_TRUE(plans.prepare(N));
  for (Case const& c : cases) {
    for (LorvekVectorDC<float> const* input : {&cleanAmp, &hostile, &withNan}) {
      SCOPED_TRACE(testing::Message() << c.name << ", spectrum " << (input == &cleanAmp ? 0 : input == &hostile ? 1 : 2));
      Estimator te, reference;
      for (Estimator* e : {&te, &reference}) {
        configureDefault(*e, c.flags);
        e->mWindowLength = N;
        e->mVoicedFraction = c.voiced;
      }
      LorvekVectorDC<float> amp = *input, logs(L);
      for (int k = 0; k < L; ++k) logs[k] = std::log(std::max((*input)[k], floor));
      LorvekVector<float> out, expected;
      int const q = te.getTrueEnvOfMagnitudes(amp, out, 2.0, c.order, plans, floor);
      EXPECT_EQ(q, reference.getTrueEnvL(logs, expected, 2.0, c.order, plans));
      EXPECT_TRUE(sameBits(out, expected));
      EXPECT_TRUE(sameBits(te.mCepstrum, reference.mCepstrum));
      EXPECT_TRUE(sameBits(te.mPhase, reference.mPhase));
      bool const finite = std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); });
      EXPECT_TRUE(finite || input == &withNan);
    }
  }
}
