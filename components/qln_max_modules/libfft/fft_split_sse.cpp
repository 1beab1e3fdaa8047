// The even/odd split of the real transforms compiled for the baseline instruction set
// (16-byte vectors); it runs on every processor.

#include "libfft/fft_real_split.h"
#include "libfft/fft_split_body.h"

// Binds the shared split kernel to 16-byte vectors, which hold two complex floats or one complex
// double. The four entry points only choose the vector type and its lane permutations; the
// arithmetic, the block loop and the leftover pairs are SplitKernel's work.
QLN_BEGIN_NAMESPACE
namespace libfft {

namespace {
typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));
typedef double D2 __attribute__((vector_size(16)));

struct OpsF4 {
  static F4 swap(F4 v) { return QLN_PERMUTE(v, I4, 1, 0, 3, 2); }
  // Moves whole complex values and keeps re before im: (r0, i0, r1, i1) becomes (r1, i1, r0, i0).
  static F4 reverse(F4 v) { return QLN_PERMUTE(v, I4, 2, 3, 0, 1); }
};
struct OpsD2 {
  typedef long long L2 __attribute__((vector_size(16)));
  static D2 swap(D2 v) { return QLN_PERMUTE(v, L2, 1, 0); }
  // One complex double fills the vector, so there is no order to reverse.
  static D2 reverse(D2 v) { return v; }
};
}  // namespace

void splitToPackedSse(float const* z, float* s, int h, float const* twc, float const* tws) {
  SplitKernel<float, F4, OpsF4>::toPacked(z, s, h, twc, tws);
}
void splitToPackedSse(double const* z, double* s, int h, double const* twc, double const* tws) {
  SplitKernel<double, D2, OpsD2>::toPacked(z, s, h, twc, tws);
}
void splitFromPackedSse(float const* s, float* z, int h, float const* twc, float const* tws, float scale) {
  SplitKernel<float, F4, OpsF4>::fromPacked(s, z, h, twc, tws, scale);
}
void splitFromPackedSse(double const* s, double* z, int h, double const* twc, double const* tws, double scale) {
  SplitKernel<double, D2, OpsD2>::fromPacked(s, z, h, twc, tws, scale);
}

}  // namespace libfft
QLN_END_NAMESPACE
