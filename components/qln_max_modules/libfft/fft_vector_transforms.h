// Real transforms of lorvek vectors in place: a real signal to its packed half spectrum and
// back, with the packing, scaling and plan rules of realfft; failures are lorvek errors.
#pragma once

#include "libfft/fft_plan_cache.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// The first n values of v (float or complex float storage; v must hold at least n floats)
// become their packed spectrum. Throws "realfft_vec:: Error in realfft" when no plan can be
// made.
void realfft_vec(LorvekVector<float>& v, int n, fft_list_s* list = nullptr);
void realfft_vec(LorvekVector<cplx<float>>& v, int n, fft_list_s* list = nullptr);

// The packed spectrum held by v becomes n samples (scaled by 1/n). Missing complex values
// are zero: v grows (never shrinks) to the n/2 values of an even n, or to the (n+1)/2 of an
// odd n, whose last one carries only Re X_(n/2) in its real part. Throws
// "realifft_vec:: Error in realfft" when no plan can be made.
void realifft_vec(LorvekVector<cplx<float>>& v, int n, fft_list_s* list = nullptr);
void realifft_vec(LorvekVector<float>& v, int n, fft_list_s* list = nullptr);

}  // namespace libfft
QLN_END_NAMESPACE
