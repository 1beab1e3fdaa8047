// Chooses the even/odd split kernels of the real transforms once per process, by what the
// processor supports.

#include "libfft/fft_real_split.h"
#include "qln/foundations/cpu_features.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

bool splitHasAvx2() {
#if defined(QLN_FFT_AVX_KERNELS)
  return cpu_features::avx2() && cpu_features::fma();
#else
  return false;
#endif
}

namespace {
template <class T>
SplitKernels<T> choose() {
  if (splitHasAvx2()) return {&splitToPackedAvx, &splitFromPackedAvx};
  return {&splitToPackedSse, &splitFromPackedSse};
}
}  // namespace

template <class T>
SplitKernels<T> const& splitKernels() {
  static SplitKernels<T> const kernels = choose<T>();
  return kernels;
}

template SplitKernels<float> const& splitKernels<float>();
template SplitKernels<double> const& splitKernels<double>();

}  // namespace libfft
QLN_END_NAMESPACE
