// The instance's output buffer between the sound output channel and the interface: a
// queue of fixed-size interleaved blocks, recycled through the queue's pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "qln/foundations/QLNQueue.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class QLNIOBuffer {
 public:
  using BlockQueue = QLNQueue<LorvekMatrix<float>*>;

  QLNIOBuffer() = default;
  QLNIOBuffer(QLNIOBuffer const&) = delete;
  QLNIOBuffer& operator=(QLNIOBuffer const&) = delete;

  int32_t mBlockFrames = 0;
  int32_t mNumChannels = 0;  // also the frame stride inside a block
  BlockQueue mBlocks{true};  // oldest first; owns its live and pooled blocks
  std::vector<BlockQueue::iterator> mWriteBlock;  // per channel; end(): no block reached yet
  std::vector<int32_t> mWriteCount;               // per channel, frames since the last reset
  std::vector<int32_t> mWriteOffset;              // per channel, frame index in its block
  BlockQueue::iterator mReadBlock;
  LorvekVector<int> mChannelEnd;  // per channel: 1 once its input has ended
  std::atomic<int32_t> mReadCount{0};
  std::atomic<int32_t> mReadOffset{0};
};

QLN_END_NAMESPACE
