// histc: bins by their edges, the last edge as a bin of its own, values outside and NaN left
// out, counts added to, and the size check with its text.
#include "lorvek/lorvek.h"
#include "lorvek_test_support.h"

#include <gtest/gtest.h>

#include <limits>

using lorvek::base_algo::histc;

TEST(LorvekHistc, ValuesCountInTheBinOfTheirEdges) {
  const LorvekVector<float> edges{0.0f, 0.25f, 0.5f, 1.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const LorvekVector<float> values{0.0f, 0.1f, 0.25f, 0.49f, 0.5f, 0.99f, 1.0f, -0.1f, 1.01f, nan};
  LorvekVector<int> counts(4, 0);
  histc(values, edges, counts);
  EXPECT_EQ(counts[0], 2);  // 0, 0.1
  EXPECT_EQ(counts[1], 2);  // an edge opens its bin: 0.25, 0.49
  EXPECT_EQ(counts[2], 2);  // 0.5, 0.99
  EXPECT_EQ(counts[3], 1);  // exactly the last edge
  histc(LorvekVector<float>{0.3f}, edges, counts);
  EXPECT_EQ(counts[1], 3) << "counts are added to";
}

TEST(LorvekHistc, CountsMustMatchTheEdges) {
  const LorvekVector<float> edges{0.0f, 1.0f};
  LorvekVector<int> counts(3, 0);
  EXPECT_NE(lorvek_test::error_text([&] { histc(LorvekVector<float>{0.5f}, edges, counts); })
                .find("histc:: edge and output array must have the same number of elements!"),
            std::string::npos);
}
