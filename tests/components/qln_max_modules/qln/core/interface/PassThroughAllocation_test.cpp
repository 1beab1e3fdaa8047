// A pass-through instance made by qlninit without pre-roll streams from its very first block
// without allocating: the output buffer's blocks are made with the instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

TEST(PassThroughAllocation, TheFirstBlocksWithoutPrerollAllocateNothing) {
  // Host vectors below, at and above the window, and one that does not divide it.
  for (int const vector : {1, 64, 512, 700, 2048}) {
    SCOPED_TRACE(vector);
    std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-M512", "--"};
    P_handle* instance = nullptr;
    ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &instance, vector, 0, nullptr))
        << qln_test::errorText();
    QLN_handleS* h = QLNConfigInfo::adopt(instance, 1).release();
    std::vector<float> in(2 * 4096, 0.25f), out(2 * 4096);
    long allocations = 0;
    for (int b = 0; b < 200; ++b) {
      qln_test::AllocationCounter counter;
      // The host's loop: feed what is asked (a vector when nothing is) until a vector waits.
      for (int guard = 0; qln_getOBufSize(h) < vector && guard < 100; ++guard) {
        int const n = qln_getRequiredSampleFrames(h, 0);
        ASSERT_GE(qln_process_f(h, in.data(), n > 0 ? std::min(n, 4096) : vector), 0) << qln_test::errorText();
      }
      ASSERT_EQ(qln_getOutput_f(h, out.data(), vector), vector);
      allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0);
    qln_deinit(h);
  }
}

}  // namespace
