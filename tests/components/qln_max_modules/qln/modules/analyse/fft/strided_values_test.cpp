// A slice's values assigned to a vector: every stride, empty slices, a vector that held
// more or fewer values before, and a slice of the vector's own storage.
#include <gtest/gtest.h>

#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/modules/analyse/fft/strided_values.h"

using namespace QLN_NAMESPACE;

TEST(StridedValues, AssignSliceTakesEachValueInOrder) {
  std::vector<float> store(64);
  for (int i = 0; i < 64; ++i) store[i] = 0.5f * i - 3.0f;
  struct Case {
    int start, size, stride;
  };
  // The last case walks backwards from the end of the store: start 63 with stride -8 reads indices
  // 63, 55, down to 7.
  for (Case const c : {Case{0, 10, 1}, Case{1, 31, 2}, Case{2, 20, 3}, Case{5, 1, 4}, Case{0, 0, 2}, Case{63, 8, -8}}) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.size << " " << c.stride);
    lorvek::VectorSlice<float> const slice(store.data() + c.start, c.size, c.stride);
    // Prior lengths 0, 5 and 40 make the target grow from empty, grow or shrink from 5, and shrink
    // from 40, since no slice exceeds 31 values.
    for (int before : {0, 5, 40}) {
      lorvek::LorvekVector<float> v;
      v.resize(before, 9.0f);
      assignSlice(v, slice);
      ASSERT_EQ(v.size(), c.size);
      for (int i = 0; i < c.size; ++i) EXPECT_EQ(v[i], store[c.start + i * c.stride]) << i;
    }
  }
}

TEST(StridedValues, AssignSliceOfTheTargetsOwnStorage) {
  struct Case {
    int start, size, stride;
  };
  // With start 0 and stride 2, value 31 comes from index 62, past the new size of 32. No source
  // index lies below its target index, so a front-to-back copy overwrites no unread value.
  for (Case const c : {Case{0, 32, 2}, Case{1, 32, 2}, Case{3, 20, 3}, Case{5, 50, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.size << " " << c.stride);
    lorvek::LorvekVector<float> v(64);
    for (int i = 0; i < 64; ++i) v[i] = 0.25f * i + 1.0f;
    // Expected values need their own copy, because the assignment overwrites the storage the slice
    // points into.
    std::vector<float> const was(v.begin(), v.end());
    lorvek::VectorSlice<float> const slice(v.data() + c.start, c.size, c.stride);
    assignSlice(v, slice);
    ASSERT_EQ(v.size(), c.size);
    for (int i = 0; i < c.size; ++i) EXPECT_EQ(v[i], was[c.start + i * c.stride]) << i;
  }
}
