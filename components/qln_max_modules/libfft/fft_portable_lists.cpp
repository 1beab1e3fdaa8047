// The portable back end's global lists with their two levels of locks, local lists, the cache,
// bounded retirement of plans, and the list functions and statistics of the library's interface.

#include "libfft/fft_portable_lists.h"

#include <algorithm>
#include <type_traits>

// A take looks up or builds a plan in the global list of its back end and precision, raises the
// plan's use count and hands out a work record, which later goes back through its owner. Retiring
// marks plans invalid so that no look-up returns them, and deletes those whose count is zero; the
// others wait for a later sweep. The list lock comes before a plan's lock, and the count is raised
// while both are held, so a sweep cannot miss a take in progress. A cache keeps one such take
// between calls, while a local list owns its plans and is filled in advance.
QLN_BEGIN_NAMESPACE
using libfft::PlanRecordStats;
QLN_END_NAMESPACE

namespace libfft_implementation {

template <class Impl>
void fft_info<Impl>::freemem() {
  // Compacts in place: plans still held slide to the front in their old order, and the erase drops
  // the tail of deleted pointers.
  auto keep = mPlans.begin();
  for (Impl* p : mPlans) {
    p->lock();
    p->mValid = false;
    bool const unused = p->mUseCount == 0;
    p->unlock();
    // The plan's lock is released before the delete because the lock belongs to the plan. In a
    // global list the caller's list lock keeps a new take from raising the count in between.
    if (unused)
      delete p;
    else
      *keep++ = p;
  }
  mPlans.erase(keep, mPlans.end());
}

template <class Impl>
void fft_info<Impl>::abandon() {
  freemem();
  if (mPlans.empty()) return;
  // Still held (a cache never cleared): its holder may still give it back, so it outlives the
  // list. Kept reachable, it is a plan the process ends with, not a leak.
  static auto* stillHeld = new std::vector<Impl*>();
  stillHeld->insert(stillHeld->end(), mPlans.begin(), mPlans.end());
  mPlans.clear();
}

template <class Impl>
fft_global_info<Impl>& fft_global_info<Impl>::instance() {
  // Built on first use, with one static list for each Impl.
  static fft_global_info list;
  return list;
}

template <class Impl>
typename fft_global_info<Impl>::Info* fft_global_info<Impl>::alloc(int n) {
  // Counts requests, including those that fail below; a cache hit never gets here.
  mTakes.fetch_add(1, std::memory_order_relaxed);
  Impl* plan = nullptr;
  {
    std::lock_guard<std::mutex> listLock(mMutex);
    auto& plans = mList.mPlans;
    // A valid match ends the loop with its lock still held; a retired plan of the same size is
    // unlocked and passed over.
    for (auto it = plans.rbegin(); it != plans.rend() && !plan; ++it) {
      if ((*it)->mSize != n) continue;
      (*it)->lock();
      if ((*it)->mValid)
        plan = *it;
      else
        (*it)->unlock();
    }
    if (!plan) {
      try {
        // Making the plan under the list lock means that two threads asking for the same new size
        // get one plan: the second waits, then finds it. If this throws, no plan lock is held and
        // the guard frees the list.
        plan = mList.add(n);
      } catch (...) {
        return nullptr;
      }
      mMade.fetch_add(1, std::memory_order_relaxed);
      plan->lock();
    }
    // Raised before the list lock goes, since a sweep could otherwise see zero and delete the
    // plan. The plan's own lock stays held through acquire below.
    ++plan->mUseCount;
  }
  Info* info = nullptr;
  try {
    info = plan->acquire();
  } catch (...) {
    // The plan stays in the list for later takes; only this take's count is undone, and the caller
    // gets null.
    --plan->mUseCount;
  }
  plan->unlock();
  return info;
}

template <class Impl>
void fft_global_info<Impl>::freemem() {
  std::lock_guard<std::mutex> listLock(mMutex);
  mList.freemem();
}

template <class Impl>
QLN_NAMESPACE::libfft::PlanRecordStats fft_global_info<Impl>::stats(int n) {
  QLN_NAMESPACE::libfft::PlanRecordStats s;
  std::lock_guard<std::mutex> listLock(mMutex);
  // Retired plans that are still held are counted too, as mValid is not looked at.
  for (Impl* p : mList.mPlans) {
    if (p->mSize != n) continue;
    std::lock_guard<Impl> lock(*p);
    ++s.records;
    s.useCount += p->mUseCount;
    // A split-radix plan is its own record and has no separate ones to count, so it adds to
    // records and useCount but leaves plans and plansInUse alone.
    if constexpr (!std::is_same<Info, Impl>::value) {
      s.plans += static_cast<int>(p->infos.size());
      for (auto const& w : p->infos) s.plansInUse += w->mInUse ? 1 : 0;
    }
  }
  return s;
}

template <class Impl>
int fft_global_info<Impl>::recordCount() {
  std::lock_guard<std::mutex> listLock(mMutex);
  return static_cast<int>(mList.mPlans.size());
}

template <class Impl>
fft_global_info<Impl>::~fft_global_info() {
  std::lock_guard<std::mutex> listLock(mMutex);
  mList.abandon();
}

// The member definitions are visible only in this file, so a new back end or precision needs its
// own lines here.
template class fft_info<LocalOU<float>>;
template class fft_info<LocalOU<double>>;
template class fft_info<LocalMac<float>>;
template class fft_info<LocalMac<double>>;
template class fft_info<LocalNetLib<float>>;
template class fft_info<LocalNetLib<double>>;
template class fft_global_info<GlobalOU<float>>;
template class fft_global_info<GlobalOU<double>>;
template class fft_global_info<GlobalMac<float>>;
template class fft_global_info<GlobalMac<double>>;
template class fft_global_info<GlobalNetLib<float>>;
template class fft_global_info<GlobalNetLib<double>>;

// ---- local lists

template <>
fft_info<LocalMac<float>>& ListInfo::macinfo<float>() { return macinfo_f; }
template <>
fft_info<LocalMac<double>>& ListInfo::macinfo<double>() { return macinfo_d; }
template <>
fft_info<LocalNetLib<float>>& ListInfo::netlibinfo<float>() { return netlibinfo_f; }
template <>
fft_info<LocalNetLib<double>>& ListInfo::netlibinfo<double>() { return netlibinfo_d; }
template <>
fft_info<LocalOU<float>>& ListInfo::ouinfo<float>() { return ouinfo_f; }
template <>
fft_info<LocalOU<double>>& ListInfo::ouinfo<double>() { return ouinfo_d; }

namespace {
// A plan of size n in the list unless check finds one, with one record taken and handed back.
template <class Impl>
void preallocIn(fft_info<Impl>& list, int n, bool check) {
  // Without check a second plan of the same size is appended, and find then returns the newer one.
  if (check && list.find(n)) return;
  Impl* plan = list.add(n);
  // Acquiring does not raise the use count, so clearing the flag is enough to leave the record
  // ready for the first transform.
  plan->acquire()->mInUse = false;
}

template <class T>
void preallocOU(fft_info<LocalOU<T>>& list, int n, bool check) {
  if (check && list.find(n)) return;
  list.add(n);
}
}  // namespace

template <class T>
void ListInfo::prealloc(int n, bool check) {
  // For example, 8 gets a DCT plan and a vDSP plan, while 1 gets only the vDSP plan. A size that
  // no branch serves is skipped silently.
  if (n < 1) return;
  if (isPowerOfTwo(n)) {
    if (n >= 2) preallocOU(ouinfo<T>(), n, check);
    preallocIn(macinfo<T>(), n, check);
  } else if (netlib::plannable(n)) {
    preallocIn(netlibinfo<T>(), n, check);
  }
}

void ListInfo::prealloc_float(int n, bool check) { prealloc<float>(n, check); }
void ListInfo::prealloc_double(int n, bool check) { prealloc<double>(n, check); }

// The sub-lists hold raw pointers and have no destructor of their own, so the plans must be
// released here.
ListInfo::~ListInfo() {
  netlibinfo_d.abandon();
  netlibinfo_f.abandon();
  macinfo_d.abandon();
  macinfo_f.abandon();
  ouinfo_d.abandon();
  ouinfo_f.abandon();
}

// ---- the cache

template <class Impl>
typename Impl::Info* CachedInfo::take(int n) {
  constexpr int k = cacheKind<Impl>();
  // The kind must match as well as the size: info is untyped, and a float record of 1024 points is
  // no use for a double request of 1024.
  if (info && size == n && kind == k) return static_cast<typename Impl::Info*>(info);
  // Giving back first means the cache never holds two plans, and a failed alloc leaves it empty.
  clear();
  auto* taken = fft_global_info<Impl>::instance().alloc(n);
  if (taken) {
    kind = k;
    size = n;
    info = taken;
  }
  return taken;
}

template GlobalMac<float>::Info* CachedInfo::take<GlobalMac<float>>(int);
template GlobalMac<double>::Info* CachedInfo::take<GlobalMac<double>>(int);
template GlobalNetLib<float>::Info* CachedInfo::take<GlobalNetLib<float>>(int);
template GlobalNetLib<double>::Info* CachedInfo::take<GlobalNetLib<double>>(int);
template GlobalOU<float>::Info* CachedInfo::take<GlobalOU<float>>(int);
template GlobalOU<double>::Info* CachedInfo::take<GlobalOU<double>>(int);

namespace {
template <class Impl>
void giveBack(void* info) {
  auto* w = static_cast<typename Impl::Info*>(info);
  ownerOf(w)->giveBack(w);
}
}  // namespace

void CachedInfo::clear() {
  if (!info) return;
  // The kind recorded by take is the only clue to the type behind info, so each new kind needs a
  // case here.
  switch (kind) {
    case kMacFloat: giveBack<GlobalMac<float>>(info); break;
    case kMacDouble: giveBack<GlobalMac<double>>(info); break;
    case kNetLibFloat: giveBack<GlobalNetLib<float>>(info); break;
    case kNetLibDouble: giveBack<GlobalNetLib<double>>(info); break;
    case kOuFloat: giveBack<GlobalOU<float>>(info); break;
    case kOuDouble: giveBack<GlobalOU<double>>(info); break;
    default: break;
  }
  // A null info marks the cache as empty, which makes a second clear, such as the one in the
  // destructor, do nothing; kind may keep its old value.
  info = nullptr;
  size = 0;
}

void freemem() {
  // The lists are locked one after another, not together, so another thread may add plans to one
  // already swept.
  fft_global_info<GlobalOU<double>>::instance().freemem();
  fft_global_info<GlobalOU<float>>::instance().freemem();
  fft_global_info<GlobalMac<double>>::instance().freemem();
  fft_global_info<GlobalMac<float>>::instance().freemem();
}

char const* fft_version_mode() { return "$libfft: internal $"; }
char const* fft_version_accelerate() { return "$libfft: accelerate $"; }

}  // namespace libfft_implementation

QLN_BEGIN_NAMESPACE

using namespace libfft_implementation;

namespace {
char const identstring[] = "$libfft: undefined $ ";
}

fft_list_s* lf_create_cache() { return new CachedInfo(); }

void lf_clear_cache(fft_list_s* list) {
  // Null and local lists fail the cast and are left alone.
  if (auto* cache = dynamic_cast<CachedInfo*>(list)) cache->clear();
}

void lf_free_cache(fft_list_s* list) { lf_free_fft_list(list); }

// The cache clears itself on destruction and the local list destroys its plans.
void lf_free_fft_list(fft_list_s* list) { delete list; }

fft_list_s* lf_create_fft_list(int max_float, int max_double) {
  try {
    auto* list = new ListInfo();
    try {
      // A maximum of 1000 gives 2, 4, and so on up to 512; a maximum below 2 gives nothing. The
      // list is new and each size comes once, so no check is needed.
      for (int n = 2; max_float > 1 && n <= max_float && n > 0; n *= 2) list->prealloc_float(n, false);
      for (int n = 2; max_double >= 2 && n <= max_double && n > 0; n *= 2) list->prealloc_double(n, false);
    } catch (...) {
      // Destroys the plans made so far, so the caller gets either a full list or null.
      delete list;
      return nullptr;
    }
    return list;
  } catch (...) {
    return nullptr;
  }
}

void lf_extend_fft_list_f(fft_list_s* list, int n) {
  auto* local = dynamic_cast<ListInfo*>(list);
  if (!local || n < 1) return;
  try {
    // A failure is not reported; a transform of that size through this list then returns false if
    // no plan was added.
    local->prealloc_float(n, true);
  } catch (...) {
  }
}

void lf_extend_fft_list_d(fft_list_s* list, int n) {
  auto* local = dynamic_cast<ListInfo*>(list);
  if (!local || n < 1) return;
  try {
    local->prealloc_double(n, true);
  } catch (...) {
  }
}

void lf_freemem() { libfft_implementation::freemem(); }

namespace libfft {

void freemem() { libfft_implementation::freemem(); }
char const* fft_version() { return identstring; }

template <class T>
PlanRecordStats globalPlanStats(int n) {
  // Each list is read under its own lock in turn, so the sum is not a single snapshot. One size
  // can have plans in two lists: 8 may have both a vDSP and a DCT plan, giving two records.
  PlanRecordStats const a = fft_global_info<GlobalMac<T>>::instance().stats(n);
  PlanRecordStats const b = fft_global_info<GlobalNetLib<T>>::instance().stats(n);
  PlanRecordStats const c = fft_global_info<GlobalOU<T>>::instance().stats(n);
  return {a.records + b.records + c.records, a.useCount + b.useCount + c.useCount, a.plans + b.plans + c.plans,
          a.plansInUse + b.plansInUse + c.plansInUse};
}

template <class T>
int globalRecordCount() {
  return fft_global_info<GlobalMac<T>>::instance().recordCount() +
         fft_global_info<GlobalNetLib<T>>::instance().recordCount() +
         fft_global_info<GlobalOU<T>>::instance().recordCount();
}

template <class T>
long globalPlanTakes() {
  return fft_global_info<GlobalMac<T>>::instance().takes() + fft_global_info<GlobalNetLib<T>>::instance().takes() +
         fft_global_info<GlobalOU<T>>::instance().takes();
}

template <class T>
long globalPlansMade() {
  // Counts plans ever added, so retiring them does not lower it, unlike globalRecordCount.
  return fft_global_info<GlobalMac<T>>::instance().made() + fft_global_info<GlobalNetLib<T>>::instance().made() +
         fft_global_info<GlobalOU<T>>::instance().made();
}

template PlanRecordStats globalPlanStats<float>(int);
template PlanRecordStats globalPlanStats<double>(int);
template int globalRecordCount<float>();
template int globalRecordCount<double>();
template long globalPlanTakes<float>();
template long globalPlanTakes<double>();
template long globalPlansMade<float>();
template long globalPlansMade<double>();

}  // namespace libfft

QLN_END_NAMESPACE
