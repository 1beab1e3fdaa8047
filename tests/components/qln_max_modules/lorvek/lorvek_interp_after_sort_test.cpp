// The interpolation header compiles and works in a unit that opened the sorting header's
// nested helper namespace first.
#include "lorvek/lorvek_sort.h"
#include "lorvek/lorvek_interp.h"

#include <gtest/gtest.h>

#include "lorvek/lorvek_dense_vector.h"

TEST(LorvekInterpAfterSort, BothFormsInterpolate) {
  LorvekVector<float> const x{0.0f, 10.0f};
  LorvekVector<float> const y{1.0f, 3.0f};
  LorvekVector<float> const q{-1.0f, 5.0f, 20.0f};
  LorvekVector<float> out(3);
  lorvek::base_algo::interp1m(x, y, q, out);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(out[2], 3.0f);
  float v = 0.0f;
  EXPECT_EQ(lorvek::base_algo::interp1m(x, y, 2.5f, v), 1.5f);
  lorvek::interp1q(x, y, q, out);
  EXPECT_EQ(out[1], 2.0f);
}
