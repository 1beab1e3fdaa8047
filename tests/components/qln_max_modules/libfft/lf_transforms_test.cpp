// The C-style transforms and the std::complex overloads give the libfft entry points' results on
// the same global plans, in both precisions.

#include "libfft/lf_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_transforms.h"

using namespace qln_2_99_139;

namespace {

// A sine on a ramp, the same on each call, so two routes can be fed identical input.
template <class T>
std::vector<T> signal(size_t n) {
  std::vector<T> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<T>(std::sin(0.3 * i) + 0.1 * i);
  return x;
}

TEST(LfTransforms, MatchTheEntryPointsOnTheSamePlans) {
  // 1024 is a power of two; 1000 = 2^3 * 5^3 brings in the factor 5.
  for (int n : {1024, 1000}) {
    SCOPED_TRACE(n);
    // Sized for n interleaved complex pairs. Both outputs start zeroed, so whole vectors can be
    // compared even after a real transform.
    std::vector<double> x = signal<double>(2 * n), viaLf(2 * n), viaLib(2 * n);
    ASSERT_EQ(lf_realfft_d(x.data(), viaLf.data(), n, 1), 1);
    // Read after the lf_ call, which has already left a plan for this size in the global cache:
    // the next call must then add one take and no record.
    long const takes = libfft::globalPlanTakes<double>();
    int const records = libfft::globalRecordCount<double>();
    ASSERT_TRUE(libfft::realfft(x.data(), viaLib.data(), n, 1, nullptr));
    // Exact equality, with no tolerance: the same plan on the same input must give the same bits.
    EXPECT_EQ(viaLf, viaLib);
    EXPECT_EQ(libfft::globalPlanTakes<double>(), takes + 1);
    EXPECT_EQ(libfft::globalRecordCount<double>(), records) << "the plan lf_realfft_d made was reused";
    ASSERT_EQ(lf_complexfft_d(x.data(), viaLf.data(), n, 1), 1);
    ASSERT_TRUE(libfft::complexfft(x.data(), viaLib.data(), n, 1, nullptr));
    EXPECT_EQ(viaLf, viaLib);

    std::vector<float> xf = signal<float>(2 * n), fLf(2 * n), fLib(2 * n), back(2 * n), backLib(2 * n);
    ASSERT_EQ(lf_realfft_f(xf.data(), fLf.data(), n, 1), 1);
    ASSERT_TRUE(libfft::realfft(xf.data(), fLib.data(), n, 1, nullptr));
    EXPECT_EQ(fLf, fLib);
    // Direction -1 reads the second argument and writes the first. fLf still holds the real
    // transform's output and serves here merely as arbitrary complex input, so back is not
    // expected to equal xf.
    ASSERT_EQ(lf_complexfft_f(back.data(), fLf.data(), n, -1), 1);
    ASSERT_TRUE(libfft::complexfft(backLib.data(), fLf.data(), n, -1, nullptr));
    EXPECT_EQ(back, backLib);
  }
}

TEST(LfTransforms, BadDirectionsAndSizesGiveZero) {
  std::vector<float> a(8, 1.0f), b(8, 2.0f);
  for (int dir : {0, 2, -2}) {
    // Four complex points fill the same 8 floats.
    EXPECT_EQ(lf_realfft_f(a.data(), b.data(), 8, dir), 0);
    EXPECT_EQ(lf_complexfft_f(a.data(), b.data(), 4, dir), 0);
  }
  EXPECT_EQ(lf_realfft_f(a.data(), b.data(), 0, 1), 0);
  // b is the output side of a forward call, so its old values show that the refusals wrote nothing
  // there.
  EXPECT_EQ(b, std::vector<float>(8, 2.0f));
  EXPECT_EQ(lf_malloc_aligned(-1), nullptr);
  void* p = lf_malloc_aligned(64);
  EXPECT_NE(p, nullptr);
  lf_free_aligned(p);
}

// Both precisions' std::complex arrays transform as their interleaved values do.
template <class T>
void expectComplexOverload(int n) {
  std::vector<T> flat = signal<T>(2 * n), flatOut(2 * n);
  std::vector<std::complex<T>> z(n), zOut(n);
  for (int i = 0; i < n; ++i) z[i] = {flat[2 * i], flat[2 * i + 1]};
  ASSERT_TRUE(libfft::complexfft(flat.data(), flatOut.data(), n, 1, nullptr));
  // n counts complex points in both overloads: 48 points are 96 scalars in flat.
  ASSERT_TRUE(libfft::complexfft(z.data(), zOut.data(), n, 1, nullptr));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(zOut[i].real(), flatOut[2 * i]);
    EXPECT_EQ(zOut[i].imag(), flatOut[2 * i + 1]);
  }
}

TEST(LfTransforms, ComplexOverloadsWorkInBothPrecisions) {
  expectComplexOverload<float>(48);
  expectComplexOverload<double>(64);
}

}  // namespace
