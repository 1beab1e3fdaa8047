// The plan lists behind the transforms: per precision one global list of per-size records,
// each record owning the FFTW plans of its size and one work area per simultaneous user,
// and the caller-held cache that keeps one such user's share between calls.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_real_split.h"
#include "libfft/fftw_api.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// The record of one size n and precision T. FFTW plans are immutable once made and may be
// executed by several threads at once on different arrays, so the record plans once; what
// each simultaneous user needs for itself (the in-use flag and the work buffers) is an Info.
//
// A real transform of even size n runs as a complex transform of n/2 points followed (or,
// inverse, preceded) by one pass that splits the even and odd halves with the twiddles
// e^(-2 pi i k/n): it writes the packed layout in place and, measured against FFTW 3.3's
// own real transforms, runs faster. Odd sizes use FFTW's real transforms. The complex
// plans are made on the record's first complex transform, so sizes used only for real
// transforms are planned (and measured) once, not three times over.
template <class T>
class FftwInfo {
 public:
  using Api = FftwApi<T>;
  using Plan = typename Api::Plan;
  using Complex = typename Api::Complex;

  // Complex plans: forward and backward, in place and out of place.
  enum { kFwdIn, kBwdIn, kFwdOut, kBwdOut, kComplexPlans };

  // One user's share of a record: two aligned work arrays, the first of n+2 values (padded
  // to keep the second aligned), the second of n values; together at least 2n values, the
  // scratch of a complex transform.
  struct Info {
    explicit Info(FftwInfo* owner);
    ~Info();
    Info(Info const&) = delete;
    Info& operator=(Info const&) = delete;

    T* firstWork() const { return mWork; }
    T* secondWork() const { return mWork + firstLength(mOwner->mSize); }
    T* complexWork() const { return mWork; }

    FftwInfo* const mOwner;
    bool mInUse = false;

   private:
    T* mWork;
  };

  // Makes the real plans and the first Info; throws when FFTW or the allocator fails.
  explicit FftwInfo(int n);
  ~FftwInfo();
  FftwInfo(FftwInfo const&) = delete;
  FftwInfo& operator=(FftwInfo const&) = delete;

  // With mMutex held: the first free Info, or a new one, marked in use; with `complex`, the
  // complex plans are made first when missing. Null on failure. Leaves mMutex locked.
  Info* acquire(bool complex);
  // Takes mMutex: one user less, the Info free again.
  void giveBack(Info* info);
  // True once the complex plans exist; makes them (under mMutex) on first use.
  bool complexPlansReady();

  bool evenSize() const { return mSize % 2 == 0; }
  // Even n: complex plans of n/2 points, out of place; odd n: FFTW's r2c and c2r.
  Plan realForward() const { return mRealFwd; }
  Plan realBackward() const { return mRealBwd; }
  // Even n: the split's twiddles, cos(2 pi k/n) twice and (sin, -sin)(2 pi k/n) for each
  // k = 0 ... n/4, and the split kernels chosen for this processor.
  T const* twiddleCos() const { return mTwCos.data(); }
  T const* twiddleSin() const { return mTwSin.data(); }
  SplitKernels<T> const& split() const { return mSplit; }
  Plan complexPlan(int which) const { return mC2C[which]; }

  static size_t firstLength(int n) { return (static_cast<size_t>(n) + 2 + 7) & ~size_t(7); }

  std::mutex mMutex;
  bool mValid = true;
  int mUseCount = 0;
  int const mSize;
  std::vector<Info*> mPlans;  // in the order made; the record owns them

 private:
  void makeRealPlans();
  bool makeComplexPlansLocked();
  void destroyPlans();

  Plan mRealFwd = nullptr;
  Plan mRealBwd = nullptr;
  std::vector<T> mTwCos, mTwSin;
  SplitKernels<T> mSplit;
  Plan mC2C[kComplexPlans] = {};
  std::atomic<bool> mComplexReady{false};
};

// One precision's list of records, newest last, with its mutex (taken before any record's).
template <class T>
class fft_info {
 public:
  fft_info() = default;
  fft_info(fft_info const&) = delete;
  fft_info& operator=(fft_info const&) = delete;

 protected:
  // With mMutex held: a new record of size n, counted as used once and returned with its
  // mutex locked in recordLock. Throws when the record cannot be made; nothing is added.
  FftwInfo<T>* add(int n, std::unique_lock<std::mutex>& recordLock);

  std::mutex mMutex;
  std::vector<FftwInfo<T>*> mRecords;
};

// The process-wide list of precision T, shared by all threads.
template <class T>
class fft_global_info : public fft_info<T> {
 public:
  static fft_global_info& instance();

  // A plan of size n marked in use and counted in its record, or null (n < 1, FFTW or
  // allocation failure); on failure no lock stays held and no count stays raised.
  typename FftwInfo<T>::Info* alloc(int n, bool complex);

  PlanRecordStats stats(int n);
  int recordCount();
  long takes() const { return mTakes.load(std::memory_order_relaxed); }
  void countMade(long plans) { mMade.fetch_add(plans, std::memory_order_relaxed); }
  long made() const { return mMade.load(std::memory_order_relaxed); }

  // Frees every record nobody holds; records still held are left to their holders, which
  // can still give their plans back. Never waits.
  ~fft_global_info();

 private:
  fft_global_info();

  std::atomic<long> mTakes{0};
  std::atomic<long> mMade{0};
};

// The cache behind a non-null fft_list_s: at most one plan, of kind 0 (float) or 1 (double).
class CachedInfo final : public fft_list_s {
 public:
  CachedInfo() = default;
  ~CachedInfo() override { clear(); }

  // The held plan when it has size n and precision T; otherwise the held plan goes back
  // and a new one is taken from the global list. Null on failure (the cache is then empty).
  template <class T>
  typename FftwInfo<T>::Info* take(int n, bool complex);

  void clear();

  int kind() const { return mKind; }
  int size() const { return mSize; }

 private:
  int mKind = 0;
  int mSize = 0;
  void* mPlan = nullptr;
};

template <class T>
constexpr int precisionKind();
template <>
constexpr int precisionKind<float>() { return 0; }
template <>
constexpr int precisionKind<double>() { return 1; }

}  // namespace libfft
QLN_END_NAMESPACE
