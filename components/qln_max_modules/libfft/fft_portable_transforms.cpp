// Real and complex transforms of the portable back end: vDSP plans for powers of two, mixed-radix
// plans for other sizes, through the global lists, a local list or a cache; sizes no back end
// serves are refused before any plan is made.

#include <atomic>

#include "libfft/fft_plan_prepare.h"
#include "libfft/fft_portable_lists.h"
#include "libfft/fft_transforms.h"

namespace libfft_implementation {
namespace {

using QLN_NAMESPACE::fft_list_s;

template <class Info, class T>
bool run(Info* w, T* a, T* b, int dir, bool complex) {
  return complex ? w->mOwner->complexdft(a, b, dir, w) : w->mOwner->realdft(a, b, dir, w);
}

// Global plan: taken, used with no lock held, given back.
template <class Impl, class T>
bool do_global(T* a, T* b, int n, int dir, bool complex) {
  auto* w = fft_global_info<Impl>::instance().alloc(n);
  if (!w) return false;
  bool const ok = run(w, a, b, dir, complex);
  w->mOwner->giveBack(w);
  return ok;
}

// Local plan: only the sizes the list was filled with; no plan is ever added here.
template <class Impl, class T>
bool do_local(fft_info<Impl>& list, T* a, T* b, int dir, int n, bool complex) {
  Impl* plan = list.find(n);
  if (!plan) return false;
  typename Impl::Info* w = plan->acquire();  // throws only when a new record cannot be made
  ++plan->mUseCount;
  bool const ok = run(w, a, b, dir, complex);
  plan->giveBack(w);
  return ok;
}

template <class Impl, class T>
bool do_cached(CachedInfo& cache, T* a, T* b, int n, int dir, bool complex) {
  auto* w = cache.take<Impl>(n);
  return w && run(w, a, b, dir, complex);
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
    if (!list) {
      return which == 1 ? do_global<GlobalMac<T>>(a, b, n, dir, complex)
                        : do_global<GlobalNetLib<T>>(a, b, n, dir, complex);
    }
    if (auto* local = dynamic_cast<ListInfo*>(list)) {
      return which == 1 ? do_local(local->macinfo<T>(), a, b, dir, n, complex)
                        : do_local(local->netlibinfo<T>(), a, b, dir, n, complex);
    }
    auto& cache = static_cast<CachedInfo&>(*list);
    return which == 1 ? do_cached<GlobalMac<T>>(cache, a, b, n, dir, complex)
                      : do_cached<GlobalNetLib<T>>(cache, a, b, n, dir, complex);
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

std::atomic<int> gRigor{QLN_NAMESPACE::lf_PlanMeasure};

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
