// The portable back end's global lists under threads: transforms and DCTs of shared and distinct
// sizes while another thread retires plans, and simultaneous holders of one mixed-radix size.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "libfft/fft_dct.h"
#include "libfft/fft_portable_lists.h"
#include "libfft/fft_transforms.h"
#include "thread_barrier.h"

using namespace qln_2_99_139;

namespace {

// Forward then inverse gives the signal back; float rounding over these sizes stays far below
// 1e-3 of a unit-amplitude signal.
enum Kind { kReal, kComplex, kDct };

template <class T>
bool roundTrip(int n, unsigned seed, Kind kind) {
  bool const complex = kind == kComplex;
  size_t const values = complex ? 2 * static_cast<size_t>(n) : static_cast<size_t>(n);
  std::vector<T> x(values), s(values), y(values);
  for (size_t i = 0; i < values; ++i) x[i] = static_cast<T>(std::sin(0.37 * (i + 1) * (seed + 1)));
  auto fft = [&](T* a, T* b, int dir) {
    if (kind == kDct) return libfft::realdct(a, b, n, dir, nullptr);
    return complex ? libfft::complexfft(a, b, n, dir, nullptr) : libfft::realfft(a, b, n, dir, nullptr);
  };
  if (!fft(x.data(), s.data(), 1) || !fft(y.data(), s.data(), -1)) return false;
  for (size_t i = 0; i < values; ++i)
    if (std::fabs(y[i] - x[i]) > 1e-3) return false;
  return true;
}

TEST(PortableThreads, TransformsRunWhileAnotherThreadRetiresPlans) {
  int const threads = 6;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread retirer([&done] {
    while (!done.load()) {
      lf_freemem();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, &failures] {
      int const sizes[] = {512, 360, 512, 64, 2048, 360};
      for (int round = 0; round < 30; ++round) {
        int const n = sizes[(round + t) % 6];
        // DCTs on the powers of two, which also share the split-radix lists with the retirer.
        Kind const kind = round % 3 == 0 ? kComplex : (round % 3 == 1 || n == 360) ? kReal : kDct;
        bool const ok = (t % 2) ? roundTrip<float>(n, t, kind) : roundTrip<double>(n, t, kind);
        if (!ok) ++failures;
      }
    });
  }
  for (auto& th : pool) th.join();
  done = true;
  retirer.join();
  EXPECT_EQ(failures.load(), 0);
  for (int n : {512, 360, 64, 2048}) {
    EXPECT_EQ(libfft::globalPlanStats<float>(n).useCount, 0) << n;
    EXPECT_EQ(libfft::globalPlanStats<double>(n).useCount, 0) << n;
  }
  lf_freemem();
  EXPECT_EQ(libfft::globalPlanStats<double>(512).records, 0) << "unused vDSP plans all retired";
}

TEST(PortableThreads, TwoSimultaneousHoldersOfOneSizeLeaveTwoRecords) {
  using List = libfft_implementation::fft_global_info<libfft_implementation::GlobalNetLib<double>>;
  int const n = 1323;
  Barrier held(2);
  std::vector<std::thread> pool;
  std::atomic<int> failures{0};
  for (int t = 0; t < 2; ++t) {
    pool.emplace_back([&] {
      auto* w = List::instance().alloc(n);
      held.arriveAndWait();
      if (!w) {
        ++failures;
        return;
      }
      std::vector<double> x(n, 1.0), s(n);
      if (!w->mOwner->realdft(x.data(), s.data(), 1, w) || std::fabs(s[0] - n) > 1e-9 * n) ++failures;
      w->mOwner->giveBack(w);
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto const s = libfft::globalPlanStats<double>(n);
  EXPECT_EQ(s.records, 1);
  EXPECT_EQ(s.plans, 2) << "each holder had its own tables";
  EXPECT_EQ(s.useCount, 0);
}

}  // namespace
