// Test support: replaces the global allocation functions with counting ones, so that a test
// can prove that a stretch of code allocates nothing. Include it in exactly one source file
// of a test program (each file of a qln_add_test_dir directory is a program of its own).
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace qln_test {

inline std::atomic<long>& allocationCount() {
  static std::atomic<long> count{0};
  return count;
}

// Counts the allocations made while it lives (by any thread).
class AllocationCounter {
 public:
  AllocationCounter() : mStart(allocationCount().load()) {}
  long count() const { return allocationCount().load() - mStart; }

 private:
  long mStart;
};

namespace counting_detail {
inline void* allocate(std::size_t n, std::size_t align, bool nothrow) {
  allocationCount().fetch_add(1, std::memory_order_relaxed);
  if (n == 0) n = 1;
  void* p = nullptr;
  if (align <= alignof(std::max_align_t)) {
    p = std::malloc(n);
  } else if (posix_memalign(&p, align, n) != 0) {
    p = nullptr;
  }
  if (!p && !nothrow) throw std::bad_alloc();
  return p;
}
}  // namespace counting_detail

}  // namespace qln_test

// Replacement functions may not be inline; this header is included once per program.
void* operator new(std::size_t n) { return qln_test::counting_detail::allocate(n, 0, false); }
void* operator new[](std::size_t n) { return qln_test::counting_detail::allocate(n, 0, false); }
void* operator new(std::size_t n, std::nothrow_t const&) noexcept {
  return qln_test::counting_detail::allocate(n, 0, true);
}
void* operator new[](std::size_t n, std::nothrow_t const&) noexcept {
  return qln_test::counting_detail::allocate(n, 0, true);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return qln_test::counting_detail::allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return qln_test::counting_detail::allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new(std::size_t n, std::align_val_t a, std::nothrow_t const&) noexcept {
  return qln_test::counting_detail::allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, std::nothrow_t const&) noexcept {
  return qln_test::counting_detail::allocate(n, static_cast<std::size_t>(a), true);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept { std::free(p); }
