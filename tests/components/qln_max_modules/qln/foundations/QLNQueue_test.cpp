// The recycling list queue: node reuse through the pool, the recycling lock, ownership of
// pointed-to objects, and refusals of invalid operations.

#include "qln/foundations/QLNQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace QLN_NAMESPACE;

namespace {

// Counts live objects so that deletions by the queue are observable.
struct Tracked {
  explicit Tracked(int v) : value(v) { live().insert(this); }
  ~Tracked() { live().erase(this); }
  // One set serves all tests, so an object leaked by one would show up in a later check that the
  // set is empty.
  static std::set<Tracked const*>& live() {
    static std::set<Tracked const*> s;
    return s;
  }
  // Looks up the address without dereferencing it, so it may be asked about an object already
  // deleted.
  static bool alive(Tracked const* p) { return live().count(p) != 0; }
  int value;
};

std::vector<int> values(QLNQueue<int> const& q) { return std::vector<int>(q.begin(), q.end()); }

// Only std::logic_error is caught, and its text must match exactly, including the final newline.
void expectLogicError(std::function<void()> const& f, char const* text) {
  try {
    f();
    FAIL() << "no exception";
  } catch (std::logic_error const& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

}  // namespace

TEST(QLNQueue, NewQueueIsEmptyAndUnlocked) {
  QLNQueue<int> q;
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(q.spare(), 0);
  EXPECT_FALSE(q.locked());
  EXPECT_FALSE(q.owns());
  EXPECT_TRUE(q.begin() == q.end());
  QLNQueue<Tracked*> owning(true);
  EXPECT_TRUE(owning.owns());
}

TEST(QLNQueue, OwningQueueReusesOldestPoppedNodeAndDeletesItsObject) {
  auto* a = new Tracked(1);
  auto* b = new Tracked(2);
  auto* c = new Tracked(3);
  {
    QLNQueue<Tracked*> q(true);
    q.push_back(a);
    q.push_back(b);
    q.push_back(c);
    // Popping moves the node to the pool with its object still attached. Deletion waits until the
    // node is reused or the queue goes away, so a popped pointer stays valid only until then.
    q.pop_front();
    q.pop_front();
    q.pop_front();
    EXPECT_EQ(q.size(), 0);
    EXPECT_EQ(q.spare(), 3);
    EXPECT_TRUE(Tracked::alive(a) && Tracked::alive(b) && Tracked::alive(c));

    // Created while a still exists, so it cannot get a's address and make a look alive by chance.
    auto* d = new Tracked(4);
    q.push_back(d);
    EXPECT_FALSE(Tracked::alive(a));  // the oldest popped node was reused
    EXPECT_TRUE(Tracked::alive(b));
    EXPECT_TRUE(Tracked::alive(c));
    EXPECT_EQ(q.size(), 1);
    EXPECT_EQ(q.spare(), 2);
    EXPECT_EQ(q.front(), d);
  }
  // The destructor deletes the objects waiting in the pool as well as d, which was still queued.
  EXPECT_FALSE(Tracked::alive(b));
  EXPECT_FALSE(Tracked::alive(c));
  EXPECT_TRUE(Tracked::live().empty());
}

TEST(QLNQueue, GetRecycledOnEmptyPoolReturnsNullAndStaysUnlocked) {
  QLNQueue<Tracked*> q(true);
  // A null result means nothing is available for reuse. The queue stays unlocked, so the producer
  // can push a new object at once.
  EXPECT_EQ(q.getRecycled(), nullptr);
  EXPECT_FALSE(q.locked());
  QLNQueue<int> v;
  EXPECT_EQ(v.getRecycled(), nullptr);
  EXPECT_FALSE(v.locked());
}

TEST(QLNQueue, LockedPointerQueueRefusesAnyOtherObject) {
  QLNQueue<Tracked*> q(true);
  auto* a = new Tracked(1);
  q.push_back(a);
  q.pop_front();
  // Hands out the oldest popped object for refilling and locks the queue until that same object is
  // pushed or inserted. Its node stays in the pool meanwhile, so spare() remains 1.
  Tracked* handed = q.getRecycled();
  ASSERT_EQ(handed, a);
  EXPECT_TRUE(q.locked());

  // A stack object is fine here only because the locked queue refuses it; an owning queue that
  // accepted it would later delete it.
  Tracked b(2);
  expectLogicError([&] { q.push_back(&b); }, "QLNQueue<T*>::push_back: QLNQueue is locked\n");
  expectLogicError([&] { q.insert(q.end(), &b); }, "QLNQueue<T*>::insert: QLNQueue is locked\n");
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(q.spare(), 1);
  EXPECT_TRUE(q.locked());

  handed->value = 7;  // filled anew by the producer
  // Returning the handed-out object releases the lock and requeues its node, this time without
  // deleting the object.
  q.push_back(handed);
  EXPECT_FALSE(q.locked());
  EXPECT_TRUE(Tracked::alive(a));
  EXPECT_EQ(q.size(), 1);
  EXPECT_EQ(q.spare(), 0);
  EXPECT_EQ(q.front()->value, 7);
}

TEST(QLNQueue, LockedValueQueueAcceptsOnlyTheElementFilledInPlace) {
  QLNQueue<int> q;
  q.push_back(1);
  q.pop_front();
  // In a value queue the pointer leads to the element inside the pooled node, which still holds
  // the popped 1.
  int* slot = q.getRecycled();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, 1);
  int other = 5;
  expectLogicError([&] { q.push_back(other); }, "QLNQueue<>::push_back: Queue is locked\n");
  expectLogicError([&] { q.insert(q.begin(), other); }, "QLNQueue<>::insert: QLNQueue is locked\n");
  EXPECT_TRUE(q.locked());
  *slot = 9;
  // Passing the element itself, by reference, is what satisfies the lock; insert releases it just
  // as push_back does.
  q.insert(q.begin(), *slot);
  EXPECT_FALSE(q.locked());
  EXPECT_EQ(values(q), std::vector<int>{9});
}

TEST(QLNQueue, ReserveFillsThePoolUpToTheTotal) {
  QLNQueue<int> q;
  q.reserve(5);
  EXPECT_EQ(q.spare(), 5);
  // The argument is a total of queued and pooled nodes, not a number to add, so repeating the call
  // changes nothing. After two pushes, 2 queued and 3 pooled still make 5.
  q.reserve(5);
  EXPECT_EQ(q.spare(), 5);
  q.push_back(1);
  q.push_back(2);
  q.reserve(5);
  EXPECT_EQ(q.size() + q.spare(), 5);
  QLNQueue<Tracked*> p(true);
  p.reserve(2);
  // A reserved node holds no object: null without a lock, so a new object can be pushed.
  EXPECT_EQ(p.getRecycled(), nullptr);
  EXPECT_FALSE(p.locked());
  p.push_back(new Tracked(5));
  EXPECT_EQ(p.spare(), 1);
}

TEST(QLNQueue, ClearMovesEverythingToThePoolAndPushesReuseIt) {
  QLNQueue<int> q;
  for (int i = 0; i < 4; ++i) q.push_back(i);
  // Remembers where the first element lives. clear() pools the nodes in queue order, so the next
  // push takes this one.
  int const* firstNode = &q.front();
  q.clear();
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(q.spare(), 4);
  q.push_back(42);
  EXPECT_EQ(q.spare(), 3);
  EXPECT_EQ(&q.front(), firstNode);  // same node, no allocation
  EXPECT_EQ(q.front(), 42);
}

TEST(QLNQueue, InsertAndEraseKeepOrderAndCounts) {
  QLNQueue<int> q;
  q.push_back(1);
  q.push_back(3);
  // The returned iterator points at the new element and stays usable after the insertion at the
  // end, which lets erase() take it below.
  auto it = q.insert(++q.begin(), 2);
  EXPECT_EQ(*it, 2);
  q.insert(q.end(), 4);
  EXPECT_EQ(values(q), (std::vector<int>{1, 2, 3, 4}));
  auto next = q.erase(it);
  EXPECT_EQ(*next, 3);
  EXPECT_EQ(values(q), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(q.spare(), 1);
  q.insert(q.begin(), 0);  // reuses the erased node
  EXPECT_EQ(q.spare(), 0);
  EXPECT_EQ(values(q), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(q.back(), 4);
}

TEST(QLNQueue, ReinitDeletesOwnedObjectsOnceInBothLists) {
  std::vector<Tracked*> objs;
  QLNQueue<Tracked*> q(true);
  for (int i = 0; i < 4; ++i) {
    objs.push_back(new Tracked(i));
    q.push_back(objs.back());
  }
  // Adds a node without an object, so reinit() must cope with null. After the two pops, three
  // nodes are queued and two pooled, and both lists have objects to delete.
  q.push_back(nullptr);
  q.pop_front();
  q.pop_front();
  q.reinit();
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(q.spare(), 0);
  for (auto* p : objs) EXPECT_FALSE(Tracked::alive(p));
  q.push_back(new Tracked(9));  // still usable
  EXPECT_EQ(q.size(), 1);
}

TEST(QLNQueue, NonOwningQueueNeverDeletes) {
  // These live on the stack, so a delete by the queue would be undefined behaviour as well as a
  // failed check.
  Tracked a(1), b(2), c(3);
  {
    QLNQueue<Tracked*> q(false);
    q.push_back(&a);
    q.push_back(&b);
    q.pop_front();
    q.push_back(&c);  // overwrites the pointer to a
    q.pop_front();
    q.reinit();
  }
  EXPECT_TRUE(Tracked::alive(&a) && Tracked::alive(&b) && Tracked::alive(&c));
}

TEST(QLNQueue, InvalidRemovalsThrowInsteadOfCorrupting) {
  QLNQueue<int> v;
  expectLogicError([&] { v.pop_front(); }, "QLNQueue<>::pop_front: Queue is empty\n");
  v.push_back(1);
  // The end position has no node behind it, so the call is refused and the queued element stays.
  expectLogicError([&] { v.erase(v.end()); }, "QLNQueue<>::erase: no element at end position\n");
  EXPECT_EQ(v.size(), 1);
  QLNQueue<Tracked*> p;
  expectLogicError([&] { p.pop_front(); }, "QLNQueue<T*>::pop_front: QLNQueue is empty\n");
  expectLogicError([&] { p.erase(p.end()); }, "QLNQueue<T*>::erase: no element at end position\n");
}

TEST(QLNQueue, SteadyPushPopCyclesThroughTheSameNodes) {
  QLNQueue<std::string> q;
  for (int i = 0; i < 3; ++i) q.push_back(std::to_string(i));
  std::set<std::string const*> nodes;
  for (auto const& s : q) nodes.insert(&s);
  for (int i = 0; i < 100; ++i) {
    // Popping first puts a node in the pool for the push to take. In the opposite order the pool
    // would be empty and the push would need a fourth node.
    q.pop_front();
    q.push_back(std::to_string(i));
    EXPECT_EQ(nodes.count(&q.back()), 1u);
  }
  EXPECT_EQ(q.size(), 3);
  EXPECT_EQ(q.spare(), 0);
  EXPECT_EQ(q.back(), "99");
}
