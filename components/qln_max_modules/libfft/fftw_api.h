// One face over the single- and double-precision FFTW libraries, so the plan lists and
// transforms are written once as templates over the sample type.
#pragma once

#include <fftw3.h>

#include <cstddef>

#include "qln/foundations/qln_namespace.h"

// Gives the fftwf_ calls for float and the fftw_ calls for double the same static names, so
// template code picks the library by its sample type alone. A plan is made for a length and a pair
// of arrays, may be run on other arrays, and ends with destroy. FFTW requires those other arrays
// to match the planned ones in alignment and in being in place or not; alignmentOf lets a caller
// test the alignment.
QLN_BEGIN_NAMESPACE
namespace libfft {

// Declared but not defined, so any sample type without a specialization fails to compile.
template <class T>
struct FftwApi;

template <>
struct FftwApi<float> {
  using Plan = fftwf_plan;
  using Complex = fftwf_complex;
  static float* alloc(size_t n) { return fftwf_alloc_real(n); }
  // Memory from alloc must come back here, not to free or delete.
  static void release(float* p) { fftwf_free(p); }
  static int alignmentOf(float* p) { return fftwf_alignment_of(p); }
  static Plan planR2C(int n, float* in, Complex* out, unsigned flags) {
    return fftwf_plan_dft_r2c_1d(n, in, out, flags);
  }
  static Plan planC2R(int n, Complex* in, float* out, unsigned flags) {
    return fftwf_plan_dft_c2r_1d(n, in, out, flags);
  }
  static Plan planC2C(int n, Complex* in, Complex* out, int sign, unsigned flags) {
    return fftwf_plan_dft_1d(n, in, out, sign, flags);
  }
  static void r2c(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
  // By default FFTW may overwrite the input of a complex-to-real transform, so pass a scratch
  // array.
  static void c2r(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
  static void c2c(Plan p, Complex* in, Complex* out) { fftwf_execute_dft(p, in, out); }
  static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct FftwApi<double> {
  using Plan = fftw_plan;
  using Complex = fftw_complex;
  static double* alloc(size_t n) { return fftw_alloc_real(n); }
  static void release(double* p) { fftw_free(p); }
  static int alignmentOf(double* p) { return fftw_alignment_of(p); }
  static Plan planR2C(int n, double* in, Complex* out, unsigned flags) {
    return fftw_plan_dft_r2c_1d(n, in, out, flags);
  }
  static Plan planC2R(int n, Complex* in, double* out, unsigned flags) {
    return fftw_plan_dft_c2r_1d(n, in, out, flags);
  }
  static Plan planC2C(int n, Complex* in, Complex* out, int sign, unsigned flags) {
    return fftw_plan_dft_1d(n, in, out, sign, flags);
  }
  static void r2c(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
  static void c2r(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
  static void c2c(Plan p, Complex* in, Complex* out) { fftw_execute_dft(p, in, out); }
  static void destroy(Plan p) { fftw_destroy_plan(p); }
};

}  // namespace libfft
QLN_END_NAMESPACE
