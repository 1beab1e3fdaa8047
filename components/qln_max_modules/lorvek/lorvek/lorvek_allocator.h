// The stateless 16-byte aligned allocator behind every block of the container library,
// also usable for the engine's own standard containers and lists.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace lorvek {
namespace allocator {

constexpr std::size_t kAlignment = 16;

// Plain new already aligns any block of kAlignment bytes or more that far where its default
// alignment reaches it, and is several times cheaper than over-aligned new, which a handle's
// set-up calls about a hundred thousand times.
constexpr bool kPlainNewAligns = kAlignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Returns a 16-byte aligned block of the given size; throws std::bad_alloc on failure.
inline void* aligned_malloc(std::size_t bytes) {
  void* p = nullptr;
  if constexpr (kPlainNewAligns)
    p = ::operator new(bytes < kAlignment ? kAlignment : bytes, std::nothrow);
  else
    p = ::operator new(bytes == 0 ? 1 : bytes, std::align_val_t{kAlignment}, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

inline void aligned_free(void* p) noexcept {
  if (p == nullptr) return;
  if constexpr (kPlainNewAligns)
    ::operator delete(p);
  else
    ::operator delete(p, std::align_val_t{kAlignment});
}

template <class T>
class aligned_allocator {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;
  template <class U>
  struct rebind {
    using other = aligned_allocator<U>;
  };

  static_assert(alignof(T) <= kAlignment, "element alignment beyond 16 bytes is not supported");

  constexpr aligned_allocator() noexcept = default;
  template <class U>
  constexpr aligned_allocator(const aligned_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > max_size()) throw std::bad_alloc();
    return static_cast<T*>(aligned_malloc(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { aligned_free(p); }
  std::size_t max_size() const noexcept { return std::numeric_limits<std::size_t>::max() / sizeof(T); }

  template <class U>
  bool operator==(const aligned_allocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const aligned_allocator<U>&) const noexcept {
    return false;
  }
};

// The allocator of the containers' storage blocks: aligned_allocator, except that growth
// constructs plain elements (trivially copied and destroyed, numbers and complex numbers) as
// nothing and value-initialises the others, so that a block grows without writing elements its container writes next. Each
// container says what a new element holds: resize() zeroes them itself.
template <class T>
class storage_allocator : public aligned_allocator<T> {
 public:
  template <class U>
  struct rebind {
    using other = storage_allocator<U>;
  };

  constexpr storage_allocator() noexcept = default;
  template <class U>
  constexpr storage_allocator(const storage_allocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    if constexpr (!(std::is_trivially_copyable<U>::value && std::is_trivially_destructible<U>::value))
      ::new (static_cast<void*>(p)) U();
  }
  template <class U, class A0, class... A>
  void construct(U* p, A0&& a0, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A0>(a0), std::forward<A>(a)...);
  }

  template <class U>
  bool operator==(const storage_allocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const storage_allocator<U>&) const noexcept {
    return false;
  }
};

}  // namespace allocator

using allocator::aligned_allocator;
using allocator::storage_allocator;

}  // namespace lorvek
