// The plan lists of the portable back end: per precision and back end one global list of plans
// (list lock, then plan lock, none held while a transform runs), local lists filled in advance,
// and the one-plan cache, all behind fft_list_s.
#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/mac_fft_info.h"
#include "libfft/netlib_info.h"
#include "libfft/ou_info.h"
#include "qln/foundations/qln_namespace.h"

namespace libfft_implementation {

template <class T>
using GlobalMac = MacFFTInfo<T, GlobalBase>;
template <class T>
using GlobalNetLib = NetLibInfo<T, GlobalBase>;
template <class T>
using LocalMac = MacFFTInfo<T, LocalBase>;
template <class T>
using LocalNetLib = NetLibInfo<T, LocalBase>;
template <class T>
using GlobalOU = OUInfo<T, GlobalBase>;
template <class T>
using LocalOU = OUInfo<T, LocalBase>;

// The plan a work record belongs to; a split-radix plan is its own record.
template <class Info>
auto* ownerOf(Info* w) {
  return w->mOwner;
}
template <class T, class Base>
OUInfo<T, Base>* ownerOf(OUInfo<T, Base>* w) {
  return w->self;
}

// Plans of one back end and precision, newest last; look-ups walk from the newest.
template <class Impl>
class fft_info {
 public:
  fft_info() = default;
  fft_info(fft_info const&) = delete;
  fft_info& operator=(fft_info const&) = delete;

  // The newest valid plan of size n, or null.
  Impl* find(int n) const {
    for (auto it = mPlans.rbegin(); it != mPlans.rend(); ++it)
      if ((*it)->mSize == n && (*it)->mValid) return *it;
    return nullptr;
  }
  // A new plan of size n at the front of the list; throws when it cannot be made.
  Impl* add(int n) {
    mPlans.reserve(mPlans.size() + 1);
    mPlans.push_back(new Impl(n));
    return mPlans.back();
  }
  // Retires every plan and destroys those nobody holds (plans lock themselves when global).
  void freemem();
  // One freemem; plans still held are left to their holders for the rest of the process.
  void abandon();

  std::vector<Impl*> mPlans;
};

// The process-wide list of one back end and precision.
template <class Impl>
class fft_global_info {
 public:
  using Info = typename Impl::Info;
  static fft_global_info& instance();

  // A work record of the plan of size n, counted in its plan, or null when the plan or the
  // record cannot be made; on failure no count stays raised and no lock stays held.
  Info* alloc(int n);
  void freemem();

  QLN_NAMESPACE::libfft::PlanRecordStats stats(int n);
  int recordCount();
  long takes() const { return mTakes.load(std::memory_order_relaxed); }
  long made() const { return mMade.load(std::memory_order_relaxed); }

  ~fft_global_info();

 private:
  fft_global_info() = default;

  std::mutex mMutex;
  fft_info<Impl> mList;
  std::atomic<long> mTakes{0};
  std::atomic<long> mMade{0};
};

// A local list: plans made in advance, used without locks by one thread at a time.
class ListInfo final : public QLN_NAMESPACE::fft_list_s {
 public:
  ListInfo() = default;
  ~ListInfo() override;

  // Plans of size n in that precision: vDSP and split-radix DCT for powers of two (the DCT from
  // 2 on), mixed-radix for other sizes the kernels can plan, each with one ready record. With
  // check, sizes present are skipped.
  void prealloc_float(int n, bool check);
  void prealloc_double(int n, bool check);

  template <class T>
  fft_info<LocalMac<T>>& macinfo();
  template <class T>
  fft_info<LocalNetLib<T>>& netlibinfo();
  template <class T>
  fft_info<LocalOU<T>>& ouinfo();
  // The sub-list of one local plan type.
  template <class Impl>
  fft_info<Impl>& sublist();

 private:
  template <class T>
  void prealloc(int n, bool check);

  fft_info<LocalOU<float>> ouinfo_f;
  fft_info<LocalOU<double>> ouinfo_d;
  fft_info<LocalMac<float>> macinfo_f;
  fft_info<LocalMac<double>> macinfo_d;
  fft_info<LocalNetLib<float>> netlibinfo_f;
  fft_info<LocalNetLib<double>> netlibinfo_d;
};

template <class Impl>
fft_info<Impl>& ListInfo::sublist() {
  if constexpr (std::is_same<Impl, LocalMac<float>>::value) return macinfo<float>();
  else if constexpr (std::is_same<Impl, LocalMac<double>>::value) return macinfo<double>();
  else if constexpr (std::is_same<Impl, LocalNetLib<float>>::value) return netlibinfo<float>();
  else if constexpr (std::is_same<Impl, LocalNetLib<double>>::value) return netlibinfo<double>();
  else if constexpr (std::is_same<Impl, LocalOU<float>>::value) return ouinfo<float>();
  else return ouinfo<double>();
}

// The local twin of a global plan type.
template <class Impl>
struct LocalOf;
template <class T>
struct LocalOf<GlobalMac<T>> {
  using type = LocalMac<T>;
};
template <class T>
struct LocalOf<GlobalNetLib<T>> {
  using type = LocalNetLib<T>;
};
template <class T>
struct LocalOf<GlobalOU<T>> {
  using type = LocalOU<T>;
};

// Back end and precision of a cached plan.
enum CacheKind { kMacFloat = 0, kMacDouble = 1, kNetLibFloat = 2, kNetLibDouble = 3, kOuFloat = 4, kOuDouble = 5 };

template <class Impl>
constexpr int cacheKind();
template <>
constexpr int cacheKind<GlobalMac<float>>() { return kMacFloat; }
template <>
constexpr int cacheKind<GlobalMac<double>>() { return kMacDouble; }
template <>
constexpr int cacheKind<GlobalNetLib<float>>() { return kNetLibFloat; }
template <>
constexpr int cacheKind<GlobalNetLib<double>>() { return kNetLibDouble; }
template <>
constexpr int cacheKind<GlobalOU<float>>() { return kOuFloat; }
template <>
constexpr int cacheKind<GlobalOU<double>>() { return kOuDouble; }

// One plan of a global list kept for its owner between calls.
class CachedInfo final : public QLN_NAMESPACE::fft_list_s {
 public:
  CachedInfo() = default;
  ~CachedInfo() override { clear(); }

  // The held record when it is of size n and Impl's kind; otherwise the held plan goes back
  // and one is taken from the global list. Null on failure (the cache is then empty).
  template <class Impl>
  typename Impl::Info* take(int n);
  void clear();

  int kind = 0;
  int size = 0;
  void* info = nullptr;
};

// Retires the plans of the global split-radix and vDSP lists (double, then float, each); the
// mixed-radix plans stay.
void freemem();

}  // namespace libfft_implementation

QLN_BEGIN_NAMESPACE

// A new local list with plans for the powers of two from 2 up to each maximum.
fft_list_s* lf_create_fft_list(int max_float, int max_double);
// Plans of size n added to a local list; null, n < 1 or a cache: nothing.
void lf_extend_fft_list_f(fft_list_s* list, int n);
void lf_extend_fft_list_d(fft_list_s* list, int n);
// Destroys a local list or clears a cache, then frees the handle; null: nothing.
void lf_free_fft_list(fft_list_s* list);
void lf_freemem();

namespace libfft {
void freemem();
char const* fft_version();
}  // namespace libfft

QLN_END_NAMESPACE

namespace libfft_implementation {
char const* fft_version_mode();
char const* fft_version_accelerate();
}  // namespace libfft_implementation
