// The library's C-style transforms, for callers that bind by name: the signal array first, dir 1
// forward and -1 inverse, always through the global plan lists; 1 when the transform ran, else 0.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

int lf_realfft_f(float* a, float* b, int n, int dir);
int lf_realfft_d(double* a, double* b, int n, int dir);
int lf_complexfft_f(float* a, float* b, int n, int dir);
int lf_complexfft_d(double* a, double* b, int n, int dir);

// The platform malloc and free, with no further alignment applied.
void* lf_malloc_aligned(int bytes);
void lf_free_aligned(void* p);

namespace libfft {
void* malloc_aligned(int bytes);
void free_aligned(void* p);
}  // namespace libfft

QLN_END_NAMESPACE
