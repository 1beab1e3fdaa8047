// A host may ask for the delay from its main thread while the audio thread processes: the
// positions the query reads are written there at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../interface/InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"

using namespace QLN_NAMESPACE;

namespace {

testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

TEST(DelayQuery, ReadsWhileTheInstanceProcessesInAnotherThread) {
  constexpr int kWindow = 512, kBlock = 64;
  std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-M512", "--"};
  P_handle* instance = nullptr;
  ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &instance, kWindow, 0, nullptr))
      << qln_test::errorText();
  QLN_handleS* h = QLNConfigInfo::adopt(instance, 1).release();

  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  long outside = 0;  // read after the join
  std::thread host([&] {
    while (!done.load()) {
      int const d = qln_getDelay(h);
      ++reads;
      // The two counts are read one after the other, so a step between them may show; the
      // delay itself never passes a block plus a window.
      if (d < -(kBlock + kWindow) || d > kBlock + kWindow) ++outside;
    }
  });
  std::vector<float> in(2 * kBlock, 0.5f), out(2 * kBlock);
  for (int b = 0; b < 2000; ++b) {
    int const level = qln_process_f(h, in.data(), kBlock);
    EXPECT_GE(level, 0);
    if (level < 0) break;
    qln_getOutput_f(h, out.data(), kBlock);
  }
  while (reads.load() == 0) std::this_thread::yield();
  done = true;
  host.join();
  EXPECT_EQ(outside, 0);
  qln_deinit(h);
}

}  // namespace
