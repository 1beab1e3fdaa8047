// The LPC analysis's plan caches: one per transform size, each keeping its plan from the
// connection on, so that no frame takes a plan from the global lists or waits on their lock.
#include "qln/modules/analyse/lpc/LpcPlans.h"

#include "libfft/fft_plan_prepare.h"

QLN_BEGIN_NAMESPACE

void LpcPlans::prepareFloat(int n) {
  if (!mFloat) mFloat = lf_create_cache();
  mFloatSize = libfft::fft_plan_prepare<float>(n, false, mFloat) ? n : 0;
}

void LpcPlans::prepareDouble(int from, int to) {
  for (int b = 1; b < kSizes && (1 << b) <= to; ++b) {
    if ((1 << b) < from) continue;
    if (!mDouble[b]) mDouble[b] = lf_create_cache();
    if (!libfft::fft_plan_prepare<double>(1 << b, false, mDouble[b])) {
      lf_free_cache(mDouble[b]);
      mDouble[b] = nullptr;
    }
  }
}

fft_list_s* LpcPlans::doublePlans(int n) const {
  if (n < 2 || (n & (n - 1)) != 0) return nullptr;
  int b = 0;
  while ((1 << b) < n) ++b;
  return b < kSizes ? mDouble[b] : nullptr;
}

void LpcPlans::release() {
  lf_free_cache(mFloat);
  mFloat = nullptr;
  mFloatSize = 0;
  for (fft_list_s*& c : mDouble) {
    lf_free_cache(c);
    c = nullptr;
  }
}

QLN_END_NAMESPACE
