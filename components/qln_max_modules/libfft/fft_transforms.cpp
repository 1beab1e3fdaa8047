// Real and complex transforms on FFTW: a plan is taken from a cache or the global list,
// executed on the caller's arrays when their alignment matches the plan's, else through
// the plan's work area, and given back unless a cache keeps it.

#include "libfft/fft_transforms.h"

#include <cstring>

#include "libfft/fft_plan_lists.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

namespace {

// One transform's hold on a plan: from the cache when one is given (the cache keeps it),
// otherwise from the global list, given back at the end of the call.
template <class T>
class PlanLease {
 public:
  using Info = typename FftwInfo<T>::Info;

  PlanLease(fft_list_s* list, int n, bool complex)
      : mGlobal(list == nullptr),
        mInfo(mGlobal ? fft_global_info<T>::instance().alloc(n, complex)
                      : static_cast<CachedInfo*>(list)->take<T>(n, complex)) {}
  ~PlanLease() {
    if (mGlobal && mInfo) mInfo->mOwner->giveBack(mInfo);
  }
  PlanLease(PlanLease const&) = delete;
  PlanLease& operator=(PlanLease const&) = delete;

  Info* get() const { return mInfo; }

 private:
  bool const mGlobal;
  Info* const mInfo;
};

template <class T>
bool alignedForPlan(T* p) {
  return FftwApi<T>::alignmentOf(p) == 0;
}

template <class T>
void copy(T* to, T const* from, size_t n) {
  std::memcpy(to, from, n * sizeof(T));
}

template <class T>
using Cx = typename FftwApi<T>::Complex;

template <class T>
Cx<T>* asComplex(T* p) {
  return reinterpret_cast<Cx<T>*>(p);
}

// Even n = 2h: z_j = x_2j + i x_2j+1 has the h-point spectrum Z, from which the split gives
// X_k = E + W^k O and X_(h-k) = conj(E - W^k O) with W = e^(-2 pi i/n),
// E = (Z_k + conj Z_(h-k))/2 and O = (Z_k - conj Z_(h-k))/2i.
template <class T>
void realForward(typename FftwInfo<T>::Info& info, T* signal, T* spectrum, int n) {
  using Api = FftwApi<T>;
  auto const& record = *info.mOwner;
  T* in = signal;
  if (!alignedForPlan(signal)) {
    in = info.secondWork();
    copy(in, signal, static_cast<size_t>(n));
  }
  if (record.evenSize()) {
    // Straight into the caller's spectrum when the plan allows, else through the work array.
    T* z = (spectrum != signal && alignedForPlan(spectrum)) ? spectrum : info.firstWork();
    Api::c2c(record.realForward(), asComplex(in), asComplex(z));
    record.split().toPacked(z, spectrum, n / 2, record.twiddleCos(), record.twiddleSin());
    return;
  }
  // FFTW's half-complex output holds bins 0 ... m as pairs; the packed layout is the same
  // with the value at [n] (Im X_m) moved into the always-zero slot [1].
  T* half = info.firstWork();
  Api::r2c(record.realForward(), in, asComplex(half));
  spectrum[0] = half[0];
  if (n > 1) {
    spectrum[1] = half[n];
    copy(spectrum + 2, half + 2, static_cast<size_t>(n - 2));
  }
}

// The caller's spectrum is only read: the inverse works from the record's work array, into
// which the 1/n scaling is folded.
template <class T>
void realInverse(typename FftwInfo<T>::Info& info, T* signal, T const* spectrum, int n) {
  using Api = FftwApi<T>;
  auto const& record = *info.mOwner;
  T const scale = T(1) / static_cast<T>(n);
  T* work = info.firstWork();
  T* out = alignedForPlan(signal) ? signal : info.secondWork();
  if (record.evenSize()) {
    record.split().fromPacked(spectrum, work, n / 2, record.twiddleCos(), record.twiddleSin(), scale);
    Api::c2c(record.realBackward(), asComplex(work), asComplex(out));
  } else {
    work[0] = spectrum[0] * scale;
    work[1] = T(0);
    if (n > 1) {
      for (int i = 2; i < n; ++i) work[i] = spectrum[i] * scale;
      work[n] = spectrum[1] * scale;
    }
    Api::c2r(record.realBackward(), asComplex(work), out);
  }
  if (out != signal) copy(signal, out, static_cast<size_t>(n));
}

template <class T>
bool realTransform(T* signal, T* spectrum, int n, int dir, fft_list_s* list) {
  if (dir != 1 && dir != -1) return false;
  PlanLease<T> lease(list, n, false);
  if (!lease.get()) return false;
  if (dir == 1)
    realForward(*lease.get(), signal, spectrum, n);
  else
    realInverse(*lease.get(), signal, spectrum, n);
  return true;
}

template <class T>
bool complexTransform(T* a, T* b, int n, int dir, fft_list_s* list) {
  using Api = FftwApi<T>;
  using Complex = typename Api::Complex;
  using Record = FftwInfo<T>;
  if (dir != 1 && dir != -1) return false;
  PlanLease<T> lease(list, n, true);
  if (!lease.get()) return false;
  auto& info = *lease.get();
  Record const& record = *info.mOwner;
  bool const forward = dir == 1;
  T* in = forward ? a : b;
  T* out = forward ? b : a;
  size_t const values = 2 * static_cast<size_t>(n);
  T* result = out;
  if (alignedForPlan(in) && alignedForPlan(out)) {
    bool const inPlace = in == out;
    int const which = forward ? (inPlace ? Record::kFwdIn : Record::kFwdOut) : (inPlace ? Record::kBwdIn : Record::kBwdOut);
    Api::c2c(record.complexPlan(which), reinterpret_cast<Complex*>(in), reinterpret_cast<Complex*>(out));
  } else {
    result = info.complexWork();
    copy(result, in, values);
    auto* work = reinterpret_cast<Complex*>(result);
    Api::c2c(record.complexPlan(forward ? Record::kFwdIn : Record::kBwdIn), work, work);
  }
  if (!forward) {
    T const scale = T(1) / static_cast<T>(n);
    for (size_t i = 0; i < values; ++i) out[i] = result[i] * scale;
  } else if (result != out) {
    copy(out, result, values);
  }
  return true;
}

}  // namespace

bool realfft(float* signal, float* spectrum, int n, int dir, fft_list_s* list) {
  return realTransform(signal, spectrum, n, dir, list);
}
bool realfft(double* signal, double* spectrum, int n, int dir, fft_list_s* list) {
  return realTransform(signal, spectrum, n, dir, list);
}
bool complexfft(float* a, float* b, int n, int dir, fft_list_s* list) {
  return complexTransform(a, b, n, dir, list);
}
bool complexfft(double* a, double* b, int n, int dir, fft_list_s* list) {
  return complexTransform(a, b, n, dir, list);
}

}  // namespace libfft
QLN_END_NAMESPACE
