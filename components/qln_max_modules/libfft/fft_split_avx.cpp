// The even/odd split compiled for AVX2 with FMA (32-byte vectors); chosen at run time only
// on processors that have them. Nothing here may be shared with other translation units,
// lest the linker pick this instruction set for code that runs everywhere.

#include "libfft/fft_real_split.h"

#if defined(QLN_FFT_AVX_KERNELS)
#include "libfft/fft_split_body.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

namespace {
typedef float F8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));
typedef double D4 __attribute__((vector_size(32)));
typedef long long L4 __attribute__((vector_size(32)));

struct OpsF8 {
  static F8 swap(F8 v) { return QLN_PERMUTE(v, I8, 1, 0, 3, 2, 5, 4, 7, 6); }
  static F8 reverse(F8 v) { return QLN_PERMUTE(v, I8, 6, 7, 4, 5, 2, 3, 0, 1); }
};
struct OpsD4 {
  static D4 swap(D4 v) { return QLN_PERMUTE(v, L4, 1, 0, 3, 2); }
  static D4 reverse(D4 v) { return QLN_PERMUTE(v, L4, 2, 3, 0, 1); }
};
}  // namespace

void splitToPackedAvx(float const* z, float* s, int h, float const* twc, float const* tws) {
  SplitKernel<float, F8, OpsF8>::toPacked(z, s, h, twc, tws);
}
void splitToPackedAvx(double const* z, double* s, int h, double const* twc, double const* tws) {
  SplitKernel<double, D4, OpsD4>::toPacked(z, s, h, twc, tws);
}
void splitFromPackedAvx(float const* s, float* z, int h, float const* twc, float const* tws, float scale) {
  SplitKernel<float, F8, OpsF8>::fromPacked(s, z, h, twc, tws, scale);
}
void splitFromPackedAvx(double const* s, double* z, int h, double const* twc, double const* tws, double scale) {
  SplitKernel<double, D4, OpsD4>::fromPacked(s, z, h, twc, tws, scale);
}

}  // namespace libfft
QLN_END_NAMESPACE

#else

// Without AVX2 kernels the names stand for the baseline ones, which the dispatch then picks.
QLN_BEGIN_NAMESPACE
namespace libfft {
void splitToPackedAvx(float const* z, float* s, int h, float const* twc, float const* tws) {
  splitToPackedSse(z, s, h, twc, tws);
}
void splitToPackedAvx(double const* z, double* s, int h, double const* twc, double const* tws) {
  splitToPackedSse(z, s, h, twc, tws);
}
void splitFromPackedAvx(float const* s, float* z, int h, float const* twc, float const* tws, float scale) {
  splitFromPackedSse(s, z, h, twc, tws, scale);
}
void splitFromPackedAvx(double const* s, double* z, int h, double const* twc, double const* tws, double scale) {
  splitFromPackedSse(s, z, h, twc, tws, scale);
}
}  // namespace libfft
QLN_END_NAMESPACE

#endif
