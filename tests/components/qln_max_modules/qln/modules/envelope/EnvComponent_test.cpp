// Envelope components: built empty, assigned as a whole with their own copy of the data.
#include <gtest/gtest.h>

#include "qln/modules/envelope/EnvComponent.h"

using namespace QLN_NAMESPACE;

TEST(EnvComponent, AssignmentCopiesDataAndFields) {
  EnvComponent<float, false> a, b;
  EXPECT_TRUE(a.mData.empty());
  EXPECT_EQ(a.mCont, 0);
  EXPECT_FALSE(a.mLogRep);
  EXPECT_EQ(a.enerNormFact, 0.0f);
  a.mData.resize(5, 2.0f);
  a.mData.set_column(true);
  a.mCont = 15;
  a.mLogRep = true;
  a.enerNormFact = 0.5f;
  b.mData.reserve(10);
  b = a;
  ASSERT_EQ(b.mData.size(), 5);
  EXPECT_TRUE(b.mData.is_column());
  EXPECT_EQ(b.mCont, 15);
  EXPECT_TRUE(b.mLogRep);
  EXPECT_EQ(b.enerNormFact, 0.5f);
  a.mData[0] = -1.0f;
  EXPECT_EQ(b.mData[0], 2.0f);

  EnvComponent<float, true> p, q;
  p.mData.resize(3, 1.0f);
  p.mCont = 5;
  q = p;
  EXPECT_EQ(q.mData.size(), 3);
  EXPECT_EQ(q.mCont, 5);
  EXPECT_FALSE(q.mData.shares_storage_with(p.mData));
}
