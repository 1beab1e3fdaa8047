// Test support for the threaded plan tests: a one-shot barrier that lets every thread take its
// plan before any gives one back.
#pragma once

#include <condition_variable>
#include <mutex>

class Barrier {
 public:
  explicit Barrier(int count) : mCount(count) {}
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (--mCount == 0) {
      mCv.notify_all();
      return;
    }
    mCv.wait(lock, [this] { return mCount == 0; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCv;
  int mCount;
};
