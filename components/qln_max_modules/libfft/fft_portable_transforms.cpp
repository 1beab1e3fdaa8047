// Real and complex transforms of the portable back end (vDSP plans for powers of two, mixed-radix
// plans for other sizes) and its split-radix DCT, through the global lists, a local list or a
// cache; sizes no back end serves are refused before any plan is made.

#include <atomic>

#include "libfft/fft_dct.h"
#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_portable_lists.h"
#include "libfft/fft_transforms.h"

namespace libfft_implementation {
namespace {

using QLN_NAMESPACE::fft_list_s;

// Runs f on a work record of the size-n plan of Impl: from the global list (taken, used with no
// lock held, given back), from a local list (only sizes it was filled with; nothing is added),
// or from a cache (kept there).
template <class Impl, class F>
bool with_record(int n, fft_list_s* list, F f) {
  if (!list) {
    auto* w = fft_global_info<Impl>::instance().alloc(n);
    if (!w) return false;
    bool const ok = f(w);
    ownerOf(w)->giveBack(w);
    return ok;
  }
  if (auto* cache = dynamic_cast<CachedInfo*>(list)) {
    auto* w = cache->take<Impl>(n);
    return w && f(w);
  }
  auto& local = static_cast<ListInfo&>(*list);
  using LocalImpl = typename LocalOf<Impl>::type;
  LocalImpl* plan = local.sublist<LocalImpl>().find(n);
  if (!plan) return false;
  auto* w = plan->acquire();  // throws only when a new record cannot be made
  ++plan->mUseCount;
  bool const ok = f(w);
  plan->giveBack(w);
  return ok;
}

template <class T>
bool fft(T* a, T* b, int n, int dir, fft_list_s* list, bool complex, bool mac) {
  auto run = [&](auto* w) {
    return complex ? ownerOf(w)->complexdft(a, b, dir, w) : ownerOf(w)->realdft(a, b, dir, w);
  };
  return mac ? with_record<GlobalMac<T>>(n, list, run) : with_record<GlobalNetLib<T>>(n, list, run);
}

// Which back end serves n: 1 vDSP, 2 mixed-radix, 0 none.
int backEnd(int n) {
  if (n < 1) return 0;
  if (isPowerOfTwo(n)) return 1;
  return netlib::plannable(n) ? 2 : 0;
}

template <class T>
bool transform(T* a, T* b, int n, int dir, fft_list_s* list, bool complex) {
  if (dir != 1 && dir != -1) return false;
  int const which = backEnd(n);
  if (which == 0) {
    // As with any failed take, a cache asked for a size it cannot hold is left empty.
    if (auto* cache = dynamic_cast<CachedInfo*>(list)) cache->clear();
    return false;
  }
  try {
    return fft(a, b, n, dir, list, complex, which == 1);
  } catch (...) {
    return false;
  }
}

// The split-radix DCT serves powers of two from 2 on; a bad dir takes no plan.
template <class T>
bool dct(T* a, T* b, int n, int dir, fft_list_s* list) {
  if (dir != 1 && dir != -1) return false;
  if (n < 2 || !isPowerOfTwo(n)) {
    if (auto* cache = dynamic_cast<CachedInfo*>(list)) cache->clear();
    return false;
  }
  try {
    return with_record<GlobalOU<T>>(n, list, [&](auto* plan) { return plan->dct(a, b, dir); });
  } catch (...) {
    return false;
  }
}

template <class T>
bool prepare(int n, fft_list_s* cache) {
  int const which = backEnd(n);
  auto* c = dynamic_cast<CachedInfo*>(cache);
  if (which == 0) {
    if (c) c->clear();
    return false;
  }
  if (cache) {
    if (!c) return false;
    return which == 1 ? c->take<GlobalMac<T>>(n) != nullptr : c->take<GlobalNetLib<T>>(n) != nullptr;
  }
  if (which == 1) {
    auto* w = fft_global_info<GlobalMac<T>>::instance().alloc(n);
    if (w) w->mOwner->giveBack(w);
    return w != nullptr;
  }
  auto* w = fft_global_info<GlobalNetLib<T>>::instance().alloc(n);
  if (w) w->mOwner->giveBack(w);
  return w != nullptr;
}

std::atomic<int> gRigor{QLN_NAMESPACE::lf_PlanEstimate};

}  // namespace
}  // namespace libfft_implementation

QLN_BEGIN_NAMESPACE

// Kept for callers that set it; these back ends have nothing to measure.
void lf_set_plan_rigor(lf_PlanRigor rigor) {
  libfft_implementation::gRigor.store(rigor, std::memory_order_relaxed);
}
lf_PlanRigor lf_get_plan_rigor() {
  return static_cast<lf_PlanRigor>(libfft_implementation::gRigor.load(std::memory_order_relaxed));
}

int lf_realdct_f(float* a, float* b, int n, int dir) { return libfft::realdct(a, b, n, dir, nullptr) ? 1 : 0; }
int lf_realdct_d(double* a, double* b, int n, int dir) { return libfft::realdct(a, b, n, dir, nullptr) ? 1 : 0; }

namespace libfft {

using libfft_implementation::transform;

bool realfft(float* signal, float* spectrum, int n, int dir, fft_list_s* list) {
  return transform(signal, spectrum, n, dir, list, false);
}
bool realfft(double* signal, double* spectrum, int n, int dir, fft_list_s* list) {
  return transform(signal, spectrum, n, dir, list, false);
}
bool complexfft(float* a, float* b, int n, int dir, fft_list_s* list) { return transform(a, b, n, dir, list, true); }
bool complexfft(double* a, double* b, int n, int dir, fft_list_s* list) { return transform(a, b, n, dir, list, true); }

bool realdct(float* a, float* b, int n, int dir, fft_list_s* list) { return libfft_implementation::dct(a, b, n, dir, list); }
bool realdct(double* a, double* b, int n, int dir, fft_list_s* list) {
  return libfft_implementation::dct(a, b, n, dir, list);
}

template <class T>
bool fft_plan_prepare(int n, bool) {
  return libfft_implementation::prepare<T>(n, nullptr);
}

template <class T>
bool fft_plan_prepare(int n, bool, fft_list_s* cache) {
  return cache && libfft_implementation::prepare<T>(n, cache);
}

template bool fft_plan_prepare<float>(int, bool);
template bool fft_plan_prepare<double>(int, bool);
template bool fft_plan_prepare<float>(int, bool, fft_list_s*);
template bool fft_plan_prepare<double>(int, bool, fft_list_s*);

}  // namespace libfft
QLN_END_NAMESPACE
