// The envelope's per-bin loops: the log ratio of two envelopes, and in a plain form and an AVX2
// form chosen by the processor, its gain applied to a spectrum and the warp's resampling.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

namespace envelope_kernels {

// Whether the AVX2 forms can run here (AVX2 and FMA, x86-64 built with GCC or Clang).
bool avx2Available();

// amp[k * stride] *= min(exp(logGain[k]), FLT_MAX) for k < n. The AVX2 form takes the
// exponential in double and rounds it once to float: the correctly rounded value but for
// values within about 1e-15 of a rounding boundary, where std::exp may also round the other
// way; a NaN stays NaN and the product is the same float multiplication.
void scaleByExpPlain(float* amp, int stride, float const* logGain, int n);
void scaleByExpAvx2(float* amp, int stride, float const* logGain, int n);

// out[k] for k in [lo, hi]: in (of length L >= 1) at position p = o0 + (d + (k - lo)) * slope,
// linear between neighbours, held at both ends (in[0] for p not above 0, also NaN), and in[i]
// itself where p lies within the float epsilon above bin i. Both forms give the same floats.
void resampleSegmentPlain(float const* in, int L, float o0, float d, float slope, int lo, int hi, float* out);
void resampleSegmentAvx2(float const* in, int L, float o0, float d, float slope, int lo, int hi, float* out);

// out[k] = max(a[k], -FLT_MAX) - max(b[k], -FLT_MAX) for k < n, in place on a or b allowed:
// the log ratio of two log envelopes, minus infinity in both giving 0.
void logRatio(float const* a, float const* b, int n, float* out);

}  // namespace envelope_kernels

QLN_END_NAMESPACE
