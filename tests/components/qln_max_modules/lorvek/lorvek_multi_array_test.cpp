// MultiArray: growing, shrinking and compacting packed sub-vectors.
#include "lorvek/lorvek.h"

#include <gtest/gtest.h>

TEST(LorvekMultiArray, InitExtendsTheTableAndPlacesSubVectors) {
  MultiArray<LorvekVectorDC<float>> ma;
  ma.init(2, 3);
  ASSERT_EQ(ma.size(), 3);
  EXPECT_EQ(ma.length(0), 0);
  EXPECT_EQ(ma.range(0).first, 0);
  EXPECT_EQ(ma.range(0).last, -1);
  EXPECT_EQ(ma.range(2).first, 0);
  EXPECT_EQ(ma.range(2).last, 2);
  ma[2] = LorvekVector<float>{1, 2, 3};
  ma.init(0, 2);
  EXPECT_EQ(ma.range(0).first, 3);
  EXPECT_EQ(ma.flat().size(), 5);
  EXPECT_EQ(ma[2][1], 2.f);
}

TEST(LorvekMultiArray, ShrinkMovesOnlyTheEndAndGrowCompacts) {
  MultiArray<LorvekVectorDC<float>> ma;
  ma.init(0, 4);
  ma.init(1, 2);
  ma[0] = LorvekVector<float>{1, 2, 3, 4};
  ma[1] = LorvekVector<float>{5, 6};
  ma.init(0, 1);  // shrink: first stays, last moves
  EXPECT_EQ(ma.range(0).first, 0);
  EXPECT_EQ(ma.range(0).last, 0);
  ma.init(0, 4);  // grow: given up, the rest compacted, placed after the used part
  EXPECT_EQ(ma.range(1).first, 0);
  EXPECT_EQ(ma[1][0], 5.f);
  EXPECT_EQ(ma[1][1], 6.f);
  EXPECT_EQ(ma.range(0).first, 2);
  EXPECT_EQ(ma.range(0).last, 5);
  EXPECT_FALSE(ma.range(0).col);
  EXPECT_EQ(ma.flat().size(), 6);  // already long enough after compaction: not grown
  ma.init(1, 2);  // same length: nothing moves
  EXPECT_EQ(ma.range(1).first, 0);
}

TEST(LorvekMultiArray, CompactOrdersByFirstIndex) {
  MultiArray<LorvekVectorDC<float>> ma;
  EXPECT_EQ(ma.compact(), 0);
  ma.init(0, 2);
  ma.init(1, 2);
  ma.init(2, 2);
  ma[1] = LorvekVector<float>{7, 8};
  ma.init(0, 0);
  EXPECT_EQ(ma.compact(), 4);
  EXPECT_EQ(ma.range(1).first, 0);
  EXPECT_EQ(ma[1][1], 8.f);
  EXPECT_EQ(ma.range(2).first, 2);
}

// Within the reserved room, growing, shrinking, compacting and copying into another array
// reserved alike never move the flat storage: nothing is reallocated.
TEST(LorvekMultiArray, ReserveKeepsTheStorageInPlace) {
  MultiArray<LorvekVectorDC<float>> ma;
  ma.reserve(3, 100);
  EXPECT_GE(ma.arraysCapacity(), 3);
  EXPECT_GE(ma.valuesCapacity(), 100);
  ma.init(0, 1);
  ma.init(2, 1);
  float const* const flat = ma.flat().data();
  MultiArray<LorvekVectorDC<float>> copy;
  copy.reserveLike(ma);
  copy = ma;
  float const* const copyFlat = copy.flat().data();
  // Lengths that grow and shrink by turns, keeping the three together within 100 values.
  struct Step {
    int array, length;
  } const steps[] = {{0, 10}, {1, 20}, {2, 30}, {0, 5}, {1, 40}, {0, 25}, {2, 2}, {1, 1}, {2, 60}};
  for (Step const& s : steps) {
    SCOPED_TRACE(testing::Message() << s.array << " -> " << s.length);
    ma.init(s.array, s.length);
    for (int k = 0; k < s.length; ++k) ma[s.array][k] = static_cast<float>(100 * s.array + k);
    EXPECT_EQ(ma.flat().data(), flat);
    copy = ma;
    EXPECT_EQ(copy.flat().data(), copyFlat);
    ASSERT_EQ(copy.length(s.array), s.length);
    for (int k = 0; k < s.length; ++k) EXPECT_EQ(copy[s.array][k], static_cast<float>(100 * s.array + k));
  }
  // What the other arrays held survives the compactions.
  ASSERT_EQ(ma.length(0), 25);
  EXPECT_EQ(ma[0][24], 24.f);
  ASSERT_EQ(ma.length(1), 1);
  EXPECT_EQ(ma[1][0], 100.f);
}
