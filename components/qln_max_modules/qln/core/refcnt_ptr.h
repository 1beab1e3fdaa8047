// The pointer that holds a module in a patch: each holder is one count in the module's
// mRefCount, and the last holder to let go destroys it, so one module can sit in two patches.
#pragma once

#include <utility>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// T has an int mRefCount and a virtual destructor. Counting is not atomic: patches are built
// and torn down by one thread, never while their parts run.
template <class T>
class refcnt_ptr {
 public:
  refcnt_ptr() = default;
  explicit refcnt_ptr(T* p) : mPtr(p) { acquire(); }
  refcnt_ptr(refcnt_ptr const& other) : mPtr(other.mPtr) { acquire(); }
  refcnt_ptr(refcnt_ptr&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)) {}
  refcnt_ptr& operator=(refcnt_ptr other) noexcept {
    std::swap(mPtr, other.mPtr);
    return *this;
  }
  ~refcnt_ptr() { reset(); }

  void reset() {
    T* const p = std::exchange(mPtr, nullptr);
    if (p && --p->mRefCount == 0) delete p;
  }

  T* get() const { return mPtr; }
  T* operator->() const { return mPtr; }
  T& operator*() const { return *mPtr; }
  explicit operator bool() const { return mPtr != nullptr; }

 private:
  void acquire() {
    if (mPtr) ++mPtr->mRefCount;
  }

  T* mPtr = nullptr;
};

QLN_END_NAMESPACE
