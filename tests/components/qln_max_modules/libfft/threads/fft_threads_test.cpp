// Plan sharing across threads: many threads transform the same and different sizes at
// once through the global lists and through caches, each checking its own results.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_transforms.h"
#include "thread_barrier.h"

using namespace qln_2_99_139;

namespace {

// Forward then inverse must give the signal back; float rounding over these sizes stays far
// below 1e-4 of a unit-amplitude signal.
template <class T>
bool roundTrip(int n, unsigned seed, fft_list_s* list) {
  std::vector<T> x(static_cast<size_t>(n)), s(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[i] = static_cast<T>(std::sin(0.37 * (i + 1) * (seed + 1)));
  if (!libfft::realfft(x.data(), s.data(), n, 1, list)) return false;
  if (!libfft::realfft(y.data(), s.data(), n, -1, list)) return false;
  for (int i = 0; i < n; ++i)
    if (std::fabs(y[i] - x[i]) > 1e-4) return false;
  return true;
}

TEST(PlanThreads, ManyThreadsShareTheGlobalListsSafely) {
  int const threads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, &failures] {
      int const sizes[] = {1024, 250, 1024, 17, 4096, 250};
      for (int round = 0; round < 40; ++round) {
        int const n = sizes[(round + t) % 6];
        bool const ok = (t % 2) ? roundTrip<float>(n, t, nullptr) : roundTrip<double>(n, t, nullptr);
        if (!ok) ++failures;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int n : {1024, 250, 17, 4096}) {
    auto const f = libfft::globalPlanStats<float>(n);
    auto const d = libfft::globalPlanStats<double>(n);
    EXPECT_EQ(f.records, 1) << n;
    EXPECT_EQ(f.useCount, 0) << n;
    EXPECT_EQ(f.plansInUse, 0) << n;
    EXPECT_LE(f.plans, threads / 2) << n;
    EXPECT_EQ(d.records, 1) << n;
    EXPECT_EQ(d.useCount, 0) << n;
    EXPECT_LE(d.plans, threads / 2) << n;
  }
}

TEST(PlanThreads, SimultaneousCachedUsersOfOneSizeEachGetAPlan) {
  int const threads = 4;
  Barrier taken(threads);
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, &taken, &failures] {
      fft_list_s* cache = lf_create_cache();
      if (!roundTrip<float>(2048, t, cache)) ++failures;
      taken.arriveAndWait();
      for (int round = 0; round < 20; ++round)
        if (!roundTrip<float>(round % 2 ? 2048 : 300, t, cache)) ++failures;
      lf_free_cache(cache);
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto const s = libfft::globalPlanStats<float>(2048);
  EXPECT_EQ(s.plans, threads) << "four holders at once, four plans";
  EXPECT_EQ(s.useCount, 0);
  EXPECT_EQ(s.plansInUse, 0);
  EXPECT_EQ(libfft::globalPlanStats<float>(300).useCount, 0);
}

// The first complex transforms of a size whose record exists from real transforms make its
// complex plans: threads arriving at once, through caches and the global list alike, must
// see them made exactly once and fully before use.
template <class T>
bool complexRoundTrip(int n, unsigned seed, fft_list_s* list) {
  std::vector<T> a(2 * static_cast<size_t>(n)), b(a.size()), back(a.size());
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<T>(std::cos(0.29 * (i + 1) * (seed + 1)));
  if (!libfft::complexfft(a.data(), b.data(), n, 1, list)) return false;
  // Bin 0 is the plain sum: a wrong or half-made plan shows there first.
  T sumRe = 0, sumIm = 0;
  for (int j = 0; j < n; ++j) {
    sumRe += a[2 * j];
    sumIm += a[2 * j + 1];
  }
  if (std::fabs(b[0] - sumRe) > 1e-3 || std::fabs(b[1] - sumIm) > 1e-3) return false;
  if (!libfft::complexfft(back.data(), b.data(), n, -1, list)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(back[i] - a[i]) > 1e-4) return false;
  return true;
}

TEST(PlanThreads, FirstComplexTransformsOfARealSizeRaceSafely) {
  int const n = 640, threads = 8;
  ASSERT_TRUE(roundTrip<float>(n, 0, nullptr));
  ASSERT_TRUE(roundTrip<double>(n, 0, nullptr));
  Barrier start(threads);
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, &start, &failures] {
      // Even threads hold the size's real plan in a cache before the race, odd ones go
      // through the global list.
      fft_list_s* cache = t % 2 == 0 ? lf_create_cache() : nullptr;
      bool ok = !cache || (roundTrip<float>(n, t, cache) && roundTrip<double>(n, t, cache));
      start.arriveAndWait();
      for (int round = 0; round < 6 && ok; ++round)
        ok = (round + t) % 2 ? complexRoundTrip<float>(n, t, cache) : complexRoundTrip<double>(n, t, cache);
      if (!ok) ++failures;
      lf_free_cache(cache);
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (auto const& s : {libfft::globalPlanStats<float>(n), libfft::globalPlanStats<double>(n)}) {
    EXPECT_EQ(s.records, 1);
    EXPECT_EQ(s.useCount, 0);
    EXPECT_EQ(s.plansInUse, 0);
  }
}

}  // namespace
