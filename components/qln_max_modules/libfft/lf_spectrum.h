// The library's C-style spectrum helpers, for callers that bind by name: polar and packed
// conversions, packing of the half spectrum, phase detrending, window making and applying.
#pragma once

#include "libfft/fft_window.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// libfft::poltocar, cartopol, poltocarpac, carpactopol over [begin, end).
void lf_poltocar_f(float const* begin, float const* end, float* out);
void lf_poltocar_d(double const* begin, double const* end, double* out);
void lf_cartopol_f(float const* begin, float const* end, float* out);
void lf_cartopol_d(double const* begin, double const* end, double* out);
void lf_poltocarpac_f(float const* begin, float const* end, float* out);
void lf_poltocarpac_d(double const* begin, double const* end, double* out);
void lf_carpactopol_f(float const* begin, float const* end, float* out);
void lf_carpactopol_d(double const* begin, double const* end, double* out);

// In place on a spectrum of an even size n with room for n + 2 values: pack moves the Nyquist
// real part from spec[n] to spec[1] (spec[n + 1] left as it is); unpack moves it back and
// zeroes the imaginary parts of DC and Nyquist.
void lf_packrealfft_f(float* spec, int n);
void lf_packrealfft_d(double* spec, int n);
void lf_unpackrealfft_f(float* spec, int n);
void lf_unpackrealfft_d(double* spec, int n);

// libfft::phdetrendc and phdetrendph.
void lf_phdetrendc_f(float const* begin, float const* end, float* out, int a, int b, int c);
void lf_phdetrendc_d(double const* begin, double const* end, double* out, int a, int b, int c);
void lf_phdetrendph_f(float const* begin, float const* end, int instride, float* out, int outstride, int a, int b,
                      int c);
void lf_phdetrendph_d(double const* begin, double const* end, int instride, double* out, int outstride, int a,
                      int b, int c);

// libfft::window: 1, or 0 for an unknown type or a gaussian with parameter 0.
int lf_window_f(lf_WindowType type, int n, float* w, float param, float* tw, float* dw, float* tdw, float* ddw);
int lf_window_d(lf_WindowType type, int n, double* w, double param, double* tw, double* dw, double* tdw,
                double* ddw);

// data[i] *= window[i] for i < n; nothing for n <= 0.
void lf_applyWindow_f(float* data, float const* window, int n);
void lf_applyWindow_d(double* data, double const* window, int n);

QLN_END_NAMESPACE
