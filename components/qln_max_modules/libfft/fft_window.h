// The 18 window shapes of the FFT library and their companions (time-weighted window,
// first and second derivative, time-weighted derivative) for reassignment and peak models.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// The numbers are fixed: other parts of the engine select and compare windows by them. The
// underlying type is fixed so that any number, valid or not, can be passed and refused.
enum lf_WindowType : int {
  lf_Rectangular = 0,
  lf_Triangular = 1,
  lf_Hanning = 2,
  lf_Hamming = 3,
  lf_Gaussian = 4,            // param = n / sigma
  lf_Kaiser = 5,              // param = beta
  lf_Blackman = 6,
  lf_ExactBlackman = 7,
  lf_Nuttall3ContD3 = 8,      // 3 terms, continuous third derivative
  lf_BlackmanHarris3_67 = 9,  // 3 terms, -67 dB side lobes
  lf_BlackmanHarris3_61 = 10, // 3 terms, -61 dB side lobes
  lf_BlackmanHarris4_92 = 11, // 4 terms, -92 dB side lobes
  lf_BlackmanHarris4_74 = 12, // 4 terms, -74 dB side lobes
  lf_Nuttall3ContD1 = 13,     // 3 terms, continuous first derivative
  lf_Nuttall3ContD3b = 14,    // same shape as 8
  lf_BlackmanNuttall = 15,    // 4 terms, minimum side lobe
  lf_Nuttall4ContD3 = 16,     // 4 terms, continuous third derivative
  lf_Nuttall4ContD5 = 17,     // 4 terms, continuous fifth derivative
  lf_WindowTypeCount = 18
};

namespace libfft_window {

// Fills w[0 ... n-1] with the window and, for each of tw, dw, tdw, ddw that is not null,
// the companion of the same length: tw[i] = t_i w[i], dw = dw/di, tdw[i] = t_i dw[i],
// ddw = d2w/di2, with t_i = i - (n-1)/2. Returns 0 (writing nothing) for a type outside
// 0 ... 17 or a Gaussian with param 0; 1 otherwise, also when n <= 0 leaves nothing to
// write. A window of one sample is 1 with zero companions. Keeps no state, allocates
// nothing. T is float or double.
template <class T>
int window(lf_WindowType const& type, int const& n, T* w, T param, T* tw, T* dw, T* tdw, T* ddw);

}  // namespace libfft_window

namespace libfft {
// The generator above with the type and size taken by value.
inline int window(lf_WindowType type, int n, float* w, float param, float* tw, float* dw, float* tdw, float* ddw) {
  return libfft_window::window(type, n, w, param, tw, dw, tdw, ddw);
}
inline int window(lf_WindowType type, int n, double* w, double param, double* tw, double* dw, double* tdw,
                  double* ddw) {
  return libfft_window::window(type, n, w, param, tw, dw, tdw, ddw);
}
}  // namespace libfft
QLN_END_NAMESPACE
