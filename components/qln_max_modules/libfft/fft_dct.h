// The discrete cosine transform of the portable back end: the unnormalised type II forward and its
// exact inverse on power-of-two sizes, through the global lists, a local list or a cache.
#pragma once

#include "libfft/fft_plan_cache.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// dir 1: b_k = sum_j a_j cos(pi (j + 1/2) k/n); dir -1: a_j = (2/n)(b_0/2 + sum_(k>0) b_k
// cos(pi k (j + 1/2)/n)). n a power of two of at least 2; equal pointers work in place and the
// array read is otherwise left unchanged. False for another dir or size, or when no plan can be
// made (a local list never gets one here); never throws.
bool realdct(float* a, float* b, int n, int dir, fft_list_s* list);
bool realdct(double* a, double* b, int n, int dir, fft_list_s* list);

}  // namespace libfft

// The same through the global lists: 1 when the transform ran, else 0.
int lf_realdct_f(float* a, float* b, int n, int dir);
int lf_realdct_d(double* a, double* b, int n, int dir);

QLN_END_NAMESPACE
