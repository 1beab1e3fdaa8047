// Smallest/largest element with NaN and ties, sorting, the rand48 generator and its uniform
// distribution, constant-matrix expressions, matrix views and NaN tests.
#include "lorvek/lorvek.h"
#include "lorvek_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// NaN compares unequal even to itself, so a result that should be NaN has to be checked with
// std::isnan; EXPECT_EQ against this constant would fail.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using lorvek_test::error_text;

// Whether expr_to_matrix accepts a V.
template <class V, class = void>
struct has_matrix_view : std::false_type {};
// Chosen only when the call inside decltype compiles for a const V; otherwise substitution fails
// quietly and the primary template's false stands. The call is never evaluated, so no V is
// constructed.
template <class V>
struct has_matrix_view<V, std::void_t<decltype(lorvek::Container::expr_to_matrix(std::declval<const V&>()))>>
    : std::true_type {};

}  // namespace

// Ties go to the first position: in 3, 7, 7, 1 the maximum is reported at index 1. A NaN after the
// first element is passed over, so 5, NaN, 6 gives 6 at index 2.
TEST(LorvekMinMax, TiesAndNaN) {
  struct Case {
    LorvekVector<double> x;
    bool max;
    double value;
    int index;
  };
  const Case cases[] = {
      {{3, 7, 7, 1}, true, 7, 1},  {{2, 1, 1}, false, 1, 1}, {{5, kNaN, 6}, true, 6, 2},
      {{5, kNaN, 4}, false, 4, 2}, {{-1}, true, -1, 0},
  };
  for (const Case& c : cases) {
    // No element has index -1, so an index the call failed to write shows up as a mismatch.
    int index = -1;
    const double v = c.max ? lorvek::max_elem(c.x, index) : lorvek::min_elem(c.x, index);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(index, c.index);
  }
  // A leading NaN stays the result although 5 follows, as with a strict comparison that starts
  // from element 0: 5 > NaN is false, so nothing replaces it.
  int index = -1;
  EXPECT_TRUE(std::isnan(lorvek::max_elem(LorvekVector<double>{kNaN, 5}, index)));
  EXPECT_EQ(index, 0);
}

TEST(LorvekMinMax, ExpressionsAndViews) {
  LorvekVector<float> a{1.f, -4.f, 2.f};
  int index = -1;
  // The product is -1, 4, -2, so the index refers to positions in the expression, here 1.
  EXPECT_EQ(lorvek::max_elem(a * -1.f, index), 4.f);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(lorvek::min_elem(a(lorvek::Range<int>(1, 2))), -4.f);
}

TEST(LorvekMinMax, EmptyInputsRaise) {
  LorvekVector<double> empty;
  EXPECT_EQ(error_text([&] { lorvek::min_elem(empty); }), "lorvek error: min/max_elem called for empty vector \n");
  // Multiplying by 2.0 makes an expression, which reports its own wording; both messages are
  // compared whole, including the space before the newline.
  EXPECT_EQ(error_text([&] { lorvek::max_elem(empty * 2.0); }),
            "lorvek error: min/max_elem called for empty expression \n");
}

// The return value says whether the stored value was replaced. Equal candidates return false,
// which is the behaviour that lets a scan keep the first of several ties, and NaN candidates leave
// the stored value alone.
TEST(LorvekUpdate, StrictComparisons) {
  float f = 1.f;
  EXPECT_FALSE(lorvek::basic_ops::update_max(f, 1.f));
  EXPECT_TRUE(lorvek::basic_ops::update_max(f, 2.f));
  EXPECT_EQ(f, 2.f);
  EXPECT_FALSE(lorvek::basic_ops::update_min(f, std::numeric_limits<float>::quiet_NaN()));
  double d = 0.0;
  EXPECT_FALSE(lorvek::basic_ops::update_max(d, kNaN));
  EXPECT_EQ(d, 0.0);
}

TEST(LorvekSort, SortedCopyKeepsOrientation) {
  LorvekVector<double> row{3, -1, 2};
  LorvekMatrix<double> s = lorvek::base_algo::sort(row);
  EXPECT_EQ(s.rows(), 1);
  EXPECT_EQ(s.cols(), 3);
  EXPECT_EQ(s[0], -1.0);
  EXPECT_EQ(s[1], 2.0);
  EXPECT_EQ(s[2], 3.0);
  EXPECT_EQ(row[0], 3.0);
  EXPECT_EQ(s.use_count(), 1);
  row.set_column(true);
  LorvekMatrix<double> c = lorvek::base_algo::sort(row);
  EXPECT_EQ(c.rows(), 3);
  EXPECT_EQ(c.cols(), 1);
  // An empty default vector sorts to 0 by 1, whereas the three-element row above keeps its 1 by 3
  // shape.
  LorvekMatrix<double> e = lorvek::base_algo::sort(LorvekVector<double>());
  EXPECT_EQ(e.rows(), 0);
  EXPECT_EQ(e.cols(), 1);
}

// Every ordered comparison with NaN is false, so a plain less-than would treat NaN as equivalent
// to both 1 and 2 although 1 < 2. That is not a strict weak ordering, which std::sort requires.
TEST(LorvekSort, NaNGoesLastInsteadOfBreakingTheOrder) {
  LorvekVector<double> x{2, kNaN, 1, kNaN, 0};
  LorvekMatrix<double> s = lorvek::base_algo::sort(x);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(s[2], 2.0);
  EXPECT_TRUE(std::isnan(s[3]) && std::isnan(s[4]));
}

TEST(LorvekSort, IndexOutputBothDirections) {
  LorvekVector<float> in{0.5f, 3.f, -1.f, 2.f};
  in.set_column(true);
  LorvekVector<float> out;
  LorvekVector<int> order;
  lorvek::base_algo::sort(in, out, order, "descend");
  // Zero-based positions in the input: descending order is 3, 2, 0.5, -1, found at 1, 3, 0 and 2.
  const int down[] = {1, 3, 0, 2};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(order[k], down[k]);
  EXPECT_EQ(out[0], 3.f);
  EXPECT_TRUE(out.is_column());
  // The outputs still hold the descending result here, so this also covers overwriting outputs
  // that are already filled.
  lorvek::base_algo::sort(in, out, order, "ascend");
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(out[3], 3.f);
  // Declared outside the try block so that the checks below run even if sort does not throw, in
  // which case the message comparison fails.
  lorvek::error caught("");
  try {
    lorvek::base_algo::sort(in, in, order, "ascend");
  } catch (const lorvek::error& e) {
    caught = e;
  }
  EXPECT_STREQ(caught.getErrId(), "lorvek::error");
  EXPECT_STREQ(caught.what(),
               "lorvek error: sort (const Tin& datain, Tout& dataout, Tind& outind...) called with inplace arguments\n");
}

// Reference values computed independently with exact integer arithmetic:
// state_{k+1} = (state_k * 25214903917 + 11) mod 2^48, drawn integer = state >> 17.
TEST(LorvekRandom, Rand48FromTheEngineSeed) {
  const std::uint64_t states[] = {11717900325121ULL, 127928250295160ULL, 234980157041187ULL, 94571660010226ULL,
                                  159171116698901ULL};
  const std::uint32_t drawn[] = {89400484u, 976015093u, 1792756325u, 721524505u, 1214379247u};
  lorvek::random::rand48 g(78606);
  // The seed is the whole 48-bit state as given, not its upper part as with the C library's
  // srand48.
  EXPECT_EQ(g.state(), 78606u);
  for (int k = 0; k < 5; ++k) {
    // The state advances before the bits are taken, so the first draw is 11717900325121 >> 17 =
    // 89400484, from the new state and not from the seed. Dropping 17 of 48 bits leaves draws
    // below 2^31.
    EXPECT_EQ(g(), drawn[k]);
    EXPECT_EQ(g.state(), states[k]);
  }
  // The float distribution: drawn integer rounded to float, times 2^-31 (exact).
  lorvek::random::rand48 h(78606);
  lorvek::random::uniform_01<lorvek::random::rand48, float> uf(h);
  // Floats near 89400484 are 8 apart, so it lies midway between 89400480 and 89400488 and rounds
  // to the even choice, 89400480. Hence this value is slightly below the double result for the
  // same draw.
  EXPECT_EQ(uf(), 0.0416303426027298f);
  EXPECT_EQ(uf(), 0.454492449760437f);
  lorvek::random::rand48 d(78606);
  lorvek::random::uniform_01<lorvek::random::rand48, double> ud(d);
  EXPECT_EQ(ud(), 0.04163034446537495);
  EXPECT_EQ(ud(), 0.45449244463816285);
}

TEST(LorvekRandom, ReseedRepeatsTheSequence) {
  lorvek::random::rand48 g(78606);
  std::uint32_t first[4];
  for (auto& v : first) v = g();
  for (int k = 0; k < 17; ++k) g();
  g.seed(78606);
  for (auto v : first) EXPECT_EQ(g(), v);
  // Seeds are reduced modulo 2^48, so 2^48 + 5 leaves 5.
  lorvek::random::rand48 big((1ULL << 48) + 5);
  EXPECT_EQ(big.state(), 5u);
}

TEST(LorvekRandom, FloatResultsReachOneOnlyByRounding) {
  lorvek::random::rand48 g(0);
  lorvek::random::uniform_01<lorvek::random::rand48, float> uf(g);
  // Just below 2^31 floats are 128 apart. 2^31 - 1 rounds up to 2^31 and gives exactly 1, while
  // 2^31 - 65 is nearer to 2^31 - 128 and gives the largest float below 1.
  EXPECT_EQ(uf.from_integer(0x7FFFFFFFu), 1.0f);
  EXPECT_EQ(uf.from_integer(0x7FFFFFFFu - 64u), std::nextafter(1.0f, 0.0f));
  lorvek::random::uniform_01<lorvek::random::rand48, double> ud(g);
  // A double holds all 31 bits exactly, so no rounding can reach 1.
  EXPECT_LT(ud.from_integer(0x7FFFFFFFu), 1.0);
}

TEST(LorvekConstMatrix, ShapeAndAssignment) {
  // A negative row count becomes 0 while the column count is kept.
  auto e = lorvek::basic_ops::const_matrix(0.f, -3, 4);
  EXPECT_EQ(e.rows(), 0);
  EXPECT_EQ(e.cols(), 4);
  LorvekVector<float> v(2, 1.f);
  v.set_text(true);
  // Assignment replaces the length, the orientation and the text flag together, not just the
  // elements.
  v = lorvek::basic_ops::const_matrix(0.f, 5, 1);
  EXPECT_EQ(v.size(), 5);
  EXPECT_TRUE(v.is_column());
  EXPECT_FALSE(v.is_text());
  EXPECT_EQ(v[4], 0.f);
  EXPECT_NE(error_text([&] { v = lorvek::basic_ops::const_matrix(0.f, 2, 2); }), "no error");
}

TEST(LorvekMatrixView, VectorsAsMatricesAndNaNTests) {
  LorvekVector<float> v(5, 1.f);
  v.set_column(true);
  auto m = lorvek::Container::expr_to_matrix(v);
  EXPECT_EQ(m.rows(), 5);
  EXPECT_EQ(m.cols(), 1);
  // Equal pointers show that the view refers to the vector's own elements instead of a copy.
  EXPECT_EQ(m.data(), v.data());
  v.set_column(false);
  auto r = lorvek::Container::expr_to_matrix(v);
  EXPECT_EQ(r.rows(), 1);
  EXPECT_EQ(r.cols(), 5);
  EXPECT_FALSE(lorvek::basic_ops::any_isnan(r));
  // Contiguous elements only: a strided view would be misread as contiguous.
  static_assert(has_matrix_view<VectorRange<float>>::value, "contiguous view");
  static_assert(!has_matrix_view<VectorSlice<float>>::value, "strided view");
  v[3] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(lorvek::basic_ops::any_isnan(lorvek::Container::expr_to_matrix(v)));

  // Complex values: NaN in either part; huge finite parts do not overflow the magnitude.
  const float big = std::numeric_limits<float>::max();
  LorvekVector<cplx<float>> z{cplx<float>(big, big), cplx<float>(1, 2)};
  EXPECT_FALSE(lorvek::basic_ops::any_isnan(z));
  // Squaring 1e30 overflows float; the magnitude itself (about 1.414e30) does not.
  EXPECT_NEAR(lorvek::lorvek_cplx_class::abs(cplx<float>(1e30f, 1e30f)), 1.41421356e30f, 1e24f);
  EXPECT_FALSE(lorvek::basic_ops::any_isinf(LorvekVector<cplx<float>>{cplx<float>(1e30f, -1e30f)}));
  z[1].im = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(lorvek::basic_ops::any_isnan(z));
  // The vector above has its NaN in the imaginary part; this scalar covers the real part.
  EXPECT_TRUE(lorvek::basic_ops::is_nan(cplx<double>(kNaN, 0)));
  EXPECT_FALSE(lorvek::basic_ops::is_nan(cplx<double>(0, 0)));
}
