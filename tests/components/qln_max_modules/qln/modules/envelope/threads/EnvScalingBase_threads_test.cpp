// The shared scaling base set up from several connecting modules at once: one mode, one set
// of weights per FFT size, and readers that look the weights up without the mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "qln/modules/envelope/EnvScalingBase.h"

using namespace QLN_NAMESPACE;

TEST(EnvScalingBaseThreads, ConcurrentSetUpMakesEachSizeOnce) {
  EnvScalingBase base;
  std::mutex mutex;
  int const sizes[] = {257, 513, 1025};
  std::atomic<bool> go{false};
  std::vector<EnvScalingBase::Weights const*> got(12, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      base.initMeanMode(mutex, t % 3);
      int const n = sizes[t % 3];
      got[t] = &base.prepareWeights(mutex, n, 22050.0f / (n - 1));
      // A reader of another size may find it made or not yet, never half made.
      if (EnvScalingBase::Weights const* w = base.weightsFor(sizes[(t + 1) % 3])) {
        EXPECT_EQ(w->amp.size(), w->nBins);
      }
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(base.weightSets(), 3);
  for (int t = 0; t < 12; ++t) {
    EXPECT_EQ(got[t], base.weightsFor(sizes[t % 3])) << t;
    EXPECT_EQ(got[t]->amp.size(), sizes[t % 3]);
  }
  EXPECT_GE(base.mMeanMode, 0);
  EXPECT_LE(base.mMeanMode, 2);
  EXPECT_EQ(base.mInitFlags.load(), EnvScalingBase::kWeightsSet | EnvScalingBase::kModeSet);
}
