// The copy of a frame's strided phases into a plain vector: every element, in order, for the
// interleaved frames' stride and others, reading nothing beyond the slice's last element.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qln/modules/synthese/phase_copy.h"

using namespace QLN_NAMESPACE;

TEST(PhaseCopy, TakesEveryElementOfTheSlice) {
  for (int stride : {1, 2, 3})
    for (int n = 0; n <= 13; ++n) {
      SCOPED_TRACE("stride " + std::to_string(stride) + ", " + std::to_string(n) + " phases");
      // Exactly the floats the slice spans, from the heap, so that a read past them shows
      // under the address sanitizer.
      int const floats = n == 0 ? 1 : (n - 1) * stride + 1;
      std::unique_ptr<float[]> buffer(new float[floats]);
      for (int i = 0; i < floats; ++i) buffer[i] = 0.5f * i - 3.0f;
      VectorSlice<float> const from(buffer.get(), n, stride, true);
      LorvekVector<float> to(5);
      to.fill(99.0f);
      takePhases(to, from);
      ASSERT_EQ(n, to.size());
      EXPECT_TRUE(to.is_column());
      for (int k = 0; k < n; ++k) EXPECT_EQ(buffer[k * stride], to[k]) << "phase " << k;
    }
}
