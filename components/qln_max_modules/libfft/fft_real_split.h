// The even/odd split between an n/2-point complex spectrum and the packed spectrum of a
// real sequence of even size n, in the best form the processor offers.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// twc: cos(2 pi k/n) twice per k; tws: (sin, -sin)(2 pi k/n) per k; k = 0 ... n/4.
// toPacked: z (the h = n/2 point spectrum of x_2j + i x_2j+1) to the packed spectrum s.
// fromPacked: the inverse, times scale (1/n yields the signal from an unscaled inverse).
// z may equal s in both.
template <class T>
struct SplitKernels {
  void (*toPacked)(T const* z, T* s, int h, T const* twc, T const* tws);
  void (*fromPacked)(T const* s, T* z, int h, T const* twc, T const* tws, T scale);
};

template <class T>
SplitKernels<T> const& splitKernels();

// Whether this build and this processor run the AVX2 variants.
bool splitHasAvx2();

// The variants behind the choice, one set per instruction set.
void splitToPackedSse(float const* z, float* s, int h, float const* twc, float const* tws);
void splitToPackedSse(double const* z, double* s, int h, double const* twc, double const* tws);
void splitFromPackedSse(float const* s, float* z, int h, float const* twc, float const* tws, float scale);
void splitFromPackedSse(double const* s, double* z, int h, double const* twc, double const* tws, double scale);
void splitToPackedAvx(float const* z, float* s, int h, float const* twc, float const* tws);
void splitToPackedAvx(double const* z, double* s, int h, double const* twc, double const* tws);
void splitFromPackedAvx(float const* s, float* z, int h, float const* twc, float const* tws, float scale);
void splitFromPackedAvx(double const* s, double* z, int h, double const* twc, double const* tws, double scale);

}  // namespace libfft
QLN_END_NAMESPACE
