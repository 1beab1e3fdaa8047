// The C-style transforms forward to the libfft entry points with the global lists.

#include "libfft/lf_transforms.h"

#include <cstdlib>

#include "libfft/fft_transforms.h"

QLN_BEGIN_NAMESPACE

int lf_realfft_f(float* a, float* b, int n, int dir) { return libfft::realfft(a, b, n, dir, nullptr) ? 1 : 0; }
int lf_realfft_d(double* a, double* b, int n, int dir) { return libfft::realfft(a, b, n, dir, nullptr) ? 1 : 0; }
int lf_complexfft_f(float* a, float* b, int n, int dir) { return libfft::complexfft(a, b, n, dir, nullptr) ? 1 : 0; }
int lf_complexfft_d(double* a, double* b, int n, int dir) {
  return libfft::complexfft(a, b, n, dir, nullptr) ? 1 : 0;
}

namespace libfft {
// A negative count allocates nothing rather than a huge block.
void* malloc_aligned(int bytes) { return bytes < 0 ? nullptr : std::malloc(static_cast<size_t>(bytes)); }
void free_aligned(void* p) { std::free(p); }
}  // namespace libfft

void* lf_malloc_aligned(int bytes) { return libfft::malloc_aligned(bytes); }
void lf_free_aligned(void* p) { libfft::free_aligned(p); }

QLN_END_NAMESPACE
