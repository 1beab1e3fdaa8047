// The C-style spectrum helpers forward to the libfft functions of the same names.

#include "libfft/lf_spectrum.h"

#include "libfft/polar_conversion.h"

// Gives callers plain float and double names for spectrum work. The conversions, phase detrending
// and window making go straight to libfft with their arguments unchanged, while half-spectrum
// packing and window application run through three small local templates. These work in place on
// the caller's array and keep no state, so the caller supplies all the room needed.
QLN_BEGIN_NAMESPACE

namespace {

// Bins 1 to n/2 - 1 keep their places, so for n = 8 spec[8] lands in spec[1] and spec[2..7] stay.
// The old spec[1], the imaginary part of DC, is lost; it is zero for the spectrum of a real
// signal.
template <class T>
void pack(T* spec, int n) {
  spec[1] = spec[n];
}

template <class T>
void unpack(T* spec, int n) {
  // Must run before spec[1] is cleared, since that slot holds the one copy of the Nyquist value.
  spec[n] = spec[1];
  spec[n + 1] = T(0);
  spec[1] = T(0);
}

template <class T>
void applyWindow(T* data, T const* window, int n) {
  for (int i = 0; i < n; ++i) data[i] *= window[i];
}

}  // namespace

void lf_poltocar_f(float const* begin, float const* end, float* out) { libfft::poltocar(begin, end, out); }
void lf_poltocar_d(double const* begin, double const* end, double* out) { libfft::poltocar(begin, end, out); }
void lf_cartopol_f(float const* begin, float const* end, float* out) { libfft::cartopol(begin, end, out); }
void lf_cartopol_d(double const* begin, double const* end, double* out) { libfft::cartopol(begin, end, out); }
void lf_poltocarpac_f(float const* begin, float const* end, float* out) { libfft::poltocarpac(begin, end, out); }
void lf_poltocarpac_d(double const* begin, double const* end, double* out) { libfft::poltocarpac(begin, end, out); }
void lf_carpactopol_f(float const* begin, float const* end, float* out) { libfft::carpactopol(begin, end, out); }
void lf_carpactopol_d(double const* begin, double const* end, double* out) { libfft::carpactopol(begin, end, out); }

void lf_packrealfft_f(float* spec, int n) { pack(spec, n); }
void lf_packrealfft_d(double* spec, int n) { pack(spec, n); }
void lf_unpackrealfft_f(float* spec, int n) { unpack(spec, n); }
void lf_unpackrealfft_d(double* spec, int n) { unpack(spec, n); }

void lf_phdetrendc_f(float const* begin, float const* end, float* out, int a, int b, int c) {
  libfft::phdetrendc(begin, end, out, a, b, c);
}
void lf_phdetrendc_d(double const* begin, double const* end, double* out, int a, int b, int c) {
  libfft::phdetrendc(begin, end, out, a, b, c);
}
void lf_phdetrendph_f(float const* begin, float const* end, int instride, float* out, int outstride, int a, int b,
                      int c) {
  libfft::phdetrendph(begin, end, instride, out, outstride, a, b, c);
}
void lf_phdetrendph_d(double const* begin, double const* end, int instride, double* out, int outstride, int a,
                      int b, int c) {
  libfft::phdetrendph(begin, end, instride, out, outstride, a, b, c);
}

// The int from libfft::window is passed on as it is, so callers must test it before they use w.
int lf_window_f(lf_WindowType type, int n, float* w, float param, float* tw, float* dw, float* tdw, float* ddw) {
  return libfft::window(type, n, w, param, tw, dw, tdw, ddw);
}
int lf_window_d(lf_WindowType type, int n, double* w, double param, double* tw, double* dw, double* tdw,
                double* ddw) {
  return libfft::window(type, n, w, param, tw, dw, tdw, ddw);
}

void lf_applyWindow_f(float* data, float const* window, int n) { applyWindow(data, window, n); }
void lf_applyWindow_d(double* data, double const* window, int n) { applyWindow(data, window, n); }

QLN_END_NAMESPACE
