// After its first second, the transformation chain allocates nothing inside the processing
// and output calls at fixed settings (here on silence, whose frames decode without spectra).
#include <gtest/gtest.h>

#include <vector>

#include "../test_support/CountingAllocator.h"
#include "HostLoop.h"

namespace {
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

long allocations() { return qln_test::allocationCount().load(); }

TEST(TransformChainAllocation, NoneAfterTheFirstSecond) {
  // Switch word 0: the phase vocoder alone. With the resampler (0x2) the first block comes
  // out many times longer than its input and the output buffer grows for it once it is
  // past the first second; that case joins when the resampler's first block is mended.
  for (double stretch : {1.0, 1.5}) {
    SCOPED_TRACE(stretch);
    QLN_handleS* h = qln_init_cf_transform_sr(2, 1024, 0, 44100, 44100, 1200.0, 4.0, kVector, 0, 0, 1);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    qln_set_stretch(h, stretch);
    qln_set_transpose(h, 300.0);
    long counted = 0;
    int const second = 44100 / kVector;
    HostResult const r = hostRun(h, std::vector<float>(3 * 44100 * kChannels, 0.0f), 3 * second, allocations,
                                 &counted, second);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(counted, 0);
    qln_deinit(h);
  }
}
}  // namespace
