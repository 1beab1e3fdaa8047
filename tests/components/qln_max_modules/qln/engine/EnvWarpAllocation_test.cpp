// The host pushes envelope-warp lists from its audio thread: pushing lists that grow up to
// the room the engine keeps for them, and the frames' copies of them, allocate nothing.
#include <gtest/gtest.h>

#include <vector>

#include "../test_support/CountingAllocator.h"
#include "HostLoop.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

long allocations() { return qln_test::allocationCount().load(); }

TEST(EnvWarpAllocation, GrowingListsBetweenBlocks) {
  QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0, 0, 1);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  // The warp control armed as the set-up arms it for envelope scaling (whose processing this
  // chain does not run yet): a slot naming entry 0, which starts as the identity.
  QLN_NAMESPACE::QLNConfigInfo& info = *static_cast<QLN_NAMESPACE::QLNConfigInfo*>(h);
  auto& g = *static_cast<QLN_NAMESPACE::Globals*>(info.mInstance);
  info.mEnvWarpIdx = g.mRtParams.size();
  info.mEnvWarpArray = 0;
  g.mRtParams.resize(info.mEnvWarpIdx + 1);
  g.mEnvWarpArrays.init(0, 4);
  qln_set_transpose(h, 300.0);
  int const blocks = 40;  // a few frames per list
  std::vector<float> const tone = harmonicTone(blocks * kVector);
  int const maxPoints = QLN_NAMESPACE::Globals::kEnvWarpMaxPoints;
  // Lengths from below the identity's two points up to the most the engine keeps room for,
  // and back down; each list a gentle upward warp below 11 kHz, identity above.
  std::vector<double> from(maxPoints), to(maxPoints);
  for (int n : {1, 2, 3, 17, 64, 300, 1000, maxPoints, 5, maxPoints}) {
    SCOPED_TRACE(n);
    for (int k = 0; k < n; ++k) {
      from[k] = n > 1 ? 22050.0 * k / (n - 1) : 0.0;
      to[k] = from[k] < 11025.0 ? from[k] * 1.05 : from[k];
    }
    long const before = allocations();
    ASSERT_EQ(qln_set_env_warp_array(h, n, from.data(), to.data()), 0);
    EXPECT_EQ(allocations() - before, 0);
    long counted = 0;
    HostResult const r = hostRun(h, tone, blocks, allocations, &counted, 0);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(counted, 0);
  }
  qln_deinit(h);
}
}  // namespace
