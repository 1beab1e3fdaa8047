// Steady streaming allocates nothing: the input channel reuses its frame and segment vectors
// (its frames allocate nothing from the first on), the output buffer recycles its blocks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../test_support/CountingAllocator.h"
#include "../icanal/MemoryInput.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/ocanal/Ocanal_Mem.h"

using namespace QLN_NAMESPACE;

namespace {

TEST(ChainAllocation, PassThroughStreamsWithoutAllocating) {
  Globals g;
  qln_test::setPassThrough(g, 2, 512);
  g.mOcanal[0].mOutSampSize = 4;
  g.mOcanal[0].mOutSampCode = 0;
  std::unique_ptr<Module> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].reset(new_canal_num_mem(&g, &g.mCanal[0], c, 0));
    out[c].reset(new_ocanal_mem(&g, c));
    out[c]->connect(in[c]->mOutput);
  }
  qln_test::RingFeeder feeder(g, [&] {
    for (int c = 0; c < 2; ++c) {
      in[c]->run(true);
      out[c]->run(true);
    }
    return true;
  });
  std::vector<float> x(2 * 64, 0.25f), y(2 * 1024);
  auto block = [&] {
    feeder.process(x.data(), 64);
    g.mOutBuffer.getData(y.data(), g.mOutBuffer.available());
  };
  // The output blocks made where qlninit makes them, for reads of 64 frames: from then on,
  // the first block included, nothing allocates.
  g.mOutBuffer.makeBlocks(64);
  qln_test::AllocationCounter counter;
  for (int i = 0; i < 1000; ++i) block();
  EXPECT_EQ(counter.count(), 0);
}

TEST(ChainAllocation, InputChannelFramesAllocateNothingFromTheFirst) {
  // The frame's vectors and its header's segment points are made with the channel, for one
  // segment and for several sub-segments a step.
  for (int sub : {1, 3}) {
    SCOPED_TRACE(sub);
    Globals g;
    qln_test::setMemoryInput(g, 1, 1024);
    g.mCanal[0].mSubSegments = sub;
    Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
    qln_test::RingFeeder feeder(g, [&] { return ch.run(true) == ISZERO; });
    std::vector<float> x(64, 0.25f);
    qln_test::AllocationCounter counter;
    for (int i = 0; i < 100; ++i) feeder.process(x.data(), 64);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(ch.readPos(), 0.0);
  }
}

TEST(ChainAllocation, StretchedModulatedSegmentsReuseTheirVectors) {
  // Automatic steps of two sub-segments under a stretch ramp, a transposition jump, a
  // vibrato and parameter-change locking: every vector keeps its storage.
  Globals g;
  qln_test::setMemoryInput(g, 1, 1024);
  g.mCanal[0].mSubSegments = 2;
  g.mCanal[0].mSyncPc = true;
  g.mParams.mModulation1 = {5.0, 6.0, 20.0, 40.0, 0.1};
  g.mMinSyntOversamp = 6.0;
  g.mAnalyse[0].mTransMode = 1;
  qln_test::setBreakpoints(g, BPT_DILATION, {{0.0, 1.0}, {4.0, 3.0}});
  qln_test::setBreakpoints(g, BPT_TRANS, {{0.0, 0.0}, {1.0, 0.0}, {1.0, -700.0}});
  Canal_Num_Mem ch(&g, &g.mCanal[0], 0, 0);
  qln_test::RingFeeder feeder(g, [&] { return ch.run(true) == ISZERO; });
  std::vector<float> x(64, 0.25f);
  for (int i = 0; i < 400; ++i) feeder.process(x.data(), 64);  // past the jump at 1 s
  qln_test::AllocationCounter counter;
  for (int i = 0; i < 1000; ++i) feeder.process(x.data(), 64);
  EXPECT_EQ(counter.count(), 0);
  EXPECT_GT(ch.readPos(), 2.0 * 44100.0);
}

}  // namespace
