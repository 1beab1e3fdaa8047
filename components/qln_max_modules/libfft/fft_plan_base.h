// The fields every plan of the portable back end begins with, in a locked form for the global
// lists and a lock-free form for lists and caches that serve one thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace libfft_implementation {

// Plans of the global lists: the mutex guards mValid, mUseCount and the work records.
struct GlobalBase {
  explicit GlobalBase(int n) : mSize(n) {}
  void lock() { mMutex.lock(); }
  void unlock() { mMutex.unlock(); }

  std::mutex mMutex;
  bool mValid = true;
  int mUseCount = 0;
  int const mSize;
};

// Plans of a local list, used by one thread at a time.
struct LocalBase {
  explicit LocalBase(int n) : mSize(n) {}
  void lock() {}
  void unlock() {}

  bool mValid = true;
  int mUseCount = 0;
  int const mSize;
};

// What the vDSP and mixed-radix plans share: work records handed out one per caller.
// Plan derives from WorkRecords<Plan, Info, Base>; Info has mOwner and mInUse.
template <class Plan, class Info, class Base>
class WorkRecords : public Base {
 public:
  using Base::Base;

  // With the plan locked (global lists): the first free record, or a new one, marked in use.
  // Throws when a new record cannot be made.
  Info* acquire() {
    for (auto& p : infos)
      if (!p->mInUse) {
        p->mInUse = true;
        return p.get();
      }
    infos.reserve(infos.size() + 1);
    infos.push_back(static_cast<Plan*>(this)->makeInfo());
    infos.back()->mInUse = true;
    return infos.back().get();
  }

  // Takes the lock: one holder less, the record free again.
  void giveBack(Info* info) {
    this->lock();
    --this->mUseCount;
    info->mInUse = false;
    this->unlock();
  }

  std::vector<std::unique_ptr<Info>> infos;  // in the order made
};

// True for 0, 1 and every power of two.
constexpr bool isPowerOfTwo(int n) { return (n & (n - 1)) == 0; }

}  // namespace libfft_implementation
