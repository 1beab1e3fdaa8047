// Resamplers of engine instances in different threads design, fill and run their own
// tables at the same time: they share nothing, so they take no lock and agree exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "../ResamplerRig.h"
#include "qln/core/QLNLibrary.h"

using namespace qln_test;

namespace {

TEST(ResamplerInstances, ConnectAndRunInParallelWithTheSameTables) {
  initLibrary(false);
  int const instances = 4;
  std::vector<std::unique_ptr<ResamplerRig>> rigs;
  for (int i = 0; i < instances; ++i) rigs.push_back(std::make_unique<ResamplerRig>(44100, 0, true, 50, 1200));
  std::vector<float> const x = sine(440, 44100, 0, 20 * 512);
  std::vector<std::thread> threads;
  for (auto& rig : rigs)
    threads.emplace_back([&rig, &x] {
      rig->connect();
      for (int f = 0; f < 20; ++f) rig->feed(x.data() + f * 512, 512, 1.5, 0.75);
      rig->finish();
    });
  for (auto& t : threads) t.join();

  Module_Resampler const& first = rigs[0]->rs();
  size_t const S = size_t(first.mFilterOver) * (2 * first.mHalfLength + 3);
  for (int i = 1; i < instances; ++i) {
    SCOPED_TRACE(i);
    Module_Resampler const& rs = rigs[i]->rs();
    EXPECT_NE(rs.mKernels[0], first.mKernels[0]);
    EXPECT_EQ(std::memcmp(rs.mKernels[0], first.mKernels[0], Module_Resampler::kTableCount * S * sizeof(float)), 0);
    EXPECT_EQ(rigs[i]->out(), rigs[0]->out());
  }
}

}  // namespace
