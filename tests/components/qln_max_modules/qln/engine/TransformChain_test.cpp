// The transformation set-up driven as a host drives it: a silent input runs the whole chain
// (analysis, insertion, overlap-add, resampling) and comes back silent, block for block;
// sound runs through it and comes out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

TEST(TransformChain, SilenceRunsTheWholeChain) {
  for (int switches : {0, 0x2}) {
    for (double stretch : {1.0, 1.5}) {
      SCOPED_TRACE(switches * 10 + stretch);
      QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
      ASSERT_NE(h, nullptr) << qln_test::errorText();
      qln_set_stretch(h, stretch);
      qln_set_transpose(h, 300.0);
      HostResult const r = hostRun(h, std::vector<float>(44100 * kChannels, 0.0f), 44100 / kVector);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.out.size(), static_cast<size_t>(44100 / kVector * kVector * kChannels));
      for (float v : r.out) ASSERT_EQ(v, 0.0f);
      qln_deinit(h);
    }
  }
}

TEST(TransformChain, SoundRunsThroughTheWholeChain) {
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0x2, 0, 1);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  std::vector<float> x(44100 * kChannels);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * static_cast<float>((i * 7919) % 17) - 0.8f;
  HostResult const r = hostRun(h, x, 44100 / kVector);
  qln_deinit(h);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.out.size(), static_cast<size_t>(44100 / kVector * kVector * kChannels));
  double energy = 0.0;
  for (float v : r.out) {
    ASSERT_TRUE(std::isfinite(v));
    energy += double(v) * v;
  }
  EXPECT_GT(energy, 0.0);
}
}  // namespace
