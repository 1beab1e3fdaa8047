// Plan records, the global plan lists with their two levels of locks (list, then record),
// the plan cache, and the exit teardown that never waits for a plan to come back.

#include "libfft/fft_plan_lists.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "libfft/fft_plan_store.h"
#include "libfft/fft_planner.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

namespace {

// Aligned arrays for the planner only: FFTW may scribble on them while measuring, and
// plans made on them serve any array of the same alignment through new-array execution.
template <class T>
struct PlanningArrays {
  explicit PlanningArrays(size_t n) : a(FftwApi<T>::alloc(n)), b(FftwApi<T>::alloc(n)) {}
  ~PlanningArrays() {
    FftwApi<T>::release(a);
    FftwApi<T>::release(b);
  }
  bool ok() const { return a && b; }
  T* a;
  T* b;
};

// Makes plan k of `made` as make(k, flags) for every k: all of them, or none.
template <class T, size_t K, class Make>
bool makeAll(typename FftwApi<T>::Plan (&made)[K], Make const& make, unsigned flags) {
  for (size_t k = 0; k < K; ++k) made[k] = make(k, flags);
  if (std::all_of(std::begin(made), std::end(made), [](auto p) { return p != nullptr; })) return true;
  for (auto& p : made) {
    if (p) FftwApi<T>::destroy(p);
    p = nullptr;
  }
  return false;
}

// With the planner lock held: the plans from the per-user store when it knows them all, else
// planned with `flags` and what was learnt stored.
template <class T, size_t K, class Make>
bool makeThroughStore(typename FftwApi<T>::Plan (&made)[K], Make const& make, unsigned flags) {
  PlanStoreSession<T> store(flags);
  if (store.measuring() && makeAll<T>(made, make, flags | FFTW_WISDOM_ONLY)) return true;
  if (!makeAll<T>(made, make, flags)) return false;
  store.learnt();
  return true;
}

template <class T, size_t K, class Make>
bool makeCounted(typename FftwApi<T>::Plan (&made)[K], Make const& make, unsigned flags) {
  if (!makeThroughStore<T>(made, make, flags)) return false;
  fft_global_info<T>::instance().countMade(static_cast<long>(K));
  return true;
}

}  // namespace

template <class T>
FftwInfo<T>::Info::Info(FftwInfo* owner)
    : mOwner(owner), mWork(Api::alloc(firstLength(owner->mSize) + static_cast<size_t>(owner->mSize))) {
  if (!mWork) throw std::bad_alloc();
}

template <class T>
FftwInfo<T>::Info::~Info() {
  Api::release(mWork);
}

template <class T>
FftwInfo<T>::FftwInfo(int n) : mSize(n), mSplit(splitKernels<T>()) {
  makeRealPlans();
  try {
    mPlans.reserve(4);
    mPlans.push_back(new Info(this));
  } catch (...) {
    destroyPlans();
    throw;
  }
}

template <class T>
FftwInfo<T>::~FftwInfo() {
  for (Info* p : mPlans) delete p;
  destroyPlans();
}

template <class T>
void FftwInfo<T>::makeRealPlans() {
  if (evenSize()) {
    int const half = mSize / 2;
    size_t const count = static_cast<size_t>(half / 2 + 1);
    mTwCos.resize(2 * count);
    mTwSin.resize(2 * count);
    long double const step = 2 * 3.141592653589793238462643383279502884L / mSize;
    // A float table rounds the double sine and cosine to the same values as the long-double
    // ones, at an eighth of the cost that dominates a large transform's set-up; the quarter
    // turn stays long double, whose tiny cosine the double one would not round to.
    bool const viaDouble = sizeof(T) < sizeof(double);
    for (size_t k = 0; k < count; ++k) {
      long double const angle = step * static_cast<long double>(k);
      bool const fast = viaDouble && 4 * k != static_cast<size_t>(mSize);
      T const c = fast ? static_cast<T>(std::cos(static_cast<double>(angle))) : static_cast<T>(std::cos(angle));
      T const s = fast ? static_cast<T>(std::sin(static_cast<double>(angle))) : static_cast<T>(std::sin(angle));
      mTwCos[2 * k] = mTwCos[2 * k + 1] = c;
      mTwSin[2 * k] = s;
      mTwSin[2 * k + 1] = -s;
    }
  }
  std::lock_guard<std::mutex> planner(plannerMutex());
  PlanningArrays<T> arrays(firstLength(mSize));
  Plan made[2] = {};
  auto* a = reinterpret_cast<Complex*>(arrays.a);
  auto* b = reinterpret_cast<Complex*>(arrays.b);
  auto make = [&](size_t k, unsigned flags) -> Plan {
    if (evenSize()) {
      int const half = mSize / 2;
      // The backward input is always the record's own work array, free to be destroyed.
      return k == 0 ? Api::planC2C(half, a, b, FFTW_FORWARD, flags)
                    : Api::planC2C(half, b, a, FFTW_BACKWARD, flags | FFTW_DESTROY_INPUT);
    }
    return k == 0 ? Api::planR2C(mSize, arrays.a, b, flags) : Api::planC2R(mSize, b, arrays.a, flags);
  };
  if (!arrays.ok() || !makeCounted<T>(made, make, planFlags(mSize))) throw std::bad_alloc();
  mRealFwd = made[0];
  mRealBwd = made[1];
}

template <class T>
void FftwInfo<T>::destroyPlans() {
  std::lock_guard<std::mutex> planner(plannerMutex());
  Api::destroy(mRealFwd);
  Api::destroy(mRealBwd);
  for (Plan p : mC2C)
    if (p) Api::destroy(p);
}

template <class T>
bool FftwInfo<T>::makeComplexPlansLocked() {
  if (mComplexReady.load(std::memory_order_relaxed)) return true;
  std::lock_guard<std::mutex> planner(plannerMutex());
  PlanningArrays<T> arrays(2 * static_cast<size_t>(mSize));
  if (!arrays.ok()) return false;
  auto* a = reinterpret_cast<Complex*>(arrays.a);
  auto* b = reinterpret_cast<Complex*>(arrays.b);
  // In the order of kFwdIn, kBwdIn, kFwdOut, kBwdOut.
  auto make = [&](size_t k, unsigned flags) {
    bool const forward = k % 2 == 0;
    Complex* in = forward || k < 2 ? a : b;
    Complex* out = k < 2 ? a : forward ? b : a;
    return Api::planC2C(mSize, in, out, forward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
  };
  Plan made[kComplexPlans] = {};
  if (!makeCounted<T>(made, make, planFlags(mSize))) return false;
  std::copy(std::begin(made), std::end(made), mC2C);
  mComplexReady.store(true, std::memory_order_release);
  return true;
}

template <class T>
bool FftwInfo<T>::complexPlansReady() {
  if (mComplexReady.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(mMutex);
  return makeComplexPlansLocked();
}

template <class T>
typename FftwInfo<T>::Info* FftwInfo<T>::acquire(bool complex) {
  if (complex && !makeComplexPlansLocked()) return nullptr;
  for (Info* p : mPlans) {
    if (!p->mInUse) {
      p->mInUse = true;
      return p;
    }
  }
  try {
    mPlans.reserve(mPlans.size() + 1);
    Info* p = new Info(this);
    mPlans.push_back(p);
    p->mInUse = true;
    return p;
  } catch (...) {
    return nullptr;
  }
}

template <class T>
void FftwInfo<T>::giveBack(Info* info) {
  std::lock_guard<std::mutex> lock(mMutex);
  --mUseCount;
  info->mInUse = false;
}

template <class T>
FftwInfo<T>* fft_info<T>::add(int n, std::unique_lock<std::mutex>& recordLock) {
  mRecords.reserve(mRecords.size() + 1);
  auto* record = new FftwInfo<T>(n);
  mRecords.push_back(record);
  recordLock = std::unique_lock<std::mutex>(record->mMutex);
  ++record->mUseCount;
  return record;
}

template <class T>
fft_global_info<T>::fft_global_info() {
  // Built before the list so that it is destroyed after it: the teardown destroys plans.
  plannerMutex();
}

template <class T>
fft_global_info<T>& fft_global_info<T>::instance() {
  static fft_global_info list;
  return list;
}

template <class T>
typename FftwInfo<T>::Info* fft_global_info<T>::alloc(int n, bool complex) {
  mTakes.fetch_add(1, std::memory_order_relaxed);
  if (n < 1) return nullptr;
  FftwInfo<T>* record = nullptr;
  std::unique_lock<std::mutex> recordLock;
  {
    std::lock_guard<std::mutex> listLock(this->mMutex);
    for (auto it = this->mRecords.rbegin(); it != this->mRecords.rend(); ++it) {
      if ((*it)->mSize != n) continue;
      std::unique_lock<std::mutex> lock((*it)->mMutex);
      if ((*it)->mValid) {
        record = *it;
        ++record->mUseCount;
        recordLock = std::move(lock);
        break;
      }
    }
    if (!record) {
      try {
        record = this->add(n, recordLock);
      } catch (...) {
        return nullptr;
      }
    }
  }
  typename FftwInfo<T>::Info* info = record->acquire(complex);
  if (!info) --record->mUseCount;
  return info;
}

template <class T>
PlanRecordStats fft_global_info<T>::stats(int n) {
  PlanRecordStats s;
  std::lock_guard<std::mutex> listLock(this->mMutex);
  for (FftwInfo<T>* r : this->mRecords) {
    if (r->mSize != n) continue;
    std::lock_guard<std::mutex> lock(r->mMutex);
    ++s.records;
    s.useCount += r->mUseCount;
    s.plans += static_cast<int>(r->mPlans.size());
    for (auto* p : r->mPlans) s.plansInUse += p->mInUse ? 1 : 0;
  }
  return s;
}

template <class T>
int fft_global_info<T>::recordCount() {
  std::lock_guard<std::mutex> listLock(this->mMutex);
  return static_cast<int>(this->mRecords.size());
}

template <class T>
fft_global_info<T>::~fft_global_info() {
  std::lock_guard<std::mutex> listLock(this->mMutex);
  for (FftwInfo<T>* r : this->mRecords) {
    bool unused;
    {
      std::lock_guard<std::mutex> lock(r->mMutex);
      r->mValid = false;
      unused = r->mUseCount == 0;
    }
    if (unused) {
      delete r;
    } else {
      // Still held: its holder gives the plan back into it later, so it must outlive the
      // list. Kept reachable, it is not a leak but a record the process ends with.
      static auto* stillHeld = new std::vector<FftwInfo<T>*>();
      stillHeld->push_back(r);
    }
  }
  this->mRecords.clear();
}

template <class T>
typename FftwInfo<T>::Info* CachedInfo::take(int n, bool complex) {
  constexpr int kind = precisionKind<T>();
  if (mPlan && mSize == n && mKind == kind) {
    auto* info = static_cast<typename FftwInfo<T>::Info*>(mPlan);
    if (!complex || info->mOwner->complexPlansReady()) return info;
    return nullptr;
  }
  clear();
  auto* info = fft_global_info<T>::instance().alloc(n, complex);
  if (info) {
    mKind = kind;
    mSize = n;
    mPlan = info;
  }
  return info;
}

void CachedInfo::clear() {
  if (!mPlan) return;
  if (mKind == precisionKind<float>()) {
    auto* info = static_cast<FftwInfo<float>::Info*>(mPlan);
    info->mOwner->giveBack(info);
  } else {
    auto* info = static_cast<FftwInfo<double>::Info*>(mPlan);
    info->mOwner->giveBack(info);
  }
  mPlan = nullptr;
  mSize = 0;
}

template <class T>
PlanRecordStats globalPlanStats(int n) {
  return fft_global_info<T>::instance().stats(n);
}

template <class T>
int globalRecordCount() {
  return fft_global_info<T>::instance().recordCount();
}

template <class T>
long globalPlanTakes() {
  return fft_global_info<T>::instance().takes();
}

template <class T>
long globalPlansMade() {
  return fft_global_info<T>::instance().made();
}

template class FftwInfo<float>;
template class FftwInfo<double>;
template class fft_info<float>;
template class fft_info<double>;
template class fft_global_info<float>;
template class fft_global_info<double>;
template FftwInfo<float>::Info* CachedInfo::take<float>(int, bool);
template FftwInfo<double>::Info* CachedInfo::take<double>(int, bool);
template PlanRecordStats globalPlanStats<float>(int);
template PlanRecordStats globalPlanStats<double>(int);
template int globalRecordCount<float>();
template int globalRecordCount<double>();
template long globalPlanTakes<float>();
template long globalPlanTakes<double>();
template long globalPlansMade<float>();
template long globalPlansMade<double>();

}  // namespace libfft

fft_list_s* lf_create_cache() { return new libfft::CachedInfo(); }

void lf_clear_cache(fft_list_s* list) {
  if (list) static_cast<libfft::CachedInfo*>(list)->clear();
}

void lf_free_cache(fft_list_s* list) { delete list; }

QLN_END_NAMESPACE
