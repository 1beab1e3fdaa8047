// Polar/cartesian and packed/polar conversion and phase detrending of real-signal spectra: no
// state, no allocation, safe in place where the header says so.

#include "libfft/polar_conversion.h"

#include <cmath>
#include <cstddef>

// Converts spectra between polar and cartesian pairs, and adds or removes a phase that grows
// linearly with the bin number. The work sits in templates in the unnamed namespace, to which the
// float and double overloads forward; phdetrendc is itself a public template. packedToPolar
// spreads N packed values over N+2, and polarToPacked folds them back. Both detrending routines
// take their step per bin from detrendStep, one rotating (re, im) pairs and the other adding to
// phase values.
QLN_BEGIN_NAMESPACE
namespace libfft {

namespace {

double const kPi = 3.14159265358979323846;

// The element type's nearest value to pi.
template <class T>
constexpr T pi() {
  return static_cast<T>(3.14159265358979323846);
}

// Phase step per bin of a delay of (L-1)/2 samples in a transform of size N.
double detrendStep(int L, int N) { return (L - 1) * (2 * kPi) / (2.0 * N); }

template <class T>
void toCartesian(T const* begin, T const* end, T* out) {
  for (std::ptrdiff_t k = 0; begin + k < end; k += 2) {
    // Both values are copied before either write, because in place out[k] replaces the amplitude
    // that the sine line still needs.
    T const r = begin[k], ph = begin[k + 1];
    out[k] = r * std::cos(ph);
    out[k + 1] = r * std::sin(ph);
  }
}

// amp == 0 is false for a NaN amplitude, which so takes atan2 too.
template <class T>
void toPolarPair(T re, T im, T* out) {
  T const amp = std::sqrt(im * im + re * re);
  out[0] = amp;
  // Squares that underflow end here too: in float arithmetic the pair (1e-30, 1e-30) has amplitude
  // 0 and so phase 0.
  out[1] = amp == T(0) ? T(0) : std::atan2(im, re);
}

template <class T>
void toPolar(T const* begin, T const* end, T* out) {
  // The pair is passed by value, so writing the amplitude in place cannot disturb the phase. The
  // range must hold whole pairs, as only the first index is tested against end.
  for (std::ptrdiff_t k = 0; begin + k < end; k += 2) toPolarPair(begin[k], begin[k + 1], out + k);
}

template <class T>
void packedToPolar(T const* begin, T const* end, T* out) {
  std::ptrdiff_t const n = end - begin;
  if (n < 2) return;
  // DC and Nyquist are read first so that out may be the input buffer.
  T const dc = begin[0], nyquist = begin[1];
  // Bins keep their index: for n = 8 this fills out[2] to out[7], and Nyquist then goes to out[8]
  // and out[9].
  for (std::ptrdiff_t k = 1; 2 * k + 1 < n; ++k) toPolarPair(begin[2 * k], begin[2 * k + 1], out + 2 * k);
  out[0] = dc < T(0) ? -dc : dc;
  out[1] = dc < T(0) ? pi<T>() : T(0);
  out[n] = nyquist < T(0) ? -nyquist : nyquist;
  out[n + 1] = nyquist < T(0) ? pi<T>() : T(0);
}

template <class T>
void polarToPacked(T const* begin, T const* end, T* out) {
  // Counts the packed values: 10 polar values give n = 8.
  std::ptrdiff_t const n = (end - begin) - 2;
  if (n < 2) return;
  // The cosine restores the sign that the polar form holds as phase 0 or pi: amplitude 3 with
  // phase pi gives -3.
  T const dc = begin[0] * std::cos(begin[1]);
  T const nyquist = end[-2] * std::cos(end[-1]);
  for (std::ptrdiff_t k = 1; 2 * k + 1 < n; ++k) {
    T const amp = begin[2 * k], ph = begin[2 * k + 1];
    out[2 * k] = amp * std::cos(ph);
    out[2 * k + 1] = amp * std::sin(ph);
  }
  out[0] = dc;
  out[1] = nyquist;
}

template <class T>
void detrendPhases(T const* begin, T const* end, int inStride, T* out, int outStride, int L, int N, int direction) {
  std::ptrdiff_t const n = end - begin;
  if (n < 1) return;
  out[0] = begin[0];
  double const x = direction >= 0 ? detrendStep(L, N) : -detrendStep(L, N);
  double const twoPi = 6.283185307179586, invTwoPi = 0.15915494309189535;
  for (std::ptrdiff_t k = 1; k * inStride < n; ++k) {
    // The offset is multiplied out for each bin, not accumulated, so rounding errors do not build
    // up along the spectrum.
    double const p = begin[k * inStride] + static_cast<double>(k) * x;
    // For p = 4, p / (2 pi) is about 0.64 and rounds to 1, leaving about -2.28.
    out[k * outStride] = static_cast<T>(p - twoPi * static_cast<double>(std::llrint(p * invTwoPi)));
  }
}

}  // namespace

void poltocar(float const* begin, float const* end, float* out) { toCartesian(begin, end, out); }
void poltocar(double const* begin, double const* end, double* out) { toCartesian(begin, end, out); }
void cartopol(float const* begin, float const* end, float* out) { toPolar(begin, end, out); }
void cartopol(double const* begin, double const* end, double* out) { toPolar(begin, end, out); }
void carpactopol(float const* begin, float const* end, float* out) { packedToPolar(begin, end, out); }
void carpactopol(double const* begin, double const* end, double* out) { packedToPolar(begin, end, out); }
void poltocarpac(float const* begin, float const* end, float* out) { polarToPacked(begin, end, out); }
void poltocarpac(double const* begin, double const* end, double* out) { polarToPacked(begin, end, out); }

void phdetrendph(float const* begin, float const* end, int inStride, float* out, int outStride, int L, int N,
                 int direction) {
  detrendPhases(begin, end, inStride, out, outStride, L, N, direction);
}
void phdetrendph(double const* begin, double const* end, int inStride, double* out, int outStride, int L, int N,
                 int direction) {
  detrendPhases(begin, end, inStride, out, outStride, L, N, direction);
}

template <class T>
void phdetrendc(T const* begin, T const* end, T* out, int L, int N, int direction) {
  std::ptrdiff_t const n = end - begin;
  if (n >= 1) out[0] = begin[0];
  if (n >= 2) out[1] = begin[1];
  double const x = detrendStep(L, N);
  // Reversing the direction negates only the sine, since cosine is even.
  double const c = std::cos(x), s = direction >= 0 ? std::sin(x) : std::sin(-x);
  // e^(ikx) by the two-term recurrence: one sine and cosine per call, not per bin.
  double ck = c, sk = s, cPrev = 1, sPrev = 0;
  for (std::ptrdiff_t k = 1; 2 * k + 1 < n; ++k) {
    double const re = begin[2 * k], im = begin[2 * k + 1];
    out[2 * k] = static_cast<T>(ck * re - sk * im);
    out[2 * k + 1] = static_cast<T>(sk * re + ck * im);
    // Uses cos((k+1)x) = 2 cos(x) cos(kx) - cos((k-1)x), and likewise for sine. With x = pi/2 and
    // k = 1, cNext = 2*0*0 - 1 = -1, the cosine of pi.
    double const cNext = 2 * c * ck - cPrev, sNext = 2 * c * sk - sPrev;
    cPrev = ck;
    sPrev = sk;
    ck = cNext;
    sk = sNext;
  }
}

// The template body is visible only here, so callers elsewhere link against these two
// instantiations.
template void phdetrendc<float>(float const*, float const*, float*, int, int, int);
template void phdetrendc<double>(double const*, double const*, double*, int, int, int);

}  // namespace libfft
QLN_END_NAMESPACE
