// Segment records keep their own copy of the frame header, also when recycled.
#include <gtest/gtest.h>

#include "qln/modules/synthese/SegInfo.h"

using namespace QLN_NAMESPACE;

TEST(SegInfo, HoldsItsOwnHeaderCopy) {
  FrameHeaderBase h;
  h.mInTime = 1.0;
  h.mDilation.resize(1, 2.0);
  SegInfo s(0.0, 512.0, 2.0, h);
  h.mDilation[0] = 3.0;
  EXPECT_EQ(s.mHeader.mDilation[0], 2.0);
  EXPECT_EQ(s.mEnd - s.mBegin, 512.0);
  h.mInTime = 2.0;
  s.set(512.0, 768.0, 0.5, h);
  EXPECT_EQ(s.mBegin, 512.0);
  EXPECT_EQ(s.mOriToVSegFactor, 0.5);
  EXPECT_EQ(s.mHeader.mInTime, 2.0);
  EXPECT_EQ(s.mHeader.mDilation[0], 3.0);
}
