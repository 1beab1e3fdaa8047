// The aligned allocator and the reference-counted storage handle beneath every owning
// container.
#include "lorvek/lorvek.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <vector>

namespace {
bool aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }
}  // namespace

TEST(LorvekAllocator, BlocksAreSixteenByteAligned) {
  lorvek::aligned_allocator<char> chars;
  for (std::size_t n : {1u, 3u, 17u, 1000u}) {
    char* p = chars.allocate(n);
    EXPECT_TRUE(aligned16(p));
    chars.deallocate(p, n);
  }
  std::vector<double, lorvek::aligned_allocator<double>> v(7, 1.0);
  EXPECT_TRUE(aligned16(v.data()));
  std::list<int, lorvek::aligned_allocator<int>> l{1, 2, 3};  // rebinds to its node type
  EXPECT_EQ(l.size(), 3u);
  EXPECT_THROW(lorvek::aligned_allocator<double>().allocate(std::size_t(-1) / 4), std::bad_alloc);
}

TEST(LorvekStorage, CountsOnlyRealStorage) {
  using Storage = lorvek::LorvekStorage<float>;
  Storage none(nullptr, true);
  EXPECT_EQ(none.use_count(), 0);
  Storage noneCopy(none);
  EXPECT_EQ(noneCopy.use_count(), 0);
  noneCopy.release();  // nothing to do

  Storage a(Storage::create(4, 2.f), true);
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ((*a)[3], 2.f);
  {
    Storage b(a);
    EXPECT_EQ(a.use_count(), 2);
    Storage c(Storage::create_empty(), true);
    c = b;  // releases c's own block, joins a's
    EXPECT_EQ(a.use_count(), 3);
    Storage& alias = c;
    c = alias;  // self-assignment keeps the count
    EXPECT_EQ(a.use_count(), 3);
  }
  EXPECT_EQ(a.use_count(), 1);
}

TEST(LorvekStorage, VectorsOfVectorsReleaseTheirElements) {
  LorvekVector<float> inner(3, 1.f);
  {
    LorvekVector<LorvekVector<float>> outer;
    outer.push_back(inner);  // shares inner's storage
    EXPECT_EQ(inner.use_count(), 2);
  }
  EXPECT_EQ(inner.use_count(), 1);  // the element survived only in inner
  EXPECT_EQ(inner[2], 1.f);
}

#ifndef NDEBUG
TEST(LorvekStorageDeathTest, MatrixSharerWhoseShapeNoLongerFitsIsCaught) {
  // Matrices keep their own shape; a sharer whose block shrank under it would read past
  // the elements, which the debug checks of element access stop.
  EXPECT_DEATH(
      {
        LorvekMatrix<double> a(4, 4, 1.0);
        LorvekMatrix<double> b(a);
        a.resize(1, 1);
        volatile double v = b(3, 3);
        (void)v;
      },
      "");
}
#endif
