// Objects donated to a recycling queue's pool from another thread: its own thread takes them
// once its spares run out, never a half-made one, each exactly once, and the rest are freed.
#include "qln/foundations/QLNQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace QLN_NAMESPACE;

namespace {

// Counts live objects across threads; `stamp` is written last, so a reader that meets an
// object not yet complete sees a wrong stamp.
struct Counted {
  static constexpr int kStamp = 0x5eed;
  explicit Counted(int v) : value(v) {
    live.fetch_add(1);
    stamp = kStamp;
  }
  ~Counted() { live.fetch_sub(1); }
  static std::atomic<int> live;
  int value;
  int stamp = 0;
};
std::atomic<int> Counted::live{0};

// The owner's cycle: a recycled object or a new one pushed, the oldest popped beyond `depth`.
struct Owner {
  explicit Owner(QLNQueue<Counted*>& queue) : q(queue) {}
  QLNQueue<Counted*>& q;
  int made = 0;
  std::set<Counted const*> seen;
  void step(int depth) {
    Counted* c = q.getRecycled();
    if (!c) {
      c = new Counted(-1);
      ++made;
    }
    EXPECT_EQ(c->stamp, Counted::kStamp);
    seen.insert(c);
    q.push_back(c);
    while (q.size() > depth) q.pop_front();
  }
};

TEST(QLNQueueDonation, SparesFirstThenEveryDonationOnceBeforeAnyNewObject) {
  {
    QLNQueue<Counted*> q(true);
    Owner owner{q};
    for (int k = 0; k < 3; ++k) owner.step(3);
    q.clear();  // three spares
    for (int k = 0; k < 5; ++k) q.donate(new Counted(k));
    owner.made = 0;
    // A deeper stream: the three spares, then the five donations, then new objects.
    std::set<int> donated;
    for (int k = 0; k < 8; ++k) {
      owner.step(8);
      if (q.back()->value >= 0) donated.insert(q.back()->value);
      EXPECT_EQ(owner.made, 0) << "step " << k;
      EXPECT_EQ(donated.size(), static_cast<size_t>(k < 3 ? 0 : k - 2)) << "step " << k;
    }
    owner.step(9);
    EXPECT_EQ(owner.made, 1);
    EXPECT_EQ(Counted::live.load(), 9);
  }
  EXPECT_EQ(Counted::live.load(), 0);
}

TEST(QLNQueueDonation, DonationsNeverTakenAreFreedWithTheQueue) {
  {
    QLNQueue<Counted*> q(true);
    for (int k = 0; k < 4; ++k) q.donate(new Counted(k));
    EXPECT_EQ(q.spare(), 0);  // they wait until the queue's own thread needs them
  }
  EXPECT_EQ(Counted::live.load(), 0);
  QLNQueue<Counted*> q(true);
  q.donate(new Counted(0));
  q.reinit();
  EXPECT_EQ(Counted::live.load(), 0);
}

// The owner cycles at a depth its spares cover while another thread donates, then deepens
// its stream past what it made: it takes every donation, each once, before it makes any more.
TEST(QLNQueueDonation, DonationsFromAnotherThreadWhileTheOwnerCycles) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kDonations = 500, kCycles = 20000;
#else
  constexpr int kDonations = 5000, kCycles = 200000;
#endif
  constexpr int kDepth = 16;
  {
    QLNQueue<Counted*> q(true);
    Owner owner{q};
    for (int k = 0; k < kDepth + 1; ++k) owner.step(kDepth);
    std::atomic<bool> done{false};
    std::thread donor([&] {
      for (int k = 0; k < kDonations; ++k) q.donate(new Counted(k));
      done.store(true);
    });
    for (int k = 0; k < kCycles || !done.load(); ++k) owner.step(kDepth);
    donor.join();
    int const before = owner.made;
    EXPECT_EQ(before, kDepth + 1);  // the cycle never needed a donation
    // One object deeper a step: the spare the cycle left, then every donation.
    for (int k = 1; k <= kDonations + 1; ++k) owner.step(kDepth + k);
    EXPECT_EQ(owner.made, before);
    EXPECT_EQ(owner.seen.size(), static_cast<size_t>(kDepth + 1 + kDonations));
    owner.step(kDepth + kDonations + 2);
    EXPECT_EQ(owner.made, before + 1);
  }
  EXPECT_EQ(Counted::live.load(), 0);
}

}  // namespace
