// A host may ask for the delay from its main thread while the audio thread processes: the
// positions the query reads are written there at the same time (a race without atomics,
// which ThreadSanitizer reports).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../interface/InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/P_handle.h"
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
  long backwards = 0, outside = 0;  // read after the join
  constexpr int kBlocks = 2000;
  std::thread host([&] {
    int64_t lastRead = 0, lastWritten = 0;
    while (!done.load()) {
      qln_getDelay(h);
      // The two counts are loaded one after the other, so the delay they give has no bound
      // (the audio thread may run many blocks in between); each count alone only grows and
      // stays within what was fed.
      int64_t const r = instance->mReadPos, w = instance->mWritePos;
      if (r < lastRead || w < lastWritten) ++backwards;
      if (r < 0 || w > int64_t{kBlocks} * kBlock) ++outside;
      lastRead = r;
      lastWritten = w;
      ++reads;
    }
  });
  std::vector<float> in(2 * kBlock, 0.5f), out(2 * kBlock);
  for (int b = 0; b < kBlocks; ++b) {
    int const level = qln_process_f(h, in.data(), kBlock);
    EXPECT_GE(level, 0);
    if (level < 0) break;
    qln_getOutput_f(h, out.data(), kBlock);
  }
  while (reads.load() == 0) std::this_thread::yield();
  done = true;
  host.join();
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(outside, 0);
  qln_deinit(h);
}

}  // namespace
