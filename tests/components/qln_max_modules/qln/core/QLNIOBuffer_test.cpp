// The output buffer: channels storing apart, frames readable once every channel has stored
// them, blocks recycled through the pool, reset and skipping.
#include <gtest/gtest.h>

#include <vector>

#include "qln/core/QLNIOBuffer.h"

using namespace QLN_NAMESPACE;

namespace {

using Copy = QLNIOBuffer::identic<float>;

std::vector<float> ramp(float first, int n) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = first + i;
  return x;
}

TEST(QLNIOBuffer, FramesAreAvailableAsFarAsEveryChannelStored) {
  QLNIOBuffer b;
  b.initBuffers(4, 2);
  b.storeData(ramp(0, 6).data(), 6, 0, Copy());
  b.storeData(ramp(100, 3).data(), 3, 1, Copy());
  EXPECT_EQ(b.available(), 3);
  std::vector<float> out(20, -1.0f);
  ASSERT_EQ(b.getData(out.data(), 10), 3);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), (std::vector<float>{0, 100, 1, 101, 2, 102}));
  EXPECT_EQ(b.available(), 0);
  // Three more of channel 1; reading crosses into the second block.
  b.storeData(ramp(103, 3).data(), 3, 1, Copy());
  ASSERT_EQ(b.getData(out.data(), 10), 3);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), (std::vector<float>{3, 103, 4, 104, 5, 105}));
}

TEST(QLNIOBuffer, ReadBlocksAreReusedByTheWriters) {
  QLNIOBuffer b;
  b.initBuffers(4, 1);
  b.storeData(ramp(0, 4).data(), 4, 0, Copy());
  // A full block moves the writer on to a second one at once.
  EXPECT_EQ(b.mBlocks.size(), 2);
  LorvekMatrix<float>* first = b.mBlocks.front();
  std::vector<float> out(8);
  ASSERT_EQ(b.getData(out.data(), 4), 4);
  b.storeData(ramp(4, 1).data(), 1, 0, Copy());
  ASSERT_EQ(b.getData(out.data(), 1), 1);  // leaves the first block for the pool
  EXPECT_EQ(out[0], 4.0f);
  EXPECT_EQ(b.mBlocks.spare(), 1);
  // Three samples fill the second block, four the next one, which is the pooled block.
  b.storeData(ramp(5, 7).data(), 7, 0, Copy());
  EXPECT_EQ(b.mBlocks.spare(), 0);
  EXPECT_EQ(*std::next(b.mBlocks.begin()), first) << "the pooled block is written again";
  ASSERT_EQ(b.getData(out.data(), 8), 7);
  EXPECT_EQ(out, (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 0}));
}

TEST(QLNIOBuffer, PeakPolicyResetAndSkip) {
  QLNIOBuffer b;
  b.initBuffers(4, 1);
  std::vector<float> const x = {0.5f, -1.5f, 1.25f};
  EXPECT_EQ(b.storeData(x.data(), 3, 0, QLNIOBuffer::identicGetMax<float>()), 1.5f);
  b.skipData(10);
  EXPECT_EQ(b.available(), 0);
  b.reset();
  EXPECT_EQ(b.mBlocks.size(), 0);
  EXPECT_EQ(b.mWriteCount[0], 0);
  b.storeData(ramp(7, 2).data(), 2, 0, Copy());
  std::vector<float> out(2);
  ASSERT_EQ(b.getData(out.data(), 2), 2);
  EXPECT_EQ(out, (std::vector<float>{7, 8})) << "after a reset writing starts at the first block again";
}

}  // namespace
