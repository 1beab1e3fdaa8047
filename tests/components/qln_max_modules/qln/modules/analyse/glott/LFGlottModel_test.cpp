// The LF model's frequency grid: values in their precisions, and the shapes the grid
// vectors take from the frequencies given.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qln/modules/analyse/glott/LFGlottModel.h"

using namespace QLN_NAMESPACE;
using lorvek::lorvek_indices::Range;

TEST(LFGlottModel, RowRangeGivesAngularFrequenciesTheirReciprocalsAndSquares) {
  LFGlottModel m;
  m.setWFreqs(Range<int>(0, 3, false));
  for (LorvekVector<float> const* v : {&m.mW, &m.mW2, &m.mWInv}) {
    ASSERT_EQ(v->size(), 4);
    EXPECT_FALSE(v->is_column());
    EXPECT_FALSE(v->is_text());
  }
  for (int i = 0; i < 4; ++i) {
    float const w = static_cast<float>(i * 6.283185307179586);
    EXPECT_EQ(m.mW[i], w);
    EXPECT_EQ(m.mW2[i], w * w);
    if (i > 0) {
      EXPECT_EQ(m.mWInv[i], static_cast<float>(1.0 / static_cast<double>(w)));
    }
  }
  EXPECT_EQ(m.mWInv[0], std::numeric_limits<float>::infinity());
}

TEST(LFGlottModel, ShapesFollowTheFrequencies) {
  LFGlottModel m;
  m.mW.set_text(true);
  m.setWFreqs(Range<int>(5, 4, true));  // empty column
  EXPECT_EQ(m.mW.size(), 0);
  EXPECT_EQ(m.mW2.size(), 0);
  EXPECT_EQ(m.mWInv.size(), 0);
  EXPECT_TRUE(m.mW.is_column() && m.mW2.is_column() && m.mWInv.is_column());
  EXPECT_FALSE(m.mW.is_text());
  m.setWFreqs(Range<int>(2, 2, false));  // one element: orientations stay
  EXPECT_TRUE(m.mW.is_column() && m.mW2.is_column() && m.mWInv.is_column());
  EXPECT_EQ(m.mW[0], static_cast<float>(2 * 6.283185307179586));
  m.setWFreqs(Range<int>(0, 1, false));
  EXPECT_FALSE(m.mW.is_column() || m.mW2.is_column() || m.mWInv.is_column());
}

TEST(LFGlottModel, ColumnVectorOfFrequencies) {
  LFGlottModel m;
  LorvekVector<float> f{1.5f, -2.0f};
  f.set_column(true);
  m.setWFreqs(f);
  ASSERT_EQ(m.mW.size(), 2);
  EXPECT_TRUE(m.mW.is_column() && m.mW2.is_column() && m.mWInv.is_column());
  EXPECT_EQ(m.mW[0], static_cast<float>(3.0 * M_PI));
  EXPECT_EQ(m.mW[1], static_cast<float>(-4.0 * M_PI));
  EXPECT_LT(m.mWInv[1], 0.0f);
  EXPECT_GT(m.mW2[1], 0.0f);
  // Same length again: the storage is reused.
  float const* data = m.mW.data();
  m.setWFreqs(f);
  EXPECT_EQ(m.mW.data(), data);
}
