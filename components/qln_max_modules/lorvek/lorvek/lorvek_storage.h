// LorvekStorage: the reference-counted handle on a heap standard dynamic array (16-byte
// aligned elements) through which owning containers share their elements.
#pragma once

#include "lorvek/lorvek_allocator.h"

#include <new>
#include <utility>
#include <vector>

namespace lorvek {

template <class T>
class LorvekStorage {
 public:
  using array_type = std::vector<T, storage_allocator<T>>;

  // A new empty owned storage block.
  static array_type* create_empty() { return create_block(); }
  // A new owned storage block of n copies of value.
  static array_type* create(std::size_t n, const T& value) {
    array_type* s = create_block();
    try {
      s->resize(n, value);
    } catch (...) {
      destroy_block(s);
      throw;
    }
    return s;
  }

  // A handle over no storage: no count, release does nothing.
  LorvekStorage() noexcept = default;

  // Takes the block; the count exists only when there is a block. On failure to allocate
  // the count an owned block is released, so nothing is left behind.
  LorvekStorage(array_type* storage, bool owns) : mStorage(storage), mOwns(owns) {
    if (storage == nullptr) return;
    try {
      mCount = aligned_allocator<int>().allocate(1);
    } catch (...) {
      if (owns) destroy_block(storage);
      throw;
    }
    *mCount = 1;
  }

  LorvekStorage(const LorvekStorage& o) noexcept : mStorage(o.mStorage), mCount(o.mCount), mOwns(o.mOwns) {
    if (mCount != nullptr) ++*mCount;
  }

  LorvekStorage& operator=(const LorvekStorage& o) noexcept {
    if (this == &o) return *this;
    if (o.mCount != nullptr) ++*o.mCount;  // first, so sharing the same block never frees it
    release();
    mStorage = o.mStorage;
    mCount = o.mCount;
    mOwns = o.mOwns;
    return *this;
  }

  ~LorvekStorage() { release(); }

  array_type* get() const noexcept { return mStorage; }
  array_type* operator->() const noexcept { return mStorage; }
  array_type& operator*() const noexcept { return *mStorage; }
  int use_count() const noexcept { return mCount != nullptr ? *mCount : 0; }
  bool owns() const noexcept { return mOwns; }

  // Drops this handle's reference; the last owning reference frees the block (and, for
  // blocks of vectors, releases every element vector first).
  void release() noexcept {
    if (mCount == nullptr) return;
    if (--*mCount > 0) {
      mStorage = nullptr;
      mCount = nullptr;
      return;
    }
    free_last(mStorage, mCount, mOwns);
    mStorage = nullptr;
    mCount = nullptr;
  }

  void swap(LorvekStorage& o) noexcept {
    std::swap(mStorage, o.mStorage);
    std::swap(mCount, o.mCount);
    std::swap(mOwns, o.mOwns);
  }

 private:
  static array_type* create_block() {
    void* raw = aligned_allocator<array_type>().allocate(1);
    return ::new (raw) array_type();
  }
  static void destroy_block(array_type* s) noexcept {
    s->~array_type();
    aligned_allocator<array_type>().deallocate(s, 1);
  }
  // Kept out of line: inlined, the compiler cannot see that a count still in use was never
  // at zero, and warns of uses after free that cannot happen.
#if defined(__GNUC__)
  __attribute__((noinline))
#endif
  static void free_last(array_type* storage, int* count, bool owns) noexcept {
    if (owns && storage != nullptr) destroy_block(storage);
    aligned_allocator<int>().deallocate(count, 1);
  }

  array_type* mStorage = nullptr;
  int* mCount = nullptr;
  bool mOwns = false;
};

}  // namespace lorvek
