// Planning ahead: a prepared size is in the global list, held by nobody, and the first
// transform of that size plans nothing more. Sizes are this file's own, so no other case
// has made their records.

#include <gtest/gtest.h>

#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_transforms.h"

using namespace qln_2_99_139;
using libfft::fft_plan_prepare;
using libfft::globalPlanStats;

namespace {
template <class T>
void expectPreparedThenUsed(int n, bool complex) {
  SCOPED_TRACE(n);
  ASSERT_EQ(globalPlanStats<T>(n).records, 0);
  ASSERT_TRUE(fft_plan_prepare<T>(n, complex));
  auto const before = globalPlanStats<T>(n);
  EXPECT_EQ(before.records, 1);
  EXPECT_EQ(before.plans, 1);
  EXPECT_EQ(before.useCount, 0) << "preparing holds no plan";
  EXPECT_EQ(before.plansInUse, 0);

  std::vector<T> a(2 * static_cast<size_t>(n), T(1)), b(2 * static_cast<size_t>(n));
  ASSERT_TRUE(libfft::realfft(a.data(), b.data(), n, 1, nullptr));
  if (complex) {
    ASSERT_TRUE(libfft::complexfft(a.data(), b.data(), n, 1, nullptr));
  }
  auto const after = globalPlanStats<T>(n);
  EXPECT_EQ(after.records, 1);
  EXPECT_EQ(after.plans, 1) << "the transform reused the prepared plan";

  ASSERT_TRUE(fft_plan_prepare<T>(n, complex));
  EXPECT_EQ(globalPlanStats<T>(n).records, 1) << "preparing again adds nothing";
}
}  // namespace

TEST(PlanPrepare, PreparedSizesAreReadyForTheFirstTransform) {
  lf_set_plan_rigor(lf_PlanEstimate);  // the bookkeeping, not the measuring, is under test
  expectPreparedThenUsed<float>(200, false);
  expectPreparedThenUsed<float>(210, true);
  expectPreparedThenUsed<double>(200, true);
  expectPreparedThenUsed<double>(135, false);  // odd: the planner's own real transforms
}

TEST(PlanPrepare, IntoACacheTheOwnerKeepsThePlanAndItsTransformsTakeNoOther) {
  lf_set_plan_rigor(lf_PlanEstimate);
  int const n = 320;
  fft_list_s* cache = lf_create_cache();
  ASSERT_TRUE(fft_plan_prepare<float>(n, false, cache));
  auto const held = globalPlanStats<float>(n);
  EXPECT_EQ(held.useCount, 1) << "the cache holds the plan between transforms";
  EXPECT_EQ(held.plansInUse, 1);

  // A second user holding the record's other plan meanwhile: the owner's transforms keep
  // the plan they hold rather than asking the list for one.
  fft_list_s* other = lf_create_cache();
  ASSERT_TRUE(fft_plan_prepare<float>(n, false, other));
  std::vector<float> a(2 * n, 1.0f);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(libfft::realfft(a.data(), a.data(), n, 1, cache));
  auto const used = globalPlanStats<float>(n);
  EXPECT_EQ(used.plans, 2);
  EXPECT_EQ(used.useCount, 2);

  lf_free_cache(other);
  lf_free_cache(cache);
  EXPECT_EQ(globalPlanStats<float>(n).useCount, 0) << "freeing the caches gives the plans back";
  EXPECT_FALSE(fft_plan_prepare<float>(n, false, nullptr)) << "no cache to keep the plan in";
}

TEST(PlanPrepare, RefusesSizesBelowOne) {
  for (int n : {0, -4}) {
    EXPECT_FALSE(fft_plan_prepare<float>(n, false)) << n;
    EXPECT_FALSE(fft_plan_prepare<double>(n, true)) << n;
  }
}
