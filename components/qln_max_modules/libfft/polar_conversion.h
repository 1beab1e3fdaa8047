// Conversions between the packed cartesian spectrum of a real transform and the polar
// layout (amplitude, phase per bin), and removal or restoration of the linear phase that
// a window's centre puts on a spectrum.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// [begin, end) is a packed spectrum of N values (N even); out receives N+2 values: N/2+1
// pairs (amplitude >= 0, phase), DC and Nyquist with phase 0 or pi. out may equal begin
// when that buffer holds N+2 values.
void carpactopol(float const* begin, float const* end, float* out);

// [begin, end) is a polar spectrum of N+2 values; out receives the N packed values. out may
// equal begin.
void poltocarpac(float const* begin, float const* end, float* out);

// [begin, end) holds a first pair left as it is (DC and Nyquist of a packed spectrum, or
// bin 0 of complex pairs) and then (re, im) pairs of bins 1, 2, ...; bin k is rotated by
// e^(ikx) (direction >= 0: the phase becomes referred to the centre of a window of L
// samples in a transform of size N, x = pi (L-1)/N) or by e^(-ikx) (direction < 0). Only
// whole pairs are rotated. out may equal begin. T is float or double.
template <class T>
void phdetrendc(T const* begin, T const* end, T* out, int L, int N, int direction);

// The same correction on phase values: bin k at begin[k inStride] for every such index
// before end, result wrapped to [-pi, pi) at out[k outStride]; bin 0 is copied unwrapped.
// Strides are positive; out may equal begin when the strides are equal.
void phdetrendph(float const* begin, float const* end, int inStride, float* out, int outStride, int L, int N,
                 int direction);

}  // namespace libfft
QLN_END_NAMESPACE
