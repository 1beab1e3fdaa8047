// Real and complex transforms against a direct long-double DFT, the packed layout's small
// examples, placement and alignment variants, and the failing calls.

#include "libfft/fft_transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "dft_reference.h"
#include "libfft/fft_plan_cache.h"

using namespace qln_2_99_139;
using dft_reference::Cx;

namespace {

// Buffers with room in front, so a case can place its data at an offset that breaks the
// alignment the plans were made with and take the transform's copying path.
template <class T>
struct Buffer {
  // The 16 spare elements cover the step to the first 16-byte boundary, at most 3 floats or 1
  // double, plus the offset of 0 or 1. Copying a Buffer would leave data pointing into the
  // source's store.
  Buffer(size_t n, size_t offset) : store(n + 16), data(alignedStart() + offset) {}
  // Finds the first element on a 16-byte boundary. With p % 16 = 8 the gap is 8 bytes, which is 2
  // floats or 1 double; with p % 16 = 0 the outer % 16 turns 16 back into 0, so nothing is
  // skipped.
  T* alignedStart() {
    auto p = reinterpret_cast<uintptr_t>(store.data());
    return store.data() + ((16 - p % 16) % 16) / sizeof(T);
  }
  // store has to stay declared before data: members are initialised in this order, and the
  // initialiser of data reads the address of store.
  std::vector<T> store;
  T* data;
};

// FFT rounding error grows like eps * log2(n) relative to the norm of the spectrum; the
// factor 8 leaves room for the larger constants of the prime-size algorithms.
template <class T>
long double tolerance(size_t n, long double norm) {
  // The 2 inside the logarithm keeps the bound above zero even for n = 1. For n = 1024 the result
  // is 8 * 11 = 88 eps times the norm.
  return 8 * std::numeric_limits<T>::epsilon() * std::log2(2.0L * n) * norm;
}

// Misaligned is also out of place: both buffers start one element past a 16-byte boundary, which
// is 4 bytes for float and 8 for double. The other two start on the boundary.
enum class Placement { InPlace, OutOfPlace, Misaligned };

struct Case {
  int n;
  Placement placement;
};

// 18 sizes in 3 placements give 54 cases for each precision and test. 97 is prime, 243 is 3^5, and
// 30 and 1000 mix several factors.
std::vector<Case> cases() {
  std::vector<Case> c;
  // powers of two, odd (prime and composite) and even composite sizes
  for (int n : {2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 30, 64, 97, 100, 243, 256, 1000, 1024})
    for (Placement p : {Placement::InPlace, Placement::OutOfPlace, Placement::Misaligned}) c.push_back({n, p});
  return c;
}

template <class T>
class Transforms : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Transforms, Precisions);

TYPED_TEST(Transforms, RealMatchesDirectDftBothDirections) {
  using T = TypeParam;
  for (Case const& c : cases()) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " placement=" << static_cast<int>(c.placement));
    size_t const n = static_cast<size_t>(c.n);
    // The second argument depends on n alone, so the three placements of a size are asked for the
    // same signal.
    auto const x = dft_reference::randomSignal(n, 7 + c.n);
    std::vector<Cx> xc(x.begin(), x.end());
    auto const ref = dft_reference::pack(dft_reference::dft(xc, -1));
    size_t const offset = c.placement == Placement::Misaligned ? 1 : 0;
    Buffer<T> sig(n, offset), spec(n, offset);
    for (size_t i = 0; i < n; ++i) sig.data[i] = static_cast<T>(x[i]);
    T* out = c.placement == Placement::InPlace ? sig.data : spec.data;
    ASSERT_TRUE(libfft::realfft(sig.data, out, c.n, 1, nullptr));
    // By Parseval the norm of the spectrum is sqrt(n) times that of the signal: four ones have
    // norm 2, and their spectrum (4, 0, 0, 0) has norm 4.
    long double const tolF = tolerance<T>(n, std::sqrt(static_cast<long double>(n)) * dft_reference::norm2(x));
    for (size_t i = 0; i < n; ++i) ASSERT_NEAR(out[i], ref[i], tolF) << "bin value " << i;
    if (c.placement != Placement::InPlace) {
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(sig.data[i], static_cast<T>(x[i])) << "input changed at " << i;
    }

    // Inverse of the exact spectrum (rounded to T) gives x back, scaled by 1/n.
    std::vector<T> specCopy(n);
    // Overwrites the computed spectrum with the rounded reference, so that errors of the forward
    // transform do not enter the inverse check. specCopy keeps the values for the comparison after
    // the call.
    for (size_t i = 0; i < n; ++i) specCopy[i] = out[i] = static_cast<T>(ref[i]);
    T* back = c.placement == Placement::InPlace ? out : sig.data;
    ASSERT_TRUE(libfft::realfft(back, out, c.n, -1, nullptr));
    // No sqrt(n) here: the inverse is scaled by 1/n, so its error is measured against the norm of
    // the signal itself.
    long double const tolI = tolerance<T>(n, dft_reference::norm2(x));
    for (size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], tolI) << "sample " << i;
    if (c.placement != Placement::InPlace) {
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], specCopy[i]) << "spectrum changed at " << i;
    }
  }
}

TYPED_TEST(Transforms, ComplexMatchesDirectDftBothDirections) {
  using T = TypeParam;
  for (Case const& c : cases()) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " placement=" << static_cast<int>(c.placement));
    size_t const n = static_cast<size_t>(c.n);
    // Different second arguments for the two parts keep the input from being a real signal times a
    // constant, which could hide a mix-up of real and imaginary values.
    auto const re = dft_reference::randomSignal(n, 11 + c.n);
    auto const im = dft_reference::randomSignal(n, 13 + c.n);
    std::vector<Cx> x(n);
    // The same signal as x in the interleaved layout that complexfft takes; it serves as input, as
    // the expected result of the inverse and as the source of the norm.
    std::vector<long double> flat(2 * n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = Cx(re[i], im[i]);
      flat[2 * i] = re[i];
      flat[2 * i + 1] = im[i];
    }
    auto const X = dft_reference::dft(x, -1);
    size_t const offset = c.placement == Placement::Misaligned ? 1 : 0;
    // Twice n values, as each point takes two. The offset is still a single value, so the
    // misaligned case shifts the data by half a complex point.
    Buffer<T> a(2 * n, offset), b(2 * n, offset);
    for (size_t i = 0; i < 2 * n; ++i) a.data[i] = static_cast<T>(flat[i]);
    T* out = c.placement == Placement::InPlace ? a.data : b.data;
    ASSERT_TRUE(libfft::complexfft(a.data, out, c.n, 1, nullptr));
    long double const tolF = tolerance<T>(n, std::sqrt(static_cast<long double>(n)) * dft_reference::norm2(flat));
    for (size_t k = 0; k < n; ++k) {
      ASSERT_NEAR(out[2 * k], X[k].real(), tolF) << "bin " << k;
      ASSERT_NEAR(out[2 * k + 1], X[k].imag(), tolF) << "bin " << k;
    }
    if (c.placement != Placement::InPlace) {
      for (size_t i = 0; i < 2 * n; ++i) ASSERT_EQ(a.data[i], static_cast<T>(flat[i]));
    }

    std::vector<T> specCopy(2 * n);
    for (size_t k = 0; k < n; ++k) {
      specCopy[2 * k] = out[2 * k] = static_cast<T>(X[k].real());
      specCopy[2 * k + 1] = out[2 * k + 1] = static_cast<T>(X[k].imag());
    }
    T* back = c.placement == Placement::InPlace ? out : a.data;
    ASSERT_TRUE(libfft::complexfft(back, out, c.n, -1, nullptr));
    long double const tolI = tolerance<T>(n, dft_reference::norm2(flat));
    for (size_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(back[i], flat[i], tolI) << "value " << i;
    if (c.placement != Placement::InPlace) {
      for (size_t i = 0; i < 2 * n; ++i) ASSERT_EQ(out[i], specCopy[i]);
    }
  }
}

TYPED_TEST(Transforms, RoundTripThroughACacheRestoresTheSignal) {
  using T = TypeParam;
  // One cache serves all sizes in turn. Each forward and inverse pair asks for the same size,
  // while the next pass changes it and makes the cache replace its plan, with powers of two and
  // other sizes mixed.
  fft_list_s* cache = lf_create_cache();
  for (int n : {2, 6, 11, 128, 360, 2048}) {
    SCOPED_TRACE(n);
    auto const x = dft_reference::randomSignal(static_cast<size_t>(n), 3 + n);
    std::vector<T> sig(x.begin(), x.end()), spec(static_cast<size_t>(n)), back(static_cast<size_t>(n));
    ASSERT_TRUE(libfft::realfft(sig.data(), spec.data(), n, 1, cache));
    ASSERT_TRUE(libfft::realfft(back.data(), spec.data(), n, -1, cache));
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], tolerance<T>(static_cast<size_t>(n), dft_reference::norm2(x)));
  }
  lf_free_cache(cache);
}

// The layout's worked examples; values rounded to six digits, so float precision suffices.
TYPED_TEST(Transforms, SmallExamplesOfThePackedLayout) {
  using T = TypeParam;
  struct Example {
    std::vector<T> x;
    std::vector<T> packed;
  };
  // For {1, 2, 3, 4}: X0 = 10, X2 = 1 - 2 + 3 - 4 = -2, then X1 = -2 + 2i as a pair. Odd sizes
  // have no middle bin, so slot 1 takes the imaginary part of the last bin and its real part
  // closes the array: for {1, 2, 3}, X1 = -1.5 + 0.866025i.
  std::vector<Example> const examples = {
      {{1, 2, 3, 4}, {10, -2, -2, 2}},
      {{1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0, 1, 0}},
      {{1, 2, 3}, {6, T(0.866025), T(-1.5)}},
      {{1, 2, 3, 4, 5}, {15, T(0.812299), T(-2.5), T(3.440955), T(-2.5)}},
  };
  for (auto const& e : examples) {
    int const n = static_cast<int>(e.x.size());
    SCOPED_TRACE(n);
    std::vector<T> sig = e.x, spec(e.x.size());
    ASSERT_TRUE(libfft::realfft(sig.data(), spec.data(), n, 1, nullptr));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(spec[i], e.packed[i], 2e-6) << i;
    std::vector<T> const before = spec;
    std::vector<T> back(e.x.size());
    ASSERT_TRUE(libfft::realfft(back.data(), spec.data(), n, -1, nullptr));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], e.x[i], 1e-5) << i;
    EXPECT_EQ(spec, before) << "an out-of-place inverse leaves its spectrum as it was";
  }
}

TYPED_TEST(Transforms, ComplexImpulseGivesAFlatSpectrumAndBack) {
  using T = TypeParam;
  // b starts at -7 and a is refilled with 5 before the inverse, so an output left unwritten cannot
  // pass. Exact comparison is fair: the values are sums of zeros and ones, and the final 4/4 is
  // exact in binary.
  std::vector<T> a = {1, 0, 0, 0, 0, 0, 0, 0}, b(8, T(-7));
  ASSERT_TRUE(libfft::complexfft(a.data(), b.data(), 4, 1, nullptr));
  EXPECT_EQ(b, (std::vector<T>{1, 0, 1, 0, 1, 0, 1, 0}));
  std::fill(a.begin(), a.end(), T(5));
  ASSERT_TRUE(libfft::complexfft(a.data(), b.data(), 4, -1, nullptr));
  EXPECT_EQ(a, (std::vector<T>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TYPED_TEST(Transforms, SizeOneIsTheValueItselfBothWays) {
  using T = TypeParam;
  // -3.25 is exact in float and double, so equality can be demanded. At size 1 the inverse scale
  // 1/n is 1, and both directions reduce to a copy, in place included.
  T x = T(-3.25), s = 0;
  ASSERT_TRUE(libfft::realfft(&x, &s, 1, 1, nullptr));
  EXPECT_EQ(s, T(-3.25));
  T y = 0;
  ASSERT_TRUE(libfft::realfft(&y, &s, 1, -1, nullptr));
  EXPECT_EQ(y, T(-3.25));
  ASSERT_TRUE(libfft::realfft(&x, &x, 1, 1, nullptr));
  EXPECT_EQ(x, T(-3.25));
  T c[2] = {T(2), T(-1)}, d[2] = {0, 0};
  ASSERT_TRUE(libfft::complexfft(c, d, 1, 1, nullptr));
  EXPECT_EQ(d[0], T(2));
  EXPECT_EQ(d[1], T(-1));
}

TYPED_TEST(Transforms, BadDirectionOrSizeFailsAndTouchesNothing) {
  using T = TypeParam;
  // Read before the refused calls and compared after them; it covers both loops and, through T,
  // the precision under test.
  int const recordsBefore = libfft::globalRecordCount<T>();
  for (int dir : {0, 2, -2}) {
    // Eight values fit both calls, real size 8 and complex size 4, so the direction is the only
    // thing wrong. Distinct contents in a and b reveal a copy from one to the other as well as a
    // stray write.
    std::vector<T> a = {1, 2, 3, 4, 5, 6, 7, 8}, b = {8, 7, 6, 5, 4, 3, 2, 1};
    auto const a0 = a, b0 = b;
    EXPECT_FALSE(libfft::realfft(a.data(), b.data(), 8, dir, nullptr)) << dir;
    EXPECT_FALSE(libfft::complexfft(a.data(), b.data(), 4, dir, nullptr)) << dir;
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
  }
  fft_list_s* cache = lf_create_cache();
  // The bad sizes go through the global lists and through a cache, in both directions, since each
  // route has to refuse them before touching the buffers.
  for (int n : {0, -1, -1024}) {
    std::vector<T> a = {1, 2}, b = {3, 4};
    EXPECT_FALSE(libfft::realfft(a.data(), b.data(), n, 1, nullptr)) << n;
    EXPECT_FALSE(libfft::realfft(a.data(), b.data(), n, -1, cache)) << n;
    EXPECT_FALSE(libfft::complexfft(a.data(), b.data(), n, 1, cache)) << n;
    EXPECT_EQ(a, (std::vector<T>{1, 2}));
    EXPECT_EQ(b, (std::vector<T>{3, 4}));
  }
  lf_free_cache(cache);
  EXPECT_EQ(libfft::globalRecordCount<T>(), recordsBefore) << "a failed take adds no record";
}

}  // namespace
