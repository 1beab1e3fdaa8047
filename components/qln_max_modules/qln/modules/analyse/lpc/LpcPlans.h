// The FFT plan caches of one LPC analysis: the float transform of its FFT size and the double
// transforms of the autocorrelation, one cache per size, planned when the analysis connects.
#pragma once

#include "libfft/fft_plan_cache.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class LpcPlans {
 public:
  LpcPlans() = default;
  LpcPlans(LpcPlans const&) = delete;
  LpcPlans& operator=(LpcPlans const&) = delete;
  ~LpcPlans() { release(); }

  // Plans the float real transform of size n (again and again for a new n).
  void prepareFloat(int n);
  // Plans the double real transforms of every power of two in [from, to].
  void prepareDouble(int from, int to);
  // The caches; null (the global lists) for a size that was not prepared.
  fft_list_s* floatPlans(int n) const { return n == mFloatSize ? mFloat : nullptr; }
  fft_list_s* doublePlans(int n) const;
  void release();

 private:
  static constexpr int kSizes = 31;
  fft_list_s* mFloat = nullptr;
  int mFloatSize = 0;
  fft_list_s* mDouble[kSizes] = {};
};

QLN_END_NAMESPACE
