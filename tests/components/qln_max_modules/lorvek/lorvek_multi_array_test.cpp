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
