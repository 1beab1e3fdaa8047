// Element copies between the frames' vectors and from strided runs: the target ends as the
// source (length, values, flags) and keeps its storage when that is large enough, as the
// per-frame copies rely on.
#include "qln/modules/frames/vector_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "lorvek/lorvek_cplx.h"

using namespace QLN_NAMESPACE;

namespace {

template <class V>
V numbered(int n, float from) {
  V v(n);
  for (int i = 0; i < n; ++i) v[i] = typename V::value_type(from + static_cast<float>(i));
  return v;
}

}  // namespace

TEST(CopyVector, TheTargetEndsAsTheSourceInItsOwnStorage) {
  struct Case {
    char const* what;
    int target, reserved, source;
  };
  Case const cases[] = {
      {"grows within its room", 3, 64, 40},
      {"shrinks", 50, 64, 7},
      {"same length", 16, 16, 16},
      {"emptied", 9, 16, 0},
      {"grows past its room", 2, 2, 33},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = numbered<LorvekVector<cplx<float>>>(c.target, -100.f);
    target.reserve(c.reserved);
    auto sharer = target;  // a frame's view on the same block sees the copy too
    cplx<float> const* before = target.storage()->data();
    auto source = numbered<LorvekVectorDC<cplx<float>>>(c.source, 1.f);
    source.set_column(true);
    source.set_text(true);
    copyVector(target, source);
    ASSERT_EQ(target.size(), c.source);
    for (int i = 0; i < c.source; ++i) {
      EXPECT_EQ(target[i].re, 1.f + i);
      EXPECT_EQ(target[i].im, 0.f);
    }
    EXPECT_TRUE(target.is_column());
    EXPECT_TRUE(target.is_text());
    if (c.source <= c.reserved) {
      EXPECT_EQ(target.storage()->data(), before);
    }
    EXPECT_EQ(sharer.size(), c.source);
    EXPECT_TRUE(target.shares_storage_with(sharer));
    if (c.source > 0) {
      source[0] = cplx<float>(99.f);
      EXPECT_EQ(target[0].re, 1.f);  // a copy, not a share
    }
  }
}

TEST(CopyVector, ACopyFromASharerOfTheSameStorageKeepsTheElementsAndTakesTheFlags) {
  auto target = numbered<LorvekVector<cplx<float>>>(12, 3.f);
  LorvekVector<cplx<float>> sharer = target;
  ASSERT_TRUE(target.shares_storage_with(sharer));
  sharer.set_column(true);
  sharer.set_text(true);
  cplx<float> const* before = target.storage()->data();
  copyVector(target, sharer);
  ASSERT_EQ(target.size(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(target[i].re, 3.f + i);
  EXPECT_EQ(target.storage()->data(), before);
  EXPECT_TRUE(target.is_column());
  EXPECT_TRUE(target.is_text());
}

TEST(AssignStrided, TakesEveryValueAtEachStrideIntoTheTargetsRoom) {
  std::vector<float> store(300);
  for (int i = 0; i < 300; ++i) store[i] = 0.37f * static_cast<float>(i) - 41.0f;
  struct Case {
    int start, n, stride;
  };
  // Pairs four at a time with every tail length and an unaligned start; block copies; other
  // strides one by one.
  Case const cases[] = {{0, 129, 2}, {1, 130, 2}, {3, 5, 2}, {1, 4, 2}, {0, 1, 2}, {2, 77, 1},
                        {1, 99, 3}, {299, 50, -5}, {4, 0, 2}};
  for (Case const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.n << " " << c.stride);
    LorvekVector<float> target(200, -1.0f);
    target.resize(7);
    float const* room = target.data();
    assignStrided(target, store.data() + c.start, c.n, c.stride);
    ASSERT_EQ(target.size(), c.n);
    if (c.n > 0) {
      EXPECT_EQ(target.data(), room);
    }
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(target[i], store[c.start + i * c.stride]) << i;
  }
  LorvekVectorDC<int> ints;
  int const values[] = {4, -2, 9, 11, 3, 8, 0};
  assignStrided(ints, values + 1, 3, 2);
  ASSERT_EQ(ints.size(), 3);
  EXPECT_EQ(ints[0], -2);
  EXPECT_EQ(ints[1], 11);
  EXPECT_EQ(ints[2], 8);
}
