// Real and complex discrete Fourier transforms in single and double precision: the engine's
// only road to the DFT.
#pragma once

#include <complex>

#include "libfft/fft_plan_cache.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// Forward (dir 1): X_k = sum_j x_j e^(-2 pi i jk/n), unscaled. Inverse (dir -1): scaled by 1/n.
// Real spectra are packed into n values: [0] X_0, [1] X_(n/2) for even n or Im X_m for odd
// n = 2m+1, then (Re, Im) pairs from bin 1 (odd n ends with Re X_m). Complex sequences are
// interleaved (re, im) pairs. Equal pointers transform in place; otherwise the buffers must
// not overlap, and the input is left unchanged. list is null for the global plan lists or
// a cache. The result is false for any dir other than +-1, for n < 1, or when no plan can be
// made; a false result leaves both buffers untouched. Never throws.
bool realfft(float* signal, float* spectrum, int n, int dir, fft_list_s* list);
bool realfft(double* signal, double* spectrum, int n, int dir, fft_list_s* list);
bool complexfft(float* a, float* b, int n, int dir, fft_list_s* list);
bool complexfft(double* a, double* b, int n, int dir, fft_list_s* list);
// std::complex<T> is laid out as (re, im), the interleaved pairs above.
inline bool complexfft(std::complex<float>* a, std::complex<float>* b, int n, int dir, fft_list_s* list) {
  return complexfft(reinterpret_cast<float*>(a), reinterpret_cast<float*>(b), n, dir, list);
}
inline bool complexfft(std::complex<double>* a, std::complex<double>* b, int n, int dir, fft_list_s* list) {
  return complexfft(reinterpret_cast<double*>(a), reinterpret_cast<double*>(b), n, dir, list);
}

}  // namespace libfft
QLN_END_NAMESPACE
