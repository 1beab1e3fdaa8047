// List queue for per-frame objects: removed nodes wait in a pool of spares, so a steady
// stream of push and pop stops allocating, and pointer queues can hand their objects back.
#pragma once

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "lorvek/lorvek_allocator.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Destruction policy: pointer queues delete their objects, value queues have nothing to do.
template <class T>
struct PDestruct {
  void operator()(T const&) const noexcept {}
};
template <class T>
struct PDestruct<T*> {
  void operator()(T* p) const { delete p; }
};

namespace qln_internal {
struct QueueLink {
  QueueLink* prev;
  QueueLink* next;
};
}  // namespace qln_internal

template <class T, class D = PDestruct<T>>
class QLNQueue {
  static constexpr bool kIsPointer = std::is_pointer_v<T>;
  using Link = qln_internal::QueueLink;
  struct Node : Link {
    explicit Node(T const& v) : Link{nullptr, nullptr}, value(v) {}
    T value;
  };
  using NodeAllocator = lorvek::allocator::aligned_allocator<Node>;
  using NodeTraits = std::allocator_traits<NodeAllocator>;

  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, T const*, T*>;
    using reference = std::conditional_t<Const, T const&, T&>;

    Iter() = default;
    explicit Iter(Link* l) : mLink(l) {}
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(Iter<false> const& other) : mLink(other.mLink) {}

    reference operator*() const { return static_cast<Node*>(mLink)->value; }
    pointer operator->() const { return &static_cast<Node*>(mLink)->value; }
    Iter& operator++() { mLink = mLink->next; return *this; }
    Iter operator++(int) { Iter t = *this; mLink = mLink->next; return t; }
    Iter& operator--() { mLink = mLink->prev; return *this; }
    Iter operator--(int) { Iter t = *this; mLink = mLink->prev; return t; }
    friend bool operator==(Iter const& a, Iter const& b) { return a.mLink == b.mLink; }
    friend bool operator!=(Iter const& a, Iter const& b) { return a.mLink != b.mLink; }

   private:
    friend class QLNQueue;
    template <bool> friend class Iter;
    Link* mLink = nullptr;
  };

 public:
  using value_type = T;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  // Pointers are pushed by value; values by reference, so that a recycled element filled in
  // place can be recognised by its address.
  using arg_type = std::conditional_t<kIsPointer, T, T const&>;
  // What getRecycled hands out: the pooled object itself, or the address of a pooled value.
  using recycled_type = std::conditional_t<kIsPointer, T, T*>;

  // An owning pointer queue deletes its objects; a popped or erased object stays its spare
  // node's until that node is reused, so it comes back only through getRecycled: pushed
  // otherwise it would belong to two nodes.
  explicit QLNQueue(bool owns = false) : mOwns(owns) {
    mActive.prev = mActive.next = &mActive;
    mPool.prev = mPool.next = &mPool;
  }
  QLNQueue(QLNQueue const&) = delete;
  QLNQueue& operator=(QLNQueue const&) = delete;
  ~QLNQueue() { reinit(); }

  void push_back(arg_type x) { place(&mActive, x, kPushBackLocked); }

  iterator insert(iterator pos, arg_type x) { return iterator(place(pos.mLink, x, kInsertLocked)); }

  void pop_front() {
    if (mCount == 0) throw std::logic_error(kPopEmpty);
    toPool(mActive.next);
  }

  iterator erase(iterator it) {
    if (it.mLink == &mActive || it.mLink == nullptr) throw std::logic_error(kEraseEnd);
    Link* next = it.mLink->next;
    toPool(it.mLink);
    return iterator(next);
  }

  void clear() {
    while (mCount) toPool(mActive.next);
  }

  // Hands out the element of the oldest spare node and locks the queue until exactly that
  // element is pushed again; null when there is no spare node. A reserved pointer node holds
  // no object yet: it gives null without locking, so the caller's new object can take it.
  recycled_type getRecycled() {
    if constexpr (kIsPointer) {
      if (mSpare == 0) takeDonations();
    }
    if (mSpare == 0) return nullptr;
    if constexpr (kIsPointer) {
      if (!firstSpare()->value) return nullptr;
      mLocked = true;
      return firstSpare()->value;
    } else {
      mLocked = true;
      return &firstSpare()->value;
    }
  }

  // Callable from any thread while the queue's own thread works on it: hands a made object to
  // the pool (its node allocated here), where getRecycled finds it once the spares run out.
  // The queue's thread never sees a half-made node and never waits; several threads may
  // donate at once. An owning queue deletes donations that were never taken.
  template <bool P = kIsPointer, class = std::enable_if_t<P>>
  void donate(T object) {
    Node* node = makeNode(object);
    Link* top = mDonations.load(std::memory_order_relaxed);
    do node->next = top;
    while (!mDonations.compare_exchange_weak(top, node, std::memory_order_release, std::memory_order_relaxed));
  }

  // Grows the pool with preset elements until active and spare nodes together number n.
  void reserve(int n) {
    while (mCount + mSpare < n) {
      Node* node = makeNode(T());
      linkBefore(&mPool, node);
      ++mSpare;
    }
  }

  // Frees every node (deleting owned objects); only the sentinels remain.
  void reinit() {
    if constexpr (kIsPointer) takeDonations();
    freeList(mPool);
    freeList(mActive);
    mCount = 0;
    mSpare = 0;
    mLocked = false;
  }

  iterator begin() { return iterator(mActive.next); }
  iterator end() { return iterator(&mActive); }
  const_iterator begin() const { return const_iterator(mActive.next); }
  const_iterator end() const { return const_iterator(const_cast<Link*>(&mActive)); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  T& front() { return static_cast<Node*>(mActive.next)->value; }
  T const& front() const { return static_cast<Node const*>(mActive.next)->value; }
  T& back() { return static_cast<Node*>(mActive.prev)->value; }
  T const& back() const { return static_cast<Node const*>(mActive.prev)->value; }

  bool empty() const { return mCount == 0; }
  int size() const { return mCount; }
  int spare() const { return mSpare; }
  bool locked() const { return mLocked; }
  bool owns() const { return mOwns; }

 private:
  static constexpr char const* kPushBackLocked =
      kIsPointer ? "QLNQueue<T*>::push_back: QLNQueue is locked\n" : "QLNQueue<>::push_back: Queue is locked\n";
  static constexpr char const* kInsertLocked =
      kIsPointer ? "QLNQueue<T*>::insert: QLNQueue is locked\n" : "QLNQueue<>::insert: QLNQueue is locked\n";
  static constexpr char const* kPopEmpty =
      kIsPointer ? "QLNQueue<T*>::pop_front: QLNQueue is empty\n" : "QLNQueue<>::pop_front: Queue is empty\n";
  static constexpr char const* kEraseEnd =
      kIsPointer ? "QLNQueue<T*>::erase: no element at end position\n" : "QLNQueue<>::erase: no element at end position\n";

  Node* firstSpare() const { return static_cast<Node*>(mPool.next); }

  static void unlink(Link* l) {
    l->prev->next = l->next;
    l->next->prev = l->prev;
  }
  static void linkBefore(Link* pos, Link* l) {
    l->prev = pos->prev;
    l->next = pos;
    pos->prev->next = l;
    pos->prev = l;
  }

  // The whole stack at once, so no node can come back under a reader (no ABA); appended
  // behind the spares, since a donation is made for a denser stream than those.
  void takeDonations() {
    if (mDonations.load(std::memory_order_relaxed) == nullptr) return;
    Link* l = mDonations.exchange(nullptr, std::memory_order_acquire);
    while (l) {
      Link* next = l->next;
      linkBefore(&mPool, l);
      ++mSpare;
      l = next;
    }
  }

  void toPool(Link* l) {
    unlink(l);
    linkBefore(&mPool, l);
    --mCount;
    ++mSpare;
  }

  Node* makeNode(T const& x) {
    NodeAllocator alloc;
    Node* node = NodeTraits::allocate(alloc, 1);
    try {
      ::new (static_cast<void*>(node)) Node(x);
    } catch (...) {
      NodeTraits::deallocate(alloc, node, 1);
      throw;
    }
    return node;
  }

  static void freeNode(Node* node) {
    NodeAllocator alloc;
    node->~Node();
    NodeTraits::deallocate(alloc, node, 1);
  }

  void freeList(Link& head) {
    while (head.next != &head) {
      Node* node = static_cast<Node*>(head.next);
      if constexpr (kIsPointer) {
        if (mOwns && node->value) D()(node->value);
      }
      unlink(node);
      freeNode(node);
    }
  }

  Link* place(Link* pos, arg_type x, char const* lockedText) {
    if (mSpare == 0) {
      Node* node = makeNode(x);
      linkBefore(pos, node);
      ++mCount;
      return node;
    }
    Node* node = firstSpare();
    if (mLocked && !isHandedOut(node, x)) throw std::logic_error(lockedText);
    unlink(node);
    linkBefore(pos, node);
    --mSpare;
    ++mCount;
    if (mLocked) {
      mLocked = false;
    } else if constexpr (kIsPointer) {
      if (mOwns && node->value && node->value != x) D()(node->value);
      node->value = x;
    } else {
      node->value = x;
    }
    return node;
  }

  static bool isHandedOut(Node const* node, arg_type x) {
    if constexpr (kIsPointer)
      return node->value == x;
    else
      return &node->value == &x;
  }

  Link mActive;
  Link mPool;
  bool mLocked = false;
  bool mOwns;
  int mCount = 0;
  int mSpare = 0;
  std::atomic<Link*> mDonations{nullptr};  // a stack through `next`, pushed by donate
};

QLN_END_NAMESPACE
