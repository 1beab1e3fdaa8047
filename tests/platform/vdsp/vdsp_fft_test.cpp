// The vDSP stand-in, call by call: the copies and their strides, the complex and real transforms
// against a direct DFT with the platform's factor 2 and unnormalised inverses, the scalar product,
// and set-ups serving every smaller size.

#include "vdsp_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "../../components/qln_max_modules/libfft/dft_reference.h"

namespace {

using Cd = dft_reference::Cx;
using dft_reference::dft;

// Uniform values from -1 to 1. The seed fixes the sequence, so a failing size fails again with the
// same data.
std::vector<double> noise(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> v(n);
  for (double& x : v) x = d(g);
  return v;
}

// Rounding of log2 N radix-2 stages on values of the order of the norm of the data.
template <class T>
long double tolerance(size_t n, long double norm) {
  // The + 1 keeps the bound above zero for n = 1, where log2 is 0. For n = 1024 it is 4 * 11 = 44
  // epsilons of T times the norm.
  return 4 * std::numeric_limits<T>::epsilon() * (std::log2(static_cast<long double>(n)) + 1) * norm;
}

}  // namespace

TEST(VdspStandIn, CopiesFollowTheirStrides) {
  float interleaved[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float re[4] = {}, im[4] = {};
  DSPSplitComplex z{re, im};
  // The interleaved stride counts reals, not complex values, so 2 means neighbouring pairs: re
  // takes 1, 3, 5, 7 and im takes 2, 4, 6, 8.
  vDSP_ctoz(reinterpret_cast<DSPComplex*>(interleaved), 2, &z, 1, 4);
  EXPECT_EQ(std::vector<float>(re, re + 4), (std::vector<float>{1, 3, 5, 7}));
  EXPECT_EQ(std::vector<float>(im, im + 4), (std::vector<float>{2, 4, 6, 8}));
  float back[8] = {};
  vDSP_ztoc(&z, 1, reinterpret_cast<DSPComplex*>(back), 2, 4);
  EXPECT_EQ(std::vector<float>(back, back + 8), std::vector<float>(interleaved, interleaved + 8));

  // Every other complex value, into every other split slot.
  double src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dre[4] = {}, dim[4] = {};
  DSPDoubleSplitComplex dz{dre, dim};
  // A stride of 4 reals steps over one pair, so (1, 2) and (5, 6) are read and land in split slots
  // 0 and 2. Slots 1 and 3 must keep their zeros, which shows that nothing is written between
  // strides.
  vDSP_ctozD(reinterpret_cast<DSPDoubleComplex*>(src), 4, &dz, 2, 2);
  EXPECT_EQ(std::vector<double>(dre, dre + 4), (std::vector<double>{1, 0, 5, 0}));
  EXPECT_EQ(std::vector<double>(dim, dim + 4), (std::vector<double>{2, 0, 6, 0}));
  double out[8] = {};
  // The way back with the same strides: the skipped pairs at out[2..3] and out[6..7] stay zero.
  vDSP_ztocD(&dz, 2, reinterpret_cast<DSPDoubleComplex*>(out), 4, 2);
  EXPECT_EQ(std::vector<double>(out, out + 8), (std::vector<double>{1, 2, 0, 0, 5, 6, 0, 0}));

  float s = 0.5f, scaled[4];
  vDSP_vsmul(re, 1, &s, scaled, 1, 4);
  EXPECT_EQ(std::vector<float>(scaled, scaled + 4), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));
  double sd = -2, dscaled[2];
  // Source stride 2 reads 1 and 5 from dre and passes over the zero between them, giving -2 and
  // -10 packed side by side.
  vDSP_vsmulD(dre, 2, &sd, dscaled, 1, 2);
  EXPECT_EQ(dscaled[0], -2);
  EXPECT_EQ(dscaled[1], -10);
}

// The float and double transforms run on the same data and are held against one long double
// reference, each within the tolerance of its own type.
TEST(VdspStandIn, ComplexTransformsAreUnscaledDftsBothWays) {
  FFTSetupD setup = vDSP_create_fftsetupD(10, kFFTRadix2);
  FFTSetup setupF = vDSP_create_fftsetup(10, kFFTRadix2);
  ASSERT_NE(setup, nullptr);
  ASSERT_NE(setupF, nullptr);
  for (vDSP_Length log2n = 0; log2n <= 10; ++log2n) {  // one set-up serves every smaller size
    size_t const n = size_t(1) << log2n;
    // The two seed ranges, 1 to 11 and 100 to 110, do not meet, so real and imaginary parts differ
    // at each size and swapping them would show.
    std::vector<double> const a = noise(n, 1 + log2n), b = noise(n, 100 + log2n);
    std::vector<Cd> x(n);
    long double norm = 0;
    for (size_t i = 0; i < n; ++i) {
      x[i] = Cd(a[i], b[i]);
      // std::norm is the squared magnitude, so the root taken after the loop gives the Euclidean
      // norm that the tolerance expects.
      norm += std::norm(x[i]);
    }
    norm = std::sqrt(norm);
    for (FFTDirection dir : {kFFTDirection_Forward, kFFTDirection_Inverse}) {
      // The direction only changes the sign of the exponent. Neither way is divided by n, so a
      // forward and an inverse in turn would give n times the input.
      std::vector<Cd> const expected = dft(x, dir == kFFTDirection_Forward ? -1 : 1);
      // The transforms work in place, so each direction starts from new copies of a and b.
      std::vector<double> re = a, im = b;
      std::vector<float> ref(a.begin(), a.end()), imf(b.begin(), b.end());
      DSPDoubleSplitComplex z{re.data(), im.data()};
      DSPSplitComplex zf{ref.data(), imf.data()};
      vDSP_fft_zipD(setup, &z, 1, log2n, dir);
      vDSP_fft_zip(setupF, &zf, 1, log2n, dir);
      long double worst = 0, worstF = 0;
      for (size_t k = 0; k < n; ++k) {
        // Only the largest error over all bins is kept, which gives one check per size, direction
        // and precision.
        worst = std::max(worst, std::abs(Cd(re[k], im[k]) - expected[k]));
        worstF = std::max(worstF, std::abs(Cd(ref[k], imf[k]) - expected[k]));
      }
      EXPECT_LE(worst, tolerance<double>(n, norm)) << n << ' ' << dir;
      EXPECT_LE(worstF, tolerance<float>(n, norm)) << n << ' ' << dir;
    }
  }
  vDSP_destroy_fftsetupD(setup);
  vDSP_destroy_fftsetup(setupF);
}

TEST(VdspStandIn, RealTransformsCarryTheFactorTwoAndTheirInverseNTimesTheSignal) {
  FFTSetupD setup = vDSP_create_fftsetupD(9, kFFTRadix2);
  ASSERT_NE(setup, nullptr);
  // Starts at 1 because the packed form holds n / 2 complex values, which for n = 1 would be none.
  for (vDSP_Length log2n = 1; log2n <= 9; ++log2n) {
    size_t const n = size_t(1) << log2n, h = n / 2;
    std::vector<double> const x = noise(n, 7 + log2n);
    std::vector<Cd> xc(x.begin(), x.end());
    std::vector<Cd> const X = dft(xc, -1);
    long double norm = 0;
    for (double v : x) norm += v * v;
    norm = std::sqrt(norm);
    std::vector<double> re(h), im(h);
    DSPDoubleSplitComplex z{re.data(), im.data()};
    // The real signal is read as n / 2 complex values: even samples go to re and odd ones to im.
    // For n = 8, re starts as x[0], x[2], x[4], x[6].
    vDSP_ctozD(reinterpret_cast<DSPDoubleComplex const*>(x.data()), 2, &z, 1, h);
    vDSP_fft_zripD(setup, &z, 1, log2n, kFFTDirection_Forward);
    // Doubled because the outputs compared are twice the DFT, and so is their rounding error.
    long double tol = 2 * tolerance<double>(n, norm);
    EXPECT_NEAR(re[0], 2 * X[0].real(), tol) << n;
    // For real input the bins 0 and n / 2 have no imaginary part, so the packed format keeps the
    // real value of bin n / 2 in im[0]. The loop below therefore starts at bin 1.
    EXPECT_NEAR(im[0], 2 * X[h].real(), tol) << n;
    for (size_t k = 1; k < h; ++k) {
      EXPECT_NEAR(re[k], 2 * X[k].real(), tol) << n << ' ' << k;
      EXPECT_NEAR(im[k], 2 * X[k].imag(), tol) << n << ' ' << k;
    }
    vDSP_fft_zripD(setup, &z, 1, log2n, kFFTDirection_Inverse);  // 2N times the signal
    std::vector<double> back(n);
    vDSP_ztocD(&z, 1, reinterpret_cast<DSPDoubleComplex*>(back.data()), 2, h);
    // The tolerance grows with the same factor 2n as the signal: for n = 8 a sample of 0.25 comes
    // back as 4.
    for (size_t j = 0; j < n; ++j) EXPECT_NEAR(back[j], 2.0 * n * x[j], 2 * n * tol) << n << ' ' << j;
  }
  vDSP_destroy_fftsetupD(setup);

  // The back end's forward real transform of an impulse: zrip, then a factor 0.5.
  FFTSetup s8 = vDSP_create_fftsetup(3, kFFTRadix2);
  float impulse[8] = {1, 0, 0, 0, 0, 0, 0, 0}, re[4], im[4], packed[8];
  DSPSplitComplex z{re, im};
  vDSP_ctoz(reinterpret_cast<DSPComplex*>(impulse), 2, &z, 1, 4);
  vDSP_fft_zrip(s8, &z, 1, 3, kFFTDirection_Forward);
  float const half = 0.5f;
  // Both halves need the factor, im too, as im[0] carries the bin at n / 2. An impulse has 1 in
  // every bin, which zrip returns as 2 and this brings back to 1.
  vDSP_vsmul(re, 1, &half, re, 1, 4);
  vDSP_vsmul(im, 1, &half, im, 1, 4);
  vDSP_ztoc(&z, 1, reinterpret_cast<DSPComplex*>(packed), 2, 4);
  // In order: bin 0, bin 4, then the real and imaginary parts of bins 1 to 3.
  EXPECT_EQ(std::vector<float>(packed, packed + 8), (std::vector<float>{1, 1, 1, 0, 1, 0, 1, 0}));
  vDSP_destroy_fftsetup(s8);
}

TEST(VdspStandIn, SetUpsRefuseWhatTheyCannotServe) {
  EXPECT_EQ(vDSP_create_fftsetup(4, 1), nullptr);  // radix 2 only
  // The size is given as a power of two, so 63 asks for 2^63 points.
  EXPECT_EQ(vDSP_create_fftsetupD(63, kFFTRadix2), nullptr);
  FFTSetup s = vDSP_create_fftsetup(2, kFFTRadix2);
  float re[8] = {1, 2, 3, 4, 5, 6, 7, 8}, im[8] = {};
  DSPSplitComplex z{re, im};
  // The set-up covers 4 points and the call asks for 8. Had it run, re[0] would hold the sum 36
  // instead of 1.
  vDSP_fft_zip(s, &z, 1, 3, kFFTDirection_Forward);  // larger than the set-up: untouched
  EXPECT_EQ(re[0], 1);
  EXPECT_EQ(re[7], 8);
  vDSP_destroy_fftsetup(s);
  // Destroying a null set-up has to return without effect; the test passes by getting past this
  // call.
  vDSP_destroy_fftsetup(nullptr);
}
