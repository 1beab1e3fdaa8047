// The output buffer's block bookkeeping: preparing and emptying it, taking blocks for the
// writers from the pool, and reading whole frames out once every channel has stored them.
#include "qln/core/QLNIOBuffer.h"

#include <cmath>
#include <cstring>
#include <memory>

QLN_BEGIN_NAMESPACE

void QLNIOBuffer::initBuffers(int blockFrames, int channels) {
  if (!mBlocks.empty() || mBlocks.spare() > 0) return;
  mBlockFrames = blockFrames;
  mNumChannels = channels;
  mWriteBlock.assign(static_cast<size_t>(channels), mBlocks.end());
  mWriteCount.assign(static_cast<size_t>(channels), 0);
  mWriteOffset.assign(static_cast<size_t>(channels), 0);
  mChannelEnd.resize(channels);
  mChannelEnd = 0;
  mReadBlock = mBlocks.end();
}

void QLNIOBuffer::makeBlocks(int readFrames) {
  if (mBlockFrames <= 0 || mNumChannels <= 0 || !mBlocks.empty() || mBlocks.spare() > 0) return;
  // What waits between a step and the reads: one step's frames on top of all but one frame
  // of a read, spread over blocks of which the first and the last are partly used.
  long long const frames = static_cast<long long>(std::max(mLargestStore, 0)) + std::max(readFrames, 1);
  long long const want = (frames + mBlockFrames - 1) / mBlockFrames + 2;
  // Into the live queue and back to the pool; the write and read positions never see them.
  for (long long k = 0; k < want; ++k) mBlocks.push_back(new LorvekMatrix<float>(mNumChannels, mBlockFrames));
  mBlocks.clear();
  mCallFrames = std::max(readFrames, 1);
  mBlocksMade.store(static_cast<int>(want), std::memory_order_relaxed);
}

void QLNIOBuffer::coverCalls(double stepFrames, double outPerIn) {
  mStepFrames = std::max(stepFrames, 0.0);
  mOutPerIn = outPerIn > 1.0 ? outPerIn : 1.0;
}

void QLNIOBuffer::cover(CoveredRange const& range) {
  if (!(mStepFrames >= 1.0) || mBlockFrames <= 0 || mNumChannels <= 0) return;
  // A call's frames run that many steps and one more, each writing its step stretched, and
  // all of it waits for the reads (a fresh engine at stretch 100 given 1024 frames at once
  // writes 128,000, at an output rate above the source's that many times more). A call's steps beyond a million frames are left to grow their blocks.
  double const stretch = std::isfinite(range.stretchMax) ? std::clamp(range.stretchMax, 1.0, 100.0) : 1.0;
  double const given = double(kCallBlocks) * mCallFrames;
  double const frames = std::min((given + mStepFrames) * stretch * mOutPerIn, 1e6) + mCallFrames;
  int const wanted = static_cast<int>(std::ceil(frames / mBlockFrames)) + 2;
  // Claimed before they are made, so that two threads covering at once make each only once.
  int have = mBlocksMade.load(std::memory_order_relaxed);
  while (have < wanted && !mBlocksMade.compare_exchange_weak(have, wanted, std::memory_order_relaxed)) {
  }
  for (int k = have; k < wanted; ++k) {
    std::unique_ptr<LorvekMatrix<float>> block(new LorvekMatrix<float>(mNumChannels, mBlockFrames));
    mBlocks.donate(block.get());
    block.release();
  }
}

void QLNIOBuffer::reset() {
  mBlocks.clear();
  mChannelEnd = 0;
  std::fill(mWriteCount.begin(), mWriteCount.end(), 0);
  std::fill(mWriteOffset.begin(), mWriteOffset.end(), 0);
  std::fill(mWriteBlock.begin(), mWriteBlock.end(), mBlocks.end());
  mReadCount.store(0);
  mReadOffset.store(0);
  mReadBlock = mBlocks.end();
}

QLNIOBuffer::BlockQueue::iterator QLNIOBuffer::takeBlock() {
  LorvekMatrix<float>* block = mBlocks.getRecycled();
  if (!block) block = new LorvekMatrix<float>(mNumChannels, mBlockFrames);
  BlockQueue::iterator const at = mBlocks.insert(mBlocks.end(), block);
  for (auto& w : mWriteBlock)
    if (w == mBlocks.end()) w = at;
  return at;
}

int QLNIOBuffer::available() const {
  if (mWriteCount.empty()) return 0;
  int const written = *std::min_element(mWriteCount.begin(), mWriteCount.end());
  return written - mReadCount.load();
}

int QLNIOBuffer::readFrames(float* out, int n) {
  if (n <= 0) return 0;
  if (mReadCount.load() == 0) mReadBlock = mBlocks.begin();
  int const m = std::min(n, available());
  for (int d = m; d > 0;) {
    int offset = mReadOffset.load();
    int f = std::min(mBlockFrames - offset, d);
    if (f == 0) {
      // The read block is used up: it goes back to the pool for the writers.
      BlockQueue::iterator const next = std::next(mReadBlock);
      if (mReadBlock != mBlocks.end()) mBlocks.erase(mReadBlock);
      mReadBlock = next;
      offset = 0;
      mReadOffset.store(0);
      f = std::min(mBlockFrames, d);
    }
    if (out) {
      std::memcpy(out, (*mReadBlock)->data() + static_cast<size_t>(offset) * mNumChannels,
                  sizeof(float) * static_cast<size_t>(f) * mNumChannels);
      out += static_cast<size_t>(f) * mNumChannels;
    }
    mReadOffset.store(offset + f);
    mReadCount.store(mReadCount.load() + f);
    d -= f;
  }
  return m;
}

int QLNIOBuffer::getData(float* out, int n) { return readFrames(out, n); }

void QLNIOBuffer::fillData(int n, int channel) {
  static float const kZeros[256] = {};
  for (int done = 0; done < n;) {
    int const m = std::min(256, n - done);
    storeData(kZeros, m, channel, identic<float>());
    done += m;
  }
}

void QLNIOBuffer::storeInterleaved(float const* src, int n) {
  // Each channel through a contiguous stretch on the stack.
  float buf[256];
  for (int c = 0; c < mNumChannels; ++c) {
    for (int done = 0; done < n;) {
      int const m = std::min(256, n - done);
      for (int k = 0; k < m; ++k) buf[k] = src[static_cast<size_t>(done + k) * mNumChannels + c];
      storeData(buf, m, c, identic<float>());
      done += m;
    }
  }
}

void QLNIOBuffer::allocateFreeBuffers(int blocks) {
  if (!mBlocks.empty() || mBlockFrames <= 0 || mNumChannels <= 0) return;
  // A block pushed while the pool has spares would take a spare's node: the pooled blocks go
  // into the live queue first, the new ones after them, and then all of them to the pool.
  int const have = mBlocks.spare();
  for (int k = 0; k < have; ++k) {
    LorvekMatrix<float>* b = mBlocks.getRecycled();
    mBlocks.push_back(b ? b : new LorvekMatrix<float>(mNumChannels, mBlockFrames));
  }
  for (int k = have; k < blocks; ++k) mBlocks.push_back(new LorvekMatrix<float>(mNumChannels, mBlockFrames));
  mBlocks.clear();
}

template int QLNIOBuffer::getData(short*, int);
template int QLNIOBuffer::getData(int*, int);
template int QLNIOBuffer::getData(double*, int);

void QLNIOBuffer::skipData(int n) { readFrames(nullptr, n); }

QLN_END_NAMESPACE
