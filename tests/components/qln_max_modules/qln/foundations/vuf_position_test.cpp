// Pre-warping of the voiced/unvoiced cut-off.

#include "qln/foundations/vuf_position.h"

#include <gtest/gtest.h>

using namespace QLN_NAMESPACE;

TEST(VufPosition, PrewarpDividesButKeepsTheFloor) {
  EXPECT_EQ(getPrewarpedVufPosition(true, 2, 100, 30), 50);
  // 40 / 2 = 20 would fall below the floor of 30.
  EXPECT_EQ(getPrewarpedVufPosition(true, 2, 40, 30), 30);
  EXPECT_EQ(getPrewarpedVufPosition(false, 2, 40, 30), 40);
  // A factor below 1 moves the position up: 100 / 0.5 = 200.
  EXPECT_EQ(getPrewarpedVufPosition(true, 0.5f, 100, 30), 200);
}
