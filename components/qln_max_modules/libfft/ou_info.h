// Plans of the split-radix DCT: the twiddle, bit-reversal and cosine tables of one power-of-two
// size, made once and only read afterwards, so one plan serves every caller at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "libfft/fft_plan_base.h"
#include "libfft/split_radix_dct.h"
#include "libfft/split_radix_fft.h"

namespace libfft_implementation {

// Size n: a power of two of at least 2 (the front end refuses others before a plan is made).
// The plan is its own work record: `self`.
template <class T, class Base>
class OUInfo : public Base {
 public:
  using Info = OUInfo;

  // Throws when a table cannot be allocated; what was made is freed.
  explicit OUInfo(int n)
      : Base(n),
        ip(new int[static_cast<size_t>(std::sqrt(static_cast<double>(n))) + 12]),
        w(new T[2 * static_cast<size_t>(n) + 10]) {
    makewt(n / 2, ip.get(), w.get());
    makect(n, ip.get(), w.get() + n / 2);
  }
  OUInfo(OUInfo const&) = delete;
  OUInfo& operator=(OUInfo const&) = delete;

  // With the plan locked (global lists): the tables have no per-caller state.
  OUInfo* acquire() { return self; }

  // Takes the lock: one holder less.
  void giveBack(OUInfo*) {
    this->lock();
    --this->mUseCount;
    this->unlock();
  }

  // dir 1: the unnormalised type II DCT of a into b; dir -1: its exact inverse from b into a
  // (C_0 halved, type III, times 2/n). The array read is left unchanged unless it is written.
  bool dct(T* a, T* b, int dir) const {
    int const n = this->mSize;
    if (dir == 1) {
      if (b != a) std::copy(a, a + n, b);
      ddct(n, 1, b, ip.get(), w.get());
      return true;
    }
    if (dir == -1) {
      if (a != b) std::copy(b, b + n, a);
      a[0] *= T(0.5);
      ddct(n, -1, a, ip.get(), w.get());
      T const scale = T(2) / static_cast<T>(n);
      for (int j = 0; j < n; ++j) a[j] *= scale;
      return true;
    }
    return false;
  }

  std::unique_ptr<int[]> const ip;  // floor(sqrt n) + 12 ints
  std::unique_ptr<T[]> const w;     // 2n + 10 values: twiddles (n/2), then cosines (n)
  OUInfo* const self = this;
};

}  // namespace libfft_implementation
