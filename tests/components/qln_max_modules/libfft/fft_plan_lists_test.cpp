// The plan lists' bookkeeping seen through the records' counts: global takes give their
// plan back, caches keep exactly one, simultaneous holders get plans of their own.
// Every case uses sizes of its own, so the cases do not see each other's records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_transforms.h"

using namespace qln_2_99_139;
using libfft::globalPlanStats;

namespace {

template <class T>
bool forward(int n, fft_list_s* list) {
  std::vector<T> x(static_cast<size_t>(n), T(1)), s(static_cast<size_t>(n));
  return libfft::realfft(x.data(), s.data(), n, 1, list);
}

template <class T>
bool complexForward(int n, fft_list_s* list) {
  std::vector<T> a(2 * static_cast<size_t>(n), T(1)), b(2 * static_cast<size_t>(n));
  return libfft::complexfft(a.data(), b.data(), n, 1, list);
}

TEST(PlanLists, GlobalTakesGiveTheirPlanBack) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(forward<float>(96, nullptr));
    auto const s = globalPlanStats<float>(96);
    EXPECT_EQ(s.records, 1);
    EXPECT_EQ(s.plans, 1);
    EXPECT_EQ(s.useCount, 0);
    EXPECT_EQ(s.plansInUse, 0);
  }
  ASSERT_TRUE(complexForward<float>(96, nullptr));
  EXPECT_EQ(globalPlanStats<float>(96).plans, 1) << "real and complex share the record's plan";
  EXPECT_EQ(globalPlanStats<double>(96).records, 0) << "precisions never share";
}

TEST(PlanLists, CacheKeepsOnePlanAndReturnsTheOldOneOnASizeChange) {
  fft_list_s* cache = lf_create_cache();
  ASSERT_TRUE(forward<float>(512, cache));
  auto s512 = globalPlanStats<float>(512);
  EXPECT_EQ(s512.useCount, 1);
  EXPECT_EQ(s512.plansInUse, 1);
  ASSERT_TRUE(forward<float>(512, cache));
  EXPECT_EQ(globalPlanStats<float>(512).useCount, 1) << "a repeated size reuses the held plan";

  ASSERT_TRUE(forward<float>(1152, cache));
  s512 = globalPlanStats<float>(512);
  EXPECT_EQ(s512.useCount, 0);
  EXPECT_EQ(s512.plansInUse, 0);
  EXPECT_EQ(s512.plans, 1) << "the old plan stays in its record";
  auto const s1152 = globalPlanStats<float>(1152);
  EXPECT_EQ(s1152.useCount, 1);
  EXPECT_EQ(s1152.plansInUse, 1);

  ASSERT_TRUE(complexForward<float>(1152, cache));
  EXPECT_EQ(globalPlanStats<float>(1152).plans, 1) << "real and complex float share the held plan";
  EXPECT_EQ(globalPlanStats<float>(1152).useCount, 1);

  lf_clear_cache(cache);
  EXPECT_EQ(globalPlanStats<float>(1152).useCount, 0);
  EXPECT_EQ(globalPlanStats<float>(1152).plansInUse, 0);
  lf_free_cache(cache);
}

TEST(PlanLists, OnlyTransformsWithoutACacheAndCachesChangingSizeTakeFromTheList) {
  // Each step is one transform; `takes` is how many plans it takes from the global lists
  // (and so how often it locks them). A cache at a steady size and precision never does.
  enum Form { Real, Inverse, Complex };
  struct Step {
    bool cached, dbl;
    Form form;
    int n, takes;
  };
  Step const steps[] = {
      {false, false, Real, 768, 1},    {false, false, Inverse, 768, 1}, {false, false, Complex, 768, 1},
      {true, false, Real, 768, 1},     {true, false, Real, 768, 0},     {true, false, Inverse, 768, 0},
      {true, false, Complex, 768, 0},  {true, false, Real, 768, 0},     {true, false, Real, 384, 1},
      {true, false, Inverse, 384, 0},  {true, true, Real, 384, 1},      {true, true, Complex, 384, 0},
      {true, false, Real, 384, 1},     {false, true, Inverse, 384, 1},  {true, false, Inverse, 384, 0},
  };
  fft_list_s* cache = lf_create_cache();
  for (size_t i = 0; i < std::size(steps); ++i) {
    Step const& s = steps[i];
    SCOPED_TRACE(i);
    fft_list_s* list = s.cached ? cache : nullptr;
    long const before = libfft::globalPlanTakes<float>() + libfft::globalPlanTakes<double>();
    std::vector<double> d(2 * static_cast<size_t>(s.n), 1.0);
    std::vector<float> f(d.begin(), d.end());
    bool ok = false;
    if (s.form == Complex) {
      ok = s.dbl ? libfft::complexfft(d.data(), d.data(), s.n, 1, list)
                 : libfft::complexfft(f.data(), f.data(), s.n, 1, list);
    } else {
      int const dir = s.form == Real ? 1 : -1;
      ok = s.dbl ? libfft::realfft(d.data(), d.data(), s.n, dir, list)
                 : libfft::realfft(f.data(), f.data(), s.n, dir, list);
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(libfft::globalPlanTakes<float>() + libfft::globalPlanTakes<double>() - before, s.takes);
  }
  lf_free_cache(cache);
}

TEST(PlanLists, CacheSwapsItsPlanAtEveryChangeOfPrecision) {
  fft_list_s* cache = lf_create_cache();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(forward<float>(200, cache));
    EXPECT_EQ(globalPlanStats<float>(200).useCount, 1);
    EXPECT_EQ(globalPlanStats<double>(200).useCount, 0);
    ASSERT_TRUE(forward<double>(200, cache));
    EXPECT_EQ(globalPlanStats<float>(200).useCount, 0);
    EXPECT_EQ(globalPlanStats<double>(200).useCount, 1);
  }
  EXPECT_EQ(globalPlanStats<float>(200).plans, 1);
  EXPECT_EQ(globalPlanStats<double>(200).plans, 1);
  lf_free_cache(cache);
  EXPECT_EQ(globalPlanStats<double>(200).useCount, 0);
}

TEST(PlanLists, SimultaneousHoldersGetPlansOfTheirOwn) {
  std::vector<fft_list_s*> caches;
  for (int i = 0; i < 3; ++i) {
    caches.push_back(lf_create_cache());
    ASSERT_TRUE(forward<double>(320, caches.back()));
  }
  auto s = globalPlanStats<double>(320);
  EXPECT_EQ(s.records, 1);
  EXPECT_EQ(s.plans, 3);
  EXPECT_EQ(s.useCount, 3);
  EXPECT_EQ(s.plansInUse, 3);

  lf_free_cache(caches[1]);
  ASSERT_TRUE(forward<double>(320, nullptr));
  s = globalPlanStats<double>(320);
  EXPECT_EQ(s.plans, 3) << "a freed plan serves the next taker";
  EXPECT_EQ(s.useCount, 2);
  lf_free_cache(caches[0]);
  lf_free_cache(caches[2]);
  EXPECT_EQ(globalPlanStats<double>(320).useCount, 0);
}

TEST(PlanLists, NullAndEmptyCachesAreAccepted) {
  lf_clear_cache(nullptr);
  lf_free_cache(nullptr);
  fft_list_s* cache = lf_create_cache();
  lf_clear_cache(cache);
  lf_clear_cache(cache);
  lf_free_cache(cache);
}

TEST(PlanLists, AFailedTakeLeavesTheCacheEmptyAndTheListsUnchanged) {
  fft_list_s* cache = lf_create_cache();
  ASSERT_TRUE(forward<float>(448, cache));
  int const records = libfft::globalRecordCount<float>();
  EXPECT_FALSE(forward<float>(0, cache));
  EXPECT_EQ(libfft::globalRecordCount<float>(), records);
  EXPECT_EQ(globalPlanStats<float>(448).useCount, 0) << "the held plan went back before the failing take";
  EXPECT_EQ(globalPlanStats<float>(0).records, 0);
  ASSERT_TRUE(forward<float>(448, cache)) << "and the cache works afterwards";
  lf_free_cache(cache);
}

// Plans made quickly (estimated) compute the same transform as measured ones: a float
// record made under the estimating rigor against the measured double transform.
TEST(PlanLists, EstimatedPlansGiveTheSameTransform) {
  int const n = 1536;
  std::vector<double> x(n), measured(n);
  double energy = 0;
  for (int i = 0; i < n; ++i) {
    x[i] = std::sin(0.1 * i) + 0.25 * std::cos(1.3 * i);
    energy += x[i] * x[i];
  }
  ASSERT_EQ(lf_get_plan_rigor(), lf_PlanEstimate) << "estimating is the default";
  // no per-user store: a test leaves nothing in the user's cache
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  lf_set_plan_rigor(lf_PlanMeasure);
  ASSERT_TRUE(libfft::realfft(x.data(), measured.data(), n, 1, nullptr));
  lf_set_plan_rigor(lf_PlanEstimate);
  std::vector<float> xf(x.begin(), x.end()), estimated(n);
  ASSERT_TRUE(libfft::realfft(xf.data(), estimated.data(), n, 1, nullptr));
  // float rounding: 8 eps log2(2n) times the spectrum's norm sqrt(n * energy)
  double const tol = 8 * 1.19e-7 * std::log2(2.0 * n) * std::sqrt(n * energy);
  for (int i = 0; i < n; ++i) ASSERT_NEAR(estimated[i], measured[i], tol) << i;
}

// The exit teardown frees what nobody holds and leaves the rest: a process that ends while
// a cache still holds a plan must end, not wait for the plan to come back.
TEST(PlanListsDeathTest, ExitWhileACacheHoldsAPlanDoesNotHang) {
  EXPECT_EXIT(
      {
        fft_list_s* cache = lf_create_cache();
        forward<float>(72, cache);
        forward<double>(72, nullptr);
        std::exit(forward<float>(72, cache) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
