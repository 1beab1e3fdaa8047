// Element copies between the frames' vectors: the target ends as the source (length, values,
// flags) and keeps its storage when that is large enough, as the per-frame copies rely on.
#include "qln/modules/frames/vector_copy.h"

#include <gtest/gtest.h>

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
