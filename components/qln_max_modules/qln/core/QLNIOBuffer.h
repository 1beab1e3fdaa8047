// The instance's output buffer between the sound output channel and the interface: a
// queue of fixed-size interleaved blocks, recycled through the queue's pool.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>
#include <cstdint>
#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "qln/core/CoveredRange.h"
#include "qln/foundations/QLNQueue.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class QLNIOBuffer final : public RangeCover {
 public:
  using BlockQueue = QLNQueue<LorvekMatrix<float>*>;

  QLNIOBuffer() = default;
  QLNIOBuffer(QLNIOBuffer const&) = delete;
  QLNIOBuffer& operator=(QLNIOBuffer const&) = delete;

  // Store policies of storeData: a plain copy, and a copy that tracks the largest magnitude.
  template <class T>
  struct identic {
    void operator()(T& dst, T v) { dst = v; }
    T result() const { return T(0); }
  };
  template <class T>
  struct identicGetMax {
    T mMax = T(0);
    void operator()(T& dst, T v) {
      dst = v;
      T const a = v < T(0) ? -v : v;
      if (a > mMax) mMax = a;
    }
    T result() const { return mMax; }
  };
  // Stores v * mScale limited to [-1, 1]; mMax follows the largest unscaled magnitude.
  template <class T>
  struct scaleAndLimit {
    T mMax = T(0);
    T mScale = T(1);
    void operator()(T& dst, T v) {
      T const a = v < T(0) ? -v : v;
      if (a > mMax) mMax = a;
      dst = std::clamp(v * mScale, T(-1), T(1));
    }
    T result() const { return mMax; }
  };

  // Sizes the per-channel tables; does nothing once blocks exist.
  void initBuffers(int blockFrames, int channels);
  // Makes the blocks that a writer storing `mLargestStore` frames per step and a reader
  // taking `readFrames` per call keep in use, so that streaming takes them from the pool;
  // does nothing once blocks exist.
  void makeBlocks(int readFrames);
  // After makeBlocks: one call of the host gives at most kCallBlocks times `readFrames` input
  // frames, which an analysis of `stepFrames` a frame turns into that many steps and one
  // more, each written as `outPerIn` output frames per input frame at the stretch 1 (the output
  // rate over the source's); the blocks then follow the largest stretch covered, from any
  // thread (see RangeCover).
  static constexpr int kCallBlocks = 4;
  void coverCalls(double stepFrames, double outPerIn = 1.0);
  void cover(CoveredRange const& range) override;
  // Every block back to the pool, every count, offset and end mark to 0.
  void reset();
  // Appends n samples of one channel; returns the policy's result (the largest magnitude
  // stored, at least the start value, for identicGetMax).
  template <class T, class Policy>
  T storeData(T const* src, int n, int channel, Policy policy);
  // n zero samples into one channel, as storeData would store them.
  void fillData(int n, int channel);
  // n interleaved frames of every channel, stored unchanged.
  void storeInterleaved(float const* src, int n);
  // Pooled blocks until there are `blocks` of them; only while no block is in use (after reset).
  void allocateFreeBuffers(int blocks);
  // Frames every channel has stored and nobody has read yet.
  int available() const;
  // Copies min(n, available) interleaved frames to `out` and returns their number.
  int getData(float* out, int n);
  // The same converted: short as x * 32767 rounded to even, 32767 from 1 up and -32767 from
  // -1 down; int and double by plain conversion.
  template <class T>
  int getData(T* out, int n);
  // Drops min(n, available) frames.
  void skipData(int n);

  int32_t mBlockFrames = 0;
  int32_t mNumChannels = 0;   // also the frame stride inside a block
  int32_t mLargestStore = 0;  // most frames a writer stores in one step (set at connection)
  int32_t mCallFrames = 0;    // the most one call reads, and gives, set by makeBlocks
  double mStepFrames = 0.0;   // input frames of an analysis step, set by coverCalls
  double mOutPerIn = 1.0;     // output frames per input frame at stretch 1, set by coverCalls
  std::atomic<int> mBlocksMade{0};
  BlockQueue mBlocks{true};  // oldest first; owns its live and pooled blocks
  std::vector<BlockQueue::iterator> mWriteBlock;  // per channel; end(): no block reached yet
  std::vector<int32_t> mWriteCount;               // per channel, frames since the last reset
  std::vector<int32_t> mWriteOffset;              // per channel, frame index in its block
  BlockQueue::iterator mReadBlock;
  LorvekVector<int> mChannelEnd;  // per channel: 1 once its input has ended
  std::atomic<int32_t> mReadCount{0};
  std::atomic<int32_t> mReadOffset{0};

 private:
  // A block for writing, from the pool or new, appended to the queue; channels that have
  // not reached a block yet start in it.
  BlockQueue::iterator takeBlock();
  int readFrames(float* out, int n);
};

template <class T, class Policy>
T QLNIOBuffer::storeData(T const* src, int n, int channel, Policy policy) {
  BlockQueue::iterator b = mWriteBlock[channel];
  int o = mWriteOffset[channel];
  int const stride = mNumChannels;
  while (n > 0) {
    int g = b == mBlocks.end() ? -1 : std::min(mBlockFrames - o, n);
    if (g <= 0) {
      if (g < 0) {
        b = takeBlock();
      } else {
        ++b;
        if (b == mBlocks.end()) b = takeBlock();
      }
      o = 0;
      g = std::min(mBlockFrames, n);
    }
    T* dst = (*b)->data() + static_cast<size_t>(o) * stride + channel;
    for (int k = 0; k < g; ++k, dst += stride) policy(*dst, src[k]);
    mWriteCount[channel] += g;
    o += g;
    src += g;
    n -= g;
  }
  if (o == mBlockFrames) {
    ++b;
    if (b == mBlocks.end()) b = takeBlock();
    o = 0;
  }
  mWriteBlock[channel] = b;
  mWriteOffset[channel] = o;
  return policy.result();
}

template <class T>
int QLNIOBuffer::getData(T* out, int n) {
  // Through a float block on the stack, so that reading allocates nothing.
  constexpr int kChunk = 1024;
  float buf[kChunk];
  int const framesPerChunk = std::max(1, kChunk / std::max(1, mNumChannels));
  int done = 0;
  while (done < n) {
    int const got = readFrames(buf, std::min(framesPerChunk, n - done));
    if (got == 0) break;
    T* o = out + static_cast<size_t>(done) * mNumChannels;
    for (int i = 0; i < got * mNumChannels; ++i) {
      float const x = buf[i];
      if constexpr (std::is_same<T, short>::value)
        o[i] = x >= 1.0f ? 32767 : x <= -1.0f ? -32767 : static_cast<short>(std::nearbyint(x * 32767.0f));
      else
        o[i] = static_cast<T>(x);
    }
    done += got;
  }
  return done;
}

QLN_END_NAMESPACE
