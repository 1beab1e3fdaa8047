// Storage sharing, deep copies, shape rules of assignment and resize, views and index
// types of the container library.
#include "lorvek/lorvek.h"
#include "lorvek_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using lorvek::Range;
using lorvek::Slice;

namespace {

using lorvek_test::error_text;

// Tail shared by the six classes' refusals of a 2d source: each message is "lorvek error: ", the
// class's own prefix, then this text. The newline belongs to the message, so a comparison without
// it fails.
const std::string kOrientation =
    "adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)\n";

// True when the low four address bits are zero. A null pointer passes too, so this says something
// only about vectors that hold elements.
bool aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

// Copies the elements out so that one comparison covers length and contents. Orientation and the
// text flag are lost here and need their own checks.
std::vector<float> values(const LorvekVector<float>& v) { return std::vector<float>(v.begin(), v.end()); }

}  // namespace

TEST(LorvekVector, DefaultConstructionHasOwnEmptyStorage) {
  LorvekVector<float> v;
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_FALSE(v.is_column());
  EXPECT_FALSE(v.is_text());
  // Even without elements there is a counted storage, which later copies can join.
  EXPECT_EQ(v.use_count(), 1);
}

TEST(LorvekVector, ConstructionFillsARowVectorWithAlignedElements) {
  LorvekVector<float> f(5, 0.1);  // a double value is rounded to float
  ASSERT_EQ(f.size(), 5);
  EXPECT_EQ(f.rows(), 1);
  EXPECT_EQ(f.cols(), 5);
  // The comparison has to be with 0.1f: the stored float widened to double differs from 0.1.
  EXPECT_EQ(f[4], 0.1f);
  EXPECT_TRUE(aligned16(f.data()));
  LorvekVector<cplx<double>> c(3, cplx<double>(1, 2));
  EXPECT_TRUE(aligned16(c.data()));
  // A fill value does not matter at length 0: the data pointer is null, as after default
  // construction.
  EXPECT_EQ(LorvekVector<double>(0, 1.0).data(), nullptr);
}

TEST(LorvekVector, CopiesShareElementsAndCounts) {
  LorvekVector<float> a(3, 1.f);
  {
    // The inner block ends this sharer's life, so the count goes 1, 2, 1 while the 7 written
    // through it stays in the common elements.
    LorvekVector<float> b(a);
    EXPECT_EQ(a.use_count(), 2);
    b[1] = 7.f;
    EXPECT_EQ(a[1], 7.f);
    EXPECT_TRUE(a.shares_storage_with(b));
  }
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(a[1], 7.f);
}

TEST(LorvekVector, DestroyingTheFirstSharerKeepsTheElements) {
  // Allocated on the heap so that the first sharer can go before the second. The elements must
  // belong to the last holder, not to the vector that created them.
  auto* a = new LorvekVector<double>(4, 2.5);
  LorvekVector<double> b(*a);
  delete a;
  EXPECT_EQ(b.use_count(), 1);
  EXPECT_EQ(b[3], 2.5);
}

TEST(LorvekVectorDC, CopiesAreIndependent) {
  LorvekVectorDC<float> a{1.f, 2.f, 3.f};
  a.set_column(true);
  // Unlike LorvekVector, copying here duplicates the elements, so both counts stay 1. The
  // orientation is carried over with the values.
  LorvekVectorDC<float> b(a);
  b[0] = 9.f;
  EXPECT_EQ(a[0], 1.f);
  EXPECT_TRUE(b.is_column());
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(b.use_count(), 1);
}

TEST(LorvekVector, AssignmentCopiesIntoOwnStorage) {
  LorvekVector<float> a{1.f, 2.f};
  LorvekVector<float> b;
  // Joins b's storage while it is still empty, to show that a later assignment fills that storage
  // instead of replacing it for b alone.
  LorvekVector<float> shareB(b);
  // Copy construction shares but assignment copies: b keeps its storage and its sharers, and no
  // link to a arises.
  b = a;
  EXPECT_FALSE(b.shares_storage_with(a));
  b[0] = 5.f;
  EXPECT_EQ(a[0], 1.f);
  EXPECT_EQ(shareB[0], 5.f);  // the other sharer sees the assigned elements
}

TEST(LorvekVector, ResizeKeepsValuesAndCapacity) {
  LorvekVector<float> v{1.f, 2.f, 3.f};
  // Growth from 3 to 5 keeps 1, 2, 3 and puts the fill value only into elements 3 and 4.
  v.resize(5, 4.f);
  EXPECT_EQ(v[2], 3.f);
  EXPECT_EQ(v[4], 4.f);
  const int cap = v.capacity();
  // Length 0 reports a null data pointer although the room is retained, so data() cannot be used
  // to tell whether a buffer is held.
  v.resize(0);
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(v.capacity(), cap);
  v.resize(2);
  EXPECT_EQ(v[0], 0.f);  // new elements are zero even where the buffer held values
}

namespace {
// A vector of `n` copies of `mark` emptied, then regrown past its old length within its room
// and past it: resize must give zeros (value-initialised elements) wherever the storage held
// the marks or nothing; resize_for_overwrite keeps the block within its room.
template <class T>
void regrowthZeroes(T mark) {
  // The mark must differ from T(), otherwise a leftover element could not be told from a zeroed
  // one.
  LorvekVector<T> v(24, mark);
  T const* block = v.data();
  v.resize(0);
  // 16 elements fit the room of the former 24, so the block is reused and still carries old marks
  // unless resize clears them.
  v.resize(16);
  ASSERT_EQ(v.size(), 16);
  EXPECT_EQ(v.data(), block);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(v[i] == T()) << i;
  v.resize(1000);
  // Covers both the 16 elements carried over, already zero, and the 984 added ones.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(v[i] == T()) << i;

  LorvekVector<T> w(24, mark);
  LorvekVector<T> sharer(w);
  T const* room = w.data();
  w.resize(3);
  // Grows from 3 to 20 within the room for 24, so the block must not move. The values of the added
  // elements are not promised and are not read before they are written below.
  w.resize_for_overwrite(20);
  ASSERT_EQ(w.size(), 20);
  EXPECT_EQ(w.data(), room);
  // The length is part of the shared storage, so a resize through one sharer changes it for the
  // other.
  EXPECT_EQ(sharer.size(), 20);
  // Gives the 20 elements known values, so that the check after the move to a new block tests the
  // moving and not leftovers.
  for (int i = 0; i < 20; ++i) w[i] = T();
  w.resize_for_overwrite(500);  // past its room: a new block, the first 20 moved over
  ASSERT_EQ(w.size(), 500);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(w[i] == T()) << i;
  // A negative length is treated as 0 and raises no error.
  w.resize_for_overwrite(-1);
  EXPECT_TRUE(w.empty());
}
}  // namespace

TEST(LorvekVector, RegrowthZeroesEveryElementTypeAndOverwriteGrowthReusesTheRoom) {
  regrowthZeroes<float>(-7.5f);
  regrowthZeroes<double>(3.25);
  regrowthZeroes<int>(-9);
  regrowthZeroes<unsigned char>(200);
  regrowthZeroes<signed char>(-3);
  {
    SCOPED_TRACE("complex");
    // Both parts of the mark are nonzero, so a part left uncleared would show.
    LorvekVector<cplx<float>> v(24, cplx<float>(2.f, -1.f));
    v.resize(0);
    v.resize(30);
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(v[i].re == 0.f && v[i].im == 0.f) << i;
  }
  {
    SCOPED_TRACE("flags");
    LorvekVector<BoolEl> v(24, BoolEl(true));
    v.resize(0);
    v.resize(30);
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(static_cast<bool>(v[i])) << i;
  }
}

TEST(LorvekVector, ResizeFromOwnElementReadsItBeforeTheBufferMoves) {
  LorvekVector<double> v{1.0, 2.0};
  // The fill value is an element of v itself. It has to be taken before the growth to 1000 gives
  // up the old buffer, or the fill would read released memory.
  v.resize(1000, v[1]);
  EXPECT_EQ(v[999], 2.0);
}

TEST(LorvekVector, ResizeSeenByEverySharerWithoutDanglingPointer) {
  LorvekVector<float> a(2, 1.f);
  LorvekVector<float> b(a);
  b.resize(4096, 3.f);  // reallocates the shared buffer
  ASSERT_EQ(a.size(), 4096);
  // Both vectors must report the new buffer: a pointer that a had kept from before the growth
  // would dangle.
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(a[0], 1.f);
  EXPECT_EQ(a[4095], 3.f);
}

TEST(LorvekVector, ShapeResize) {
  struct Case {
    int rows, cols, len;
    bool col;
  };
  // One row gives a row vector and one column a column vector. 1 x 1 and 0 x 0 fit both, so they
  // keep the column flag set beforehand.
  const Case cases[] = {{1, 5, 5, false}, {5, 1, 5, true}, {1, 1, 1, true}, {0, 0, 0, true}};
  for (const Case& c : cases) {
    LorvekVector<float> v(3, 1.f);
    v.set_column(true);
    v.resize_shape(c.rows, c.cols);
    EXPECT_EQ(v.size(), c.len);
    EXPECT_EQ(v.is_column(), c.col) << c.rows << "x" << c.cols;
  }
  LorvekVector<float> v(3, 1.f);
  const std::string msg = error_text([&] { v.resize_shape(2, 3); });
  // The message carries a file name and a line number between its start and its end, so only those
  // two parts are compared.
  EXPECT_EQ(msg.rfind("lorvek error: in file ", 0), 0u) << msg;
  EXPECT_NE(msg.find("\n2d resize of vector requested."), std::string::npos) << msg;
  EXPECT_EQ(v.size(), 3);
}

TEST(LorvekVector, AssignmentOrientationRules) {
  LorvekVector<float> col3(3, 1.f);
  col3.set_column(true);
  LorvekVector<float> row;
  row.set_text(true);
  // A source of three elements in a column decides the orientation of the target, and the
  // assignment clears the text flag.
  row = col3;
  EXPECT_TRUE(row.is_column());
  EXPECT_EQ(row.size(), 3);
  EXPECT_FALSE(row.is_text());

  LorvekVector<float> one(1, 2.f);
  LorvekVector<float> target(4, 0.f);
  target.set_column(true);
  target = one;  // a 1 x 1 source keeps the orientation
  EXPECT_TRUE(target.is_column());
  EXPECT_EQ(target.size(), 1);

  // Assigned from itself, a text vector keeps its elements and shape but is text no more.
  LorvekVector<float> text{115.f, 105.f};
  text.set_text(true);
  LorvekVector<float>& same = text;
  // A shortcut that returns at once when source and target are the same object would leave the
  // text flag set.
  text = same;
  EXPECT_FALSE(text.is_text());
  EXPECT_EQ(text.size(), 2);
  EXPECT_EQ(text[1], 105.f);
}

TEST(LorvekVector, TwoDimensionalSourceRaisesThePrefixedOrientationError) {
  LorvekMatrix<float> m(2, 3);
  LorvekVector<float> v(2, 1.f);
  LorvekVectorDC<float> dc(2, 1.f);
  LorvekVectorAR<float, 3> ar{1.f};
  float buf[6] = {};
  // This view has exactly the 6 elements of the 2 x 3 source, so the refusal comes from the shape
  // and not from a length mismatch.
  VectorRange<float> r(buf, 6);
  VectorSlice<float> s(buf, 3, 2);
  int idx[2] = {0, 1};
  VectorIndex<float> ix(buf, 6, idx, 2);
  EXPECT_EQ(error_text([&] { v = m; }), "lorvek error: LorvekVector:: " + kOrientation);
  EXPECT_EQ(error_text([&] { dc = m; }), "lorvek error: LorvekVectorDC:: " + kOrientation);
  EXPECT_EQ(error_text([&] { ar = m; }), "lorvek error: LorvekVectorAR:: " + kOrientation);
  EXPECT_EQ(error_text([&] { r = m; }), "lorvek error: VectorRange:: " + kOrientation);
  EXPECT_EQ(error_text([&] { s = m; }), "lorvek error: VectorSlice:: " + kOrientation);
  EXPECT_EQ(error_text([&] { ix = m; }), "lorvek error: VectorIndex:: " + kOrientation);
  EXPECT_EQ(v.size(), 2);  // refused before any change
}

TEST(LorvekVector, ReinitAndSwap) {
  LorvekVector<int> a{1, 2, 3};
  LorvekVector<int> keep(a);
  a.set_column(true);
  // Detaches a from the common storage instead of emptying it: keep still has its three elements
  // and is now their only holder, while a stays a column.
  a.reinit();
  EXPECT_EQ(a.size(), 0);
  EXPECT_TRUE(a.is_column());
  EXPECT_EQ(keep.size(), 3);
  EXPECT_EQ(keep.use_count(), 1);

  LorvekVector<int> b{7};
  keep.swap(b);
  EXPECT_EQ(keep.size(), 1);
  EXPECT_EQ(keep[0], 7);
  EXPECT_EQ(b.size(), 3);
}

TEST(LorvekVector, GrowingAVectorOfVectorsMakesIndependentDeepCopies) {
  LorvekVector<LorvekVector<float>> vv(2, LorvekVector<float>());
  LorvekVector<float> proto(8, 0.5f);
  proto.set_column(true);
  // Although copying a LorvekVector normally shares, the elements added here must each get storage
  // of their own. Otherwise the write to vv[2] below would also change proto and vv[3].
  vv.resize(4, proto);
  ASSERT_EQ(vv.size(), 4);
  EXPECT_FALSE(vv[2].shares_storage_with(proto));
  EXPECT_FALSE(vv[2].shares_storage_with(vv[3]));
  EXPECT_EQ(vv[3].size(), 8);
  EXPECT_TRUE(vv[3].is_column());
  vv[2][0] = 9.f;
  EXPECT_EQ(proto[0], 0.5f);
  EXPECT_EQ(vv[3][0], 0.5f);
  vv.resize(1, proto);
  EXPECT_EQ(vv.size(), 1);
  // Neither growing nor shrinking may leave a hidden sharer of proto behind.
  EXPECT_EQ(proto.use_count(), 1);
}

TEST(LorvekVector, AppendAndReserve) {
  LorvekVectorDC<int> v;
  v.reserve(10);
  const int* before = nullptr;
  for (int i = 0; i < 10; ++i) {
    v.push_back(i);
    // The pointer is taken after the first append because data() is null while the length is 0,
    // even with room reserved.
    if (i == 0) before = v.data();
  }
  EXPECT_EQ(v.data(), before);  // no reallocation within the reserved capacity
  EXPECT_EQ(v.size(), 10);
  EXPECT_EQ(v[9], 9);
}

TEST(LorvekExpression, ElementWiseArithmeticAndConcatenation) {
  LorvekVector<float> a{1.f, 2.f, 3.f};
  LorvekVectorDC<float> b{4.f, 5.f, 6.f};
  // Element 2 is 3 * 2 + 6 = 12.
  LorvekVector<float> r = a * 2.f + b;
  EXPECT_EQ(r[2], 12.f);
  LorvekVector<double> p = lorvek::Expression::pow(a, 2.0);
  EXPECT_EQ(p[2], 9.0);
  r = horzcat(a, b);
  ASSERT_EQ(r.size(), 6);
  EXPECT_EQ(r[3], 4.f);
  // r holds 1 to 6 and becomes 1 to 6 followed by 1, 2, 3, so r[5] is 6 and r[6] is the first
  // element of a.
  r = horzcat(r, a);  // the target is also an operand and grows
  ASSERT_EQ(r.size(), 9);
  EXPECT_EQ(r[5], 6.f);
  EXPECT_EQ(r[6], 1.f);
  LorvekVector<float> g{1.f, 2.f};
  // The view points into g's old buffer while g grows from 2 to 102 elements. Its two values must
  // be read before that buffer is released.
  g = horzcat(g(Range<int>(0, 1)), LorvekVector<float>(100, 3.f));  // view of the moving buffer
  ASSERT_EQ(g.size(), 102);
  EXPECT_EQ(g[0], 1.f);
  EXPECT_EQ(g[1], 2.f);
  EXPECT_EQ(g[101], 3.f);
  // Two rows of three stack to a 2 x 3 matrix: row 0 is a and row 1 is b, so m(1, 2) is b[2].
  LorvekMatrix<float> m(vertcat(a, b));
  EXPECT_EQ(m.rows(), 2);
  EXPECT_EQ(m.cols(), 3);
  EXPECT_EQ(m(1, 2), 6.f);
  EXPECT_EQ(m(0, 1), 2.f);
  EXPECT_EQ(error_text([&] { r = a + LorvekVector<float>(2, 0.f); }),
            "lorvek error: vec_plus:: sizes of arguments do not match\n");
}

TEST(LorvekExpression, ComplexConjugateTimesReal) {
  LorvekVector<cplx<float>> z{cplx<float>(1, 2), cplx<float>(-3, 4)};
  // Only the imaginary sign flips before scaling: 1 + 2i becomes 1 - 2i and then 2 - 4i.
  LorvekVector<cplx<float>> w = conj(z) * 2.f;
  EXPECT_EQ(w[0], cplx<float>(2, -4));
  EXPECT_EQ(w[1], cplx<float>(-6, -8));
}

TEST(LorvekExpression, FloatCopyIsExactForEveryAlignment) {
  LorvekVector<float> src(37, 0.f);
  for (int i = 0; i < 37; ++i) src[i] = static_cast<float>(i) * 0.25f;
  for (int off = 0; off < 4; ++off) {
    LorvekVector<float> dst(40, -1.f);
    // Range ends are inclusive, so 33 elements are copied. The source start stays at 3 while the
    // target start runs over four offsets, giving four relative alignments.
    dst(Range<int>(off, off + 32)) = src(Range<int>(3, 35));
    for (int i = 0; i < 33; ++i) ASSERT_EQ(dst[off + i], src[3 + i]) << off << " " << i;
    // The -1 elements around the target catch writes past either end. At offset 0 there is no
    // element before it.
    if (off > 0) {
      EXPECT_EQ(dst[off - 1], -1.f);
    }
    EXPECT_EQ(dst[off + 33], -1.f);
  }
  // Overlapping shift towards higher indices: element-by-element result.
  LorvekVector<float> v{0.f, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f};
  // Assignment through a view runs upwards without a temporary: v[1] takes v[0], v[2] then takes
  // the new v[1], and the 0 spreads to the end. A memmove would give 0, 0, 1, 2 and so on.
  v(Range<int>(1, 9)) = v(Range<int>(0, 8));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], 0.f);
}

TEST(LorvekExpression, VectorisedArithmeticEqualsTheElementLoop) {
  for (int n : {0, 1, 3, 4, 7, 33}) {
    for (int off = 0; off < 4; ++off) {
      LorvekVector<float> a(n + 4, 0.f), b(n + 4, 0.f), c(n + 4, 0.f), dst(n + 4, 0.f);
      for (int i = 0; i < n + 4; ++i) {
        a[i] = 0.1f * static_cast<float>(i) - 1.3f;
        b[i] = 1.7f / static_cast<float>(i + 1);
        c[i] = static_cast<float>(i % 5) - 2.2f;
      }
      // The operands start at elements 1, 2 and 0, so they are aligned differently from each
      // other. For n = 0 the ranges end one before they start and are empty.
      VectorRange<float> ra = a(Range<int>(1, n)), rb = b(Range<int>(2, n + 1)), rc = c(Range<int>(0, n - 1));
      dst(Range<int>(off, off + n - 1)) = (ra * rb + rc) / 3.f - ra;
      for (int i = 0; i < n; ++i) {
        // Same operations in the same order as the expression, which is why exact equality is
        // asked for and no tolerance.
        const float ref = (ra[i] * rb[i] + rc[i]) / 3.f - ra[i];
        ASSERT_EQ(dst[off + i], ref) << n << " " << off << " " << i;
      }
    }
  }
  // In place, and shifted onto itself towards higher indices: element-by-element results.
  LorvekVector<float> v(12, 0.f);
  for (int i = 0; i < 12; ++i) v[i] = static_cast<float>(i);
  v = v * 2.f;
  EXPECT_EQ(v[11], 22.f);
  // Adding 0 makes the source an arithmetic expression instead of a plain copy, and the same
  // upward overwriting must result.
  v(Range<int>(1, 11)) = v(Range<int>(0, 10)) + 0.f;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(v[i], 0.f);
}

TEST(LorvekViews, RangesAndSlicesWriteThrough) {
  LorvekVector<float> v(10, 0.f);
  // Assigning an index range stores the indices as values: v becomes 0 to 9.
  v = Range<int>(0, 9);
  // Selects elements 1, 3, 5, 7 and 9 without copying, so filling the slice with 0 leaves the even
  // positions alone.
  VectorSlice<float> odd = v(Slice<int>(1, 9, 2));
  ASSERT_EQ(odd.size(), 5);
  EXPECT_EQ(odd[4], 9.f);
  odd = 0.f;
  EXPECT_EQ(v[3], 0.f);
  EXPECT_EQ(v[4], 4.f);
  VectorRange<float> mid = v(Range<int>(2, 4));
  mid = LorvekVector<float>{7.f, 8.f, 9.f};
  EXPECT_EQ(v[2], 7.f);
  EXPECT_EQ(v[4], 9.f);
  // With a negative stride the pointer names the first element of the view, here the last of v,
  // and the view walks down to v[0].
  VectorSlice<float> rev(v.data() + 9, 10, -1);
  EXPECT_EQ(rev[0], v[9]);
  EXPECT_EQ(rev[9], v[0]);
  LorvekVector<int> idx{9, 0};
  VectorIndex<float> pick = v(idx);
  EXPECT_EQ(pick[0], v[9]);
}

TEST(LorvekViews, AssignmentFromAViewOfTheSameTypeWritesThrough) {
  const std::string kLength = "operator=: source length does not match the length of the view\n";
  {
    LorvekVector<float> a{1.f, 2.f, 3.f}, b{7.f, 8.f, 9.f};
    VectorRange<float> r = a(Range<int>(0, 1));
    const VectorRange<float> copy(r);  // copy construction copies the view
    EXPECT_EQ(copy.data(), a.data());
    VectorRange<float> src = b(Range<int>(1, 2));
    // Writes b[1] and b[2] into a[0] and a[1]. If assignment merely repointed the view, r.data()
    // would move to b and a would stay unchanged.
    r = src;
    EXPECT_EQ(r.data(), a.data());
    EXPECT_EQ(a[0], 8.f);
    EXPECT_EQ(a[1], 9.f);
    EXPECT_EQ(a[2], 3.f);
    EXPECT_EQ(b[1], 8.f);
    VectorRange<float> longer = b.all();
    EXPECT_EQ(error_text([&] { r = longer; }), "lorvek error: VectorRange:: " + kLength);
    // The length is compared before anything is written, so the refused assignment leaves a as it
    // was.
    EXPECT_EQ(a[0], 8.f);
  }
  {
    LorvekVector<float> a{1.f, 2.f, 3.f}, b{7.f, 8.f, 9.f};
    VectorSlice<float> s(a.data(), 2, 2);
    // The target covers a[0] and a[2], the source reads b[2] and then b[0]. So a becomes 9, 2, 7,
    // with the element between the strides untouched.
    s = VectorSlice<float>(b.data() + 2, 2, -2);
    EXPECT_EQ(s.data(), a.data());
    EXPECT_EQ(a[0], 9.f);
    EXPECT_EQ(a[1], 2.f);
    EXPECT_EQ(a[2], 7.f);
    EXPECT_EQ(error_text([&] { s = VectorSlice<float>(b.data(), 3, 1); }), "lorvek error: VectorSlice:: " + kLength);
  }
  {
    LorvekVector<float> a{1.f, 2.f, 3.f}, b{7.f, 8.f, 9.f};
    LorvekVector<int> ia{2, 0}, ib{1, 1}, ib3{0, 1, 2};
    VectorIndex<float> pick = a(ia);
    // The source index may repeat: b[1] is read twice and lands in a[2] and a[0].
    pick = b(ib);
    EXPECT_EQ(a[0], 8.f);
    EXPECT_EQ(a[1], 2.f);
    EXPECT_EQ(a[2], 8.f);
    EXPECT_EQ(error_text([&] { pick = b(ib3); }), "lorvek error: VectorIndex:: " + kLength);
  }
  // Temporary views too; the element-by-element rule holds for overlapping views.
  LorvekVector<float> a{1.f, 2.f, 3.f}, b{7.f, 8.f, 9.f};
  a(Range<int>(1, 2)) = b(Range<int>(0, 1));
  EXPECT_EQ(a[1], 7.f);
  EXPECT_EQ(a[2], 8.f);
}

TEST(LorvekViews, RebindRePointsWithoutWriting) {
  LorvekVector<float> a{1.f, 2.f, 3.f}, b{7.f, 8.f, 9.f, 10.f};
  VectorRange<float> r = a(Range<int>(0, 1));
  r.set_text(true);
  // Only the view changes: it now covers b[1] to b[3] as a column, and the text flag set before is
  // dropped.
  r.rebind(b.data() + 1, 3, true);
  EXPECT_EQ(r.data(), b.data() + 1);
  EXPECT_EQ(r.size(), 3);
  EXPECT_TRUE(r.is_column());
  EXPECT_FALSE(r.is_text());
  EXPECT_EQ(r[2], 10.f);
  r.rebind(a(Range<int>(2, 2)));
  EXPECT_EQ(r.data(), a.data() + 2);
  EXPECT_EQ(r.size(), 1);
  EXPECT_FALSE(r.is_column());
  // A refused rebind leaves the view as it was.
  EXPECT_EQ(error_text([&] { r.rebind(b.data(), -1); }), "lorvek error: VectorRange:: VectorRange(data, length): negative length\n");
  EXPECT_EQ(r.data(), a.data() + 2);

  VectorSlice<float> s = a(Slice<int>(0, 2, 2));
  // Starting at b[3] with stride -3, the second element is b[0], which is 7.
  s.rebind(b.data() + 3, 2, -3);
  EXPECT_EQ(s.stride(), -3);
  EXPECT_EQ(s[1], 7.f);
  s.rebind(b(Slice<int>(1, 3, 1)));
  EXPECT_EQ(s.stride(), 1);
  EXPECT_EQ(s.size(), 3);
  EXPECT_EQ(s[0], 8.f);

  LorvekVector<int> ia{0}, ib{3, 2};
  VectorIndex<float> pick = a(ia);
  pick.rebind(b.data(), b.size(), ib.data(), ib.size());
  EXPECT_EQ(pick.size(), 2);
  EXPECT_EQ(pick[0], 10.f);
  // Index 3 is valid for the four elements of b but not for the three of a, so rebinding checks
  // each index against the length passed in.
  EXPECT_EQ(error_text([&] { pick.rebind(a.data(), a.size(), ib.data(), ib.size()); }),
            "lorvek error: VectorIndex:: VectorIndex(data, index, length): index outside the viewed elements\n");
  // The refused rebind left pick on b, where its second index selects b[2].
  EXPECT_EQ(pick[1], 9.f);
  pick.rebind(a(ia));
  EXPECT_EQ(pick.size(), 1);
  EXPECT_EQ(pick[0], 1.f);
  EXPECT_EQ(a[0], 1.f);  // nothing was written
  EXPECT_EQ(a[1], 2.f);
  EXPECT_EQ(a[2], 3.f);
  EXPECT_EQ(b[0], 7.f);
  EXPECT_EQ(b[3], 10.f);
}

// A target that the source reads is filled as if the source had been evaluated first. The
// targets have room to spare, so the buffer need not move and evaluation in place (which
// would read overwritten elements) is what has to be avoided.
TEST(LorvekAliasing, VectorSourcesThatReadTheTarget) {
  auto make = [](std::initializer_list<float> values, bool col) {
    LorvekVector<float> v;
    v.reserve(32);
    // Assignment reuses the reserved storage, so the 32 elements of room remain for the cases
    // below.
    v = LorvekVector<float>(values);
    v.set_column(col);
    return v;
  };
  const LorvekVector<float> w{9.f, 8.f};
  {
    LorvekVector<float> v = make({1.f, 2.f, 3.f}, false);
    // Written in place, 9 and 8 would overwrite the first two elements before they are read,
    // giving 9, 8, 9, 8, 9.
    v = horzcat(w, v);
    EXPECT_EQ(values(v), (std::vector<float>{9.f, 8.f, 1.f, 2.f, 3.f}));
  }
  {
    LorvekVector<float> v = make({1.f, 2.f, 3.f}, false);
    v = horzcat(v, v);
    EXPECT_EQ(values(v), (std::vector<float>{1.f, 2.f, 3.f, 1.f, 2.f, 3.f}));
  }
  {
    LorvekVector<float> v = make({1.f, 2.f, 3.f, 4.f, 5.f}, false);
    // In place, the second half would read elements already replaced: 5, 4, 3, 4, 5.
    v = v(Slice<int>(4, 0, -1));  // same length, read backwards
    EXPECT_EQ(values(v), (std::vector<float>{5.f, 4.f, 3.f, 2.f, 1.f}));
    // In place, the first 5 would be read again for each following element and fill the vector.
    v = horzcat(v(Range<int>(0, 0)), v(Range<int>(0, 3)));  // shifted up by one
    EXPECT_EQ(values(v), (std::vector<float>{5.f, 5.f, 4.f, 3.f, 2.f}));
  }
  {
    LorvekVector<float> v = make({1.f, 2.f, 3.f}, false);
    const LorvekVector<int> order{2, 0, 1};
    // In place, v[0] becomes 3 first and is then read for v[1], so all three would end as 3.
    v = v(order);
    EXPECT_EQ(values(v), (std::vector<float>{3.f, 1.f, 2.f}));
  }
  {
    LorvekVector<float> c = make({1.f, 2.f}, true);
    LorvekVector<float> wc = w;
    wc.set_column(true);
    c = vertcat(wc, c);
    EXPECT_EQ(values(c), (std::vector<float>{9.f, 8.f, 1.f, 2.f}));
    EXPECT_TRUE(c.is_column());
  }
  {
    LorvekVector<float> v = make({1.f, 2.f, 3.f, 4.f}, false);
    // Compound assignment needs the same care: in place, the third element would be 3 + 5 = 8 and
    // the fourth 4 + 5 = 9.
    v += v(Slice<int>(3, 0, -1));
    EXPECT_EQ(values(v), (std::vector<float>{5.f, 5.f, 5.f, 5.f}));
    v *= v;
    EXPECT_EQ(values(v), (std::vector<float>{25.f, 25.f, 25.f, 25.f}));
  }
  // Sources that read each element at or ahead of where it is written stay in place.
  LorvekVector<float> v = make({1.f, 2.f, 3.f, 4.f}, false);
  const float* const buffer = v.data();
  v = v * 2.f + 1.f;
  v = horzcat(v, w);
  EXPECT_EQ(v.data(), buffer);
  EXPECT_EQ(values(v), (std::vector<float>{3.f, 5.f, 7.f, 9.f, 9.f, 8.f}));
  // Element i reads element i + 2, which has not been written yet, so no second buffer is needed.
  v = v(Range<int>(2, 5));
  EXPECT_EQ(v.data(), buffer);
  EXPECT_EQ(values(v), (std::vector<float>{7.f, 9.f, 9.f, 8.f}));
}

TEST(LorvekAliasing, MatrixSourcesThatReadTheTarget) {
  // m is 2 x 3 with m(i, j) = 10 i + j, in a buffer with room for 12 elements.
  auto make = [] {
    LorvekMatrix<double> m(3, 4);
    LorvekMatrix<double> v(2, 3);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 2; ++i) v(i, j) = 10 * i + j;
    m = v;
    return m;
  };
  const LorvekVector<double> r{7, 8, 9};
  {
    LorvekMatrix<double> m = make();
    // Storage is by columns, so a third row shifts every column but the first: m(0, 1) moves from
    // position 2 to 3. In place, the 7 of r would land on position 2 before m(0, 1) is read.
    m = vertcat(m, r);
    ASSERT_EQ(m.rows(), 3);
    ASSERT_EQ(m.cols(), 3);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(m(0, j), j) << j;
      EXPECT_EQ(m(1, j), 10 + j) << j;
      EXPECT_EQ(m(2, j), 7 + j) << j;
    }
  }
  {
    LorvekMatrix<double> m = make();
    // Here the first write already destroys m(0, 0), which is needed next.
    m = vertcat(r, m);
    ASSERT_EQ(m.rows(), 3);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(m(0, j), 7 + j) << j;
      EXPECT_EQ(m(1, j), j) << j;
      EXPECT_EQ(m(2, j), 10 + j) << j;
    }
  }
  {
    LorvekMatrix<double> m = make();
    // In place, the lower half would read the 2 and 12 just written instead of 0 and 10.
    m = vertcat(m.col(2), m.col(0));  // the second half reads the overwritten first column
    ASSERT_EQ(m.rows(), 4);
    ASSERT_EQ(m.cols(), 1);
    EXPECT_EQ(m(0, 0), 2.0);
    EXPECT_EQ(m(1, 0), 12.0);
    EXPECT_EQ(m(2, 0), 0.0);
    EXPECT_EQ(m(3, 0), 10.0);
  }
  {
    LorvekMatrix<double> m = make();
    m = m * 2.0;  // each element read where it is written: in place
    const double* const buffer = m.data();
    LorvekVector<double> c{-1, -2};
    c.set_column(true);
    // Appending a column puts its values at positions 6 and 7, behind the six of m and within the
    // room for 12, so nothing has to move.
    m = horzcat(m, c);  // the columns of m stay where they are
    EXPECT_EQ(m.data(), buffer);
    ASSERT_EQ(m.cols(), 4);
    EXPECT_EQ(m(1, 2), 24.0);
    EXPECT_EQ(m(0, 1), 2.0);
    EXPECT_EQ(m(1, 3), -2.0);
  }
}

TEST(LorvekViews, PreconditionsAreChecked) {
  LorvekVector<float> v(4, 0.f);
  // The last index, 4, is one past the end of four elements.
  EXPECT_EQ(error_text([&] { v(Range<int>(2, 4)); }).rfind("lorvek error: VectorRange:", 0), 0u);
  EXPECT_EQ(error_text([&] { v(Slice<int>(0, 8, 2)); }).rfind("lorvek error: VectorSlice:", 0), 0u);
  VectorRange<float> r = v(Range<int>(0, 1));
  // A view cannot grow: its length stays 2, so a source of three is refused where a LorvekVector
  // would take the new size.
  EXPECT_EQ(error_text([&] { r = LorvekVector<float>(3, 1.f); }).rfind("lorvek error: VectorRange:: ", 0), 0u);
  EXPECT_EQ(v(Range<int>(3, 1)).size(), 0);
}

TEST(LorvekIndices, RangeAndSliceLengths) {
  EXPECT_EQ(Range<int>(3, 1).size(), 0);
  EXPECT_EQ(Range<int>(2, 2).size(), 1);
  // The third argument makes the range a column, so its five values count as rows.
  EXPECT_EQ(Range<int>(0, 4, true).rows(), 5);
  struct Case {
    int first, last, step, normLast, size;
  };
  // The stored last is the final index reached, not the one given: 0 to 9 by 4 visits 0, 4, 8.
  // When nothing is visited it is first minus step, so 5 to 1 by 1 gives 4 and 1 to 5 by -1 gives
  // 2.
  const Case cases[] = {{0, 9, 4, 8, 3}, {5, 1, 1, 4, 0}, {9, 0, -4, 1, 3}, {1, 5, -1, 2, 0}, {0, 0, 3, 0, 1}};
  for (const Case& c : cases) {
    Slice<int> s(c.first, c.last, c.step);
    EXPECT_EQ(s.last, c.normLast) << c.first << ":" << c.step << ":" << c.last;
    EXPECT_EQ(s.size(), c.size) << c.first << ":" << c.step << ":" << c.last;
  }
  EXPECT_EQ(error_text([] { Slice<int>(0, 3, 0); }),
            "lorvek error: Slice<INDEX>:: creating slice with offset 0 is not supported\n");
}

TEST(LorvekVectorAR, CopyPointsAtItsOwnArray) {
  LorvekVectorAR<double, 2> a{1.0, 2.0};
  // The elements lie inside the object, so copying the data pointer along with them would leave b
  // working on a's array.
  LorvekVectorAR<double, 2> b(a);
  EXPECT_EQ(b.data(), &b[0]);
  EXPECT_NE(b.data(), a.data());
  EXPECT_EQ(b[1], 2.0);
  // The array has room for two elements and cannot grow, so a source of three is refused.
  EXPECT_EQ(error_text([&] { b = LorvekVector<double>(3, 0.0); }).rfind("lorvek error: LorvekVectorAR:: ", 0), 0u);
}

TEST(LorvekClassDesc, TextRules) {
  lorvek::LorvekClassDesc<float, 10> plain("single");
  EXPECT_EQ(plain.size(), 6);
  EXPECT_TRUE(plain.is_text());
  // The enclosing quotes are stripped and not counted, so both spellings give six characters.
  lorvek::LorvekClassDesc<float, 10> quoted("'single'");
  EXPECT_EQ(quoted.size(), 6);
  EXPECT_STREQ(quoted.c_str(), "single");
  const std::string bracket = error_text([] { lorvek::LorvekClassDesc<float, 10>("[1 2]"); });
  EXPECT_EQ(bracket.rfind("lorvek error: Lorvek::string assignments starting with [", 0), 0u);
  // Leading blanks are skipped before the test for the bracket, so the same error results.
  EXPECT_EQ(error_text([] { lorvek::LorvekClassDesc<float, 10>("   [1"); }), bracket);
  // Longer than the capacity: refused, never written past the buffer.
  EXPECT_NE(error_text([] { lorvek::LorvekClassDesc<float, 10>("doubleprecision"); }), "no error");
}

TEST(LorvekMatrix, ColumnMajorSharingAndResize) {
  LorvekMatrix<double> m(2, 3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i) m(i, j) = 10 * i + j;
  // Position of (i, j) is i + j * ld, here 1 + 2 * 2 = 5, the element with value 12.
  EXPECT_EQ(m[1 + 2 * 2], 12.0);
  EXPECT_EQ(m.ld(), 2);
  LorvekMatrix<double> s(m);
  s(0, 0) = -1;
  EXPECT_EQ(m(0, 0), -1.0);
  LorvekMatrixDC<double> d(2, 2, 1.0);
  // The DC matrix copies its elements, while the plain matrix above shares them.
  LorvekMatrixDC<double> d2(d);
  d2(0, 0) = 5;
  EXPECT_EQ(d(0, 0), 1.0);

  // Values keep their row and column, not their position: m(1, 1) moves from position 3 to 4. The
  // third column is dropped and the new row is filled with 7.
  m.resize(3, 2, 7.0);
  EXPECT_EQ(m(1, 1), 11.0);
  EXPECT_EQ(m(0, 1), 1.0);
  EXPECT_EQ(m(2, 0), 7.0);
  EXPECT_EQ(m(2, 1), 7.0);
  EXPECT_EQ(m.row(1)[1], 11.0);
  EXPECT_EQ(m.col(1)[1], 11.0);
}

TEST(LorvekError, Forms) {
  lorvek::error one("x");
  // "lorvek error: " has 14 characters and the text one.
  EXPECT_EQ(std::string(one.what()).size(), 15u);
  EXPECT_STREQ(one.getErrId(), "");
  EXPECT_STREQ(lorvek::error("x", 1020, "f").what(), "lorvek error: in file f 1020\nx");
  // Negative and zero line numbers are printed as they are, not left out.
  EXPECT_STREQ(lorvek::error("x", -5, "f").what(), "lorvek error: in file f -5\nx");
  EXPECT_STREQ(lorvek::error("x", 0, "f").what(), "lorvek error: in file f 0\nx");
  // With two strings the first is the identifier and the second the message. The identifier does
  // not appear in what(), and copying keeps both.
  lorvek::error withId("lorvek::error", "sort");
  lorvek::error copy(withId);
  EXPECT_STREQ(copy.getErrId(), "lorvek::error");
  EXPECT_STREQ(copy.what(), "lorvek error: sort");
  float buf[2] = {};
  VectorSlice<float> s(buf, 2, 1);
  EXPECT_EQ(error_text([&] { s.errout("adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)", "\n"); }),
            "lorvek error: VectorSlice:: " + kOrientation);
  // errout composes into 200 characters and cuts longer text at 199.
  const std::string longWhere(300, 'w');
  const std::string cut = error_text([&] { s.errout(longWhere.c_str(), "z"); });
  // The leading "lorvek error: " is added outside the 199 characters, while the class prefix
  // counts within them.
  EXPECT_EQ(cut.size(), std::string("lorvek error: ").size() + 199u);
}
