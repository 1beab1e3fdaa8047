// The host pushes envelope-warp lists from its audio thread: pushing lists that grow up to
// the room the engine keeps for them, the frames' copies of them and warping each frame's
// envelope along them (LPC and true envelope) allocate nothing from the first block on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../test_support/CountingAllocator.h"
#include "HostLoop.h"
#include "qln/core/Globals.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

long allocations() { return qln_test::allocationCount().load(); }

TEST(EnvWarpAllocation, GrowingListsBetweenBlocks) {
  // The set-up of the player's envelope scaling: rescale and warp slots, the list starting as
  // the identity.
  for (int switches : {0x2 | 0x80 | 0x200 | 0x800, 0x2 | 0x80 | 0x200}) {
    SCOPED_TRACE(switches);
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, switches, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_lpcorder(h, 30);
    qln_set_f0max(h, 500);
    qln_set_env_rescale(h, 1.0, 1.0);
    qln_set_transpose(h, 300.0);
    int const blocks = 40;  // a few frames per list
    std::vector<float> const tone = harmonicTone(blocks * kVector);
    int const maxPoints = QLN_NAMESPACE::Globals::kEnvWarpMaxPoints;
    // Lengths from below the identity's two points up to the most the engine keeps room for,
    // and back down; each list a gentle upward warp, largest at 11 kHz, fixed at both ends.
    std::vector<double> from(maxPoints), to(maxPoints);
    for (int n : {1, 2, 3, 17, 64, 300, 1000, maxPoints, 5, maxPoints}) {
      SCOPED_TRACE(n);
      for (int k = 0; k < n; ++k) {
        from[k] = n > 1 ? 22050.0 * k / (n - 1) : 0.0;
        to[k] = from[k] + 0.05 * std::min(from[k], 22050.0 - from[k]);
      }
      long const before = allocations();
      int const set = qln_set_env_warp_array(h, n, from.data(), to.data());
      // One point cannot cover the axis, which the setter refuses (the Max layer extends every
      // list to both ends).
      if (n == 1) {
        EXPECT_EQ(set, -1);
        continue;
      }
      ASSERT_EQ(set, 0);
      EXPECT_EQ(allocations() - before, 0);
      long counted = 0;
      HostResult const r = hostRun(h, tone, blocks, allocations, &counted, 0);
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(counted, 0);
    }
    qln_deinit(h);
  }
}
}  // namespace
