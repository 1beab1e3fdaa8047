// Conversions between polar (amplitude, phase) and cartesian pairs, between the packed cartesian
// spectrum of a real transform and the polar half spectrum, and removal or restoration of the
// linear phase that a window's centre puts on a spectrum. Float and double throughout.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// Each pair of [begin, end) from (r, phi) to (r cos phi, r sin phi), or from (x, y) to
// (sqrt(x^2 + y^2), atan2(y, x)), the phase 0 where the amplitude is 0. out may equal begin.
void poltocar(float const* begin, float const* end, float* out);
void poltocar(double const* begin, double const* end, double* out);
void cartopol(float const* begin, float const* end, float* out);
void cartopol(double const* begin, double const* end, double* out);

// [begin, end) is a packed spectrum of N values (N even); out receives N+2 values: N/2+1
// pairs (amplitude >= 0, phase), DC and Nyquist with phase 0 or pi (a negative zero keeps its
// sign and phase 0). out may equal begin when that buffer holds N+2 values.
void carpactopol(float const* begin, float const* end, float* out);
void carpactopol(double const* begin, double const* end, double* out);

// [begin, end) is a polar spectrum of N+2 values; out receives the N packed values, DC and
// Nyquist as their real parts. out may equal begin.
void poltocarpac(float const* begin, float const* end, float* out);
void poltocarpac(double const* begin, double const* end, double* out);

// [begin, end) holds a first pair left as it is (DC and Nyquist of a packed spectrum, or
// bin 0 of complex pairs) and then (re, im) pairs of bins 1, 2, ...; bin k is rotated by
// e^(ikx) (direction >= 0: the phase becomes referred to the centre of a window of L
// samples in a transform of size N, x = pi (L-1)/N) or by e^(-ikx) (direction < 0). Only
// whole pairs are rotated. out may equal begin. T is float or double.
template <class T>
void phdetrendc(T const* begin, T const* end, T* out, int L, int N, int direction);

// The same correction on phase values: bin k at begin[k inStride] for every such index
// before end, result wrapped to [-pi, pi] (nearest multiple of 2 pi removed, ties to even) at
// out[k outStride], computed in double; bin 0 is copied unwrapped. Strides are positive; out
// may equal begin when the strides are equal.
void phdetrendph(float const* begin, float const* end, int inStride, float* out, int outStride, int L, int N,
                 int direction);
void phdetrendph(double const* begin, double const* end, int inStride, double* out, int outStride, int L, int N,
                 int direction);

}  // namespace libfft
QLN_END_NAMESPACE
