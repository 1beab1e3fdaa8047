// Packed/polar conversion and phase detrending on spectra of real signals: round trips,
// the documented values, and detrending checked on a window-centred impulse.

#include "libfft/polar_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "libfft/fft_transforms.h"

using namespace qln_2_99_139;

namespace {

// The exact checks compare against this literal, so it has to be the same float the conversion
// yields for the phase of a negative real bin.
float const kPiF = 3.1415927f;

// Packed layout: DC in s[0], Nyquist in s[1], bin k in s[2k] and s[2k+1]. The two extra values
// leave room for an in-place conversion to polar, where DC and Nyquist each need a pair. A fixed
// seed makes every run use the same data.
std::vector<float> packedSpectrumOfNoise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> x(static_cast<size_t>(n)), s(static_cast<size_t>(n) + 2);
  for (auto& v : x) v = d(gen);
  EXPECT_TRUE(libfft::realfft(x.data(), s.data(), n, 1, nullptr));
  return s;
}

TEST(Polar, CartesianToPolarGivesMagnitudeAndArgumentOfEachBin) {
  int const n = 64;
  auto s = packedSpectrumOfNoise(n, 1);
  s[0] = -2;
  s[1] = 3;
  s[10] = s[11] = 0;  // bin 5 silent
  std::vector<float> p(n + 2);
  // The input range ends at n, the output takes n + 2: s[1] = 3 moves to p[64], with its phase 0
  // in p[65].
  libfft::carpactopol(s.data(), s.data() + n, p.data());
  EXPECT_EQ(p[0], 2.f);
  EXPECT_EQ(p[1], kPiF);
  EXPECT_EQ(p[n], 3.f);
  EXPECT_EQ(p[n + 1], 0.f);
  EXPECT_EQ(p[10], 0.f);
  EXPECT_EQ(p[11], 0.f);
  for (int k = 1; k < n / 2; ++k) {
    std::complex<double> const x(s[2 * k], s[2 * k + 1]);
    EXPECT_NEAR(p[2 * k], std::abs(x), 1e-6 * (1 + std::abs(x))) << k;
    if (k != 5) {
      EXPECT_NEAR(p[2 * k + 1], std::arg(x), 1e-6) << k;
    }
  }
}

TEST(Polar, RoundTripRestoresTheSpectrumInPlaceAndOut) {
  int const n = 256;
  auto const s = packedSpectrumOfNoise(n, 2);
  for (float dcSign : {1.f, -1.f}) {
    auto in = s;
    // DC and Nyquist get opposite signs, swapped on the second pass, so each is rebuilt once from
    // phase 0 and once from phase pi.
    in[0] = dcSign * std::fabs(in[0]);
    in[1] = -dcSign * std::fabs(in[1]);
    std::vector<float> p(n + 2), back(n);
    libfft::carpactopol(in.data(), in.data() + n, p.data());
    libfft::poltocarpac(p.data(), p.data() + n + 2, back.data());
    // single-precision sin/cos/atan2 of values of magnitude up to ~10: a few ulps each
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], in[i], 4e-6 * (1 + std::fabs(in[i]))) << i;
    auto buf = in;  // holds n+2 values
    // In place, the DC phase lands in buf[1], where the packed Nyquist was, so the Nyquist must be
    // read before it is overwritten.
    libfft::carpactopol(buf.data(), buf.data() + n, buf.data());
    for (int i = 0; i < n + 2; ++i) ASSERT_EQ(buf[i], p[i]) << "in place " << i;
    libfft::poltocarpac(buf.data(), buf.data() + n + 2, buf.data());
    for (int i = 0; i < n; ++i) ASSERT_EQ(buf[i], back[i]) << "in place " << i;
  }
}

// An impulse at the centre of a window of L samples has X_k = e^(-ik pi (L-1)/N): detrending
// must leave every bin at 1 + 0i, in both precisions.
template <class T>
void centredImpulseBecomesFlat() {
  // Odd lengths put the centre on a whole sample. For L = 9 the impulse sits at sample 4 and bin 8
  // starts as e^(-i pi) = -1.
  for (int L : {1, 9, 33, 65}) {
    int const N = 64;
    std::vector<T> x(N, T(0)), s(N);
    x[(L - 1) / 2] = 1;
    ASSERT_TRUE(libfft::realfft(x.data(), s.data(), N, 1, nullptr));
    auto const original = s;
    std::vector<T> out(N);
    libfft::phdetrendc<T>(s.data(), s.data() + N, out.data(), L, N, 1);
    // DC and Nyquist are stored as single real values with no room for an imaginary part, so they
    // pass through unrotated.
    EXPECT_EQ(out[0], s[0]);
    EXPECT_EQ(out[1], s[1]);
    for (int k = 1; k < N / 2; ++k) {
      EXPECT_NEAR(out[2 * k], 1, 1e-5) << "L " << L << " bin " << k;
      EXPECT_NEAR(out[2 * k + 1], 0, 1e-5) << "L " << L << " bin " << k;
    }
    // A last argument of -1 turns each bin the opposite way, which undoes the detrend.
    libfft::phdetrendc<T>(out.data(), out.data() + N, out.data(), L, N, -1);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(out[i], original[i], 1e-5) << "restored " << i;
  }
}

TEST(Polar, DetrendReferencesPhasesToTheWindowCentre) {
  centredImpulseBecomesFlat<float>();
  centredImpulseBecomesFlat<double>();
}

TEST(Polar, DetrendWithOneSampleWindowChangesNothing) {
  auto const s = packedSpectrumOfNoise(32, 3);
  std::vector<float> out(32);
  // With L = 1 the centre is sample 0, so every rotation angle is zero and exact equality can be
  // required.
  libfft::phdetrendc<float>(s.data(), s.data() + 32, out.data(), 1, 32, 1);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], s[i]);
}

TEST(Polar, PhaseDetrendWrapsIntoMinusPiToPi) {
  std::vector<float> zero(3, 0.f), out(3, 9.f);
  // The step per bin is pi (5 - 1) / 4 = pi, so three zero phases become 0, pi and 2 pi before
  // wrapping.
  libfft::phdetrendph(zero.data(), zero.data() + 3, 1, out.data(), 1, 5, 4, 1);  // x = pi
  EXPECT_EQ(out[0], 0.f);
  EXPECT_NEAR(out[1], kPiF, 1e-6) << "pi is a tie between two multiples of 2 pi: the even one, 0, is taken";
  EXPECT_NEAR(out[2], 0.f, 1e-6);

  // Agrees with the complex detrend on the phases of a spectrum, and compacts an
  // interleaved amplitude/phase array with strides 2 -> 1.
  int const N = 128, L = 77;
  auto const s = packedSpectrumOfNoise(N, 4);
  std::vector<float> polar(N + 2), rotated(N), rotatedPolar(N + 2);
  libfft::carpactopol(s.data(), s.data() + N, polar.data());
  libfft::phdetrendc<float>(s.data(), s.data() + N, rotated.data(), L, N, 1);
  libfft::carpactopol(rotated.data(), rotated.data() + N, rotatedPolar.data());
  std::vector<float> phases(N / 2 + 1);
  // Starting at index 1 with stride 2 reads only the phases, giving N/2 + 1 = 65 of them. The step
  // is 76/128 pi, so bin 63 advances about 37.4 pi and needs many turns removed.
  libfft::phdetrendph(polar.data() + 1, polar.data() + N + 2, 2, phases.data(), 1, L, N, 1);
  for (int k = 1; k < N / 2; ++k) {
    // Phases just either side of pi differ by nearly 2 pi though they mean the same angle, so the
    // difference is wrapped before comparing.
    float const d = std::remainder(phases[k] - rotatedPolar[2 * k + 1], 2 * kPiF);
    EXPECT_NEAR(d, 0, 2e-4) << k;
    EXPECT_GE(phases[k], -kPiF);
    EXPECT_LE(phases[k], kPiF);
  }
  // in place, equal strides, then back
  auto p = polar;
  // Input and output share start and stride, so each phase is replaced in its own slot.
  libfft::phdetrendph(p.data() + 1, p.data() + N + 2, 2, p.data() + 1, 2, L, N, 1);
  libfft::phdetrendph(p.data() + 1, p.data() + N + 2, 2, p.data() + 1, 2, L, N, -1);
  for (int k = 1; k <= N / 2; ++k) EXPECT_NEAR(std::remainder(p[2 * k + 1] - polar[2 * k + 1], 2 * kPiF), 0, 1e-5);
}

}  // namespace
