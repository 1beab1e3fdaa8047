// The FFT plan caches of a true-envelope estimator's owner: one per power-of-two size up to
// its FFT size, planned in the main thread so that no estimation waits on a plan list's lock.
#pragma once

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"

namespace lorvek {
namespace sig_proc {

class TrueEnvPlans {
 public:
  using PlanList = ::QLN_NAMESPACE::fft_list_s;

  TrueEnvPlans() = default;
  TrueEnvPlans(TrueEnvPlans const&) = delete;
  TrueEnvPlans& operator=(TrueEnvPlans const&) = delete;
  ~TrueEnvPlans() { release(); }

  // Plans every power of two from 2 up to fftSize, real transforms and, with `complex`,
  // complex ones (float), each in a cache of its own that keeps it until release. Only the
  // minimum phase runs complex transforms. False when some size could not be planned; that
  // size then falls back to the global lists.
  bool prepare(int fftSize, bool complex = true) {
    bool ok = true;
    for (int b = 1; b < kSizes && (1 << b) <= fftSize; ++b) {
      if (!mCaches[b]) mCaches[b] = ::QLN_NAMESPACE::lf_create_cache();
      if (!::QLN_NAMESPACE::libfft::fft_plan_prepare<float>(1 << b, complex, mCaches[b])) {
        ::QLN_NAMESPACE::lf_free_cache(mCaches[b]);
        mCaches[b] = nullptr;
        ok = false;
      }
    }
    return ok;
  }

  // The cache of size n; null (the global lists) for a size that was not prepared.
  PlanList* forSize(int n) const {
    if (n < 2 || (n & (n - 1)) != 0) return nullptr;
    int b = 0;
    while ((1 << b) < n) ++b;
    return b < kSizes ? mCaches[b] : nullptr;
  }

  void release() {
    for (PlanList*& c : mCaches) {
      ::QLN_NAMESPACE::lf_free_cache(c);
      c = nullptr;
    }
  }

 private:
  static constexpr int kSizes = 31;
  PlanList* mCaches[kSizes] = {};
};

}  // namespace sig_proc
}  // namespace lorvek
