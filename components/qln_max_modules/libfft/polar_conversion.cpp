// Packed/polar conversion and phase detrending of real-signal spectra: no state, no
// allocation, safe in place where the header says so.

#include "libfft/polar_conversion.h"

#include <cmath>
#include <cstddef>

QLN_BEGIN_NAMESPACE
namespace libfft {

namespace {

float const kPiF = 3.1415927f;
double const kPi = 3.14159265358979323846;

// Phase step per bin of a delay of (L-1)/2 samples in a transform of size N.
double detrendStep(int L, int N) { return (L - 1) * (2 * kPi) / (2.0 * N); }

}  // namespace

void carpactopol(float const* begin, float const* end, float* out) {
  std::ptrdiff_t const n = end - begin;
  if (n < 2) return;
  // DC and Nyquist are read first so that out may be the input buffer.
  float const dc = begin[0], nyquist = begin[1];
  for (std::ptrdiff_t k = 1; 2 * k + 1 < n; ++k) {
    float const re = begin[2 * k], im = begin[2 * k + 1];
    float const amp = std::sqrt(re * re + im * im);
    out[2 * k] = amp;
    out[2 * k + 1] = amp == 0.f ? 0.f : std::atan2(im, re);
  }
  out[0] = std::fabs(dc);
  out[1] = dc < 0.f ? kPiF : 0.f;
  out[n] = std::fabs(nyquist);
  out[n + 1] = nyquist < 0.f ? kPiF : 0.f;
}

void poltocarpac(float const* begin, float const* end, float* out) {
  std::ptrdiff_t const n = (end - begin) - 2;
  if (n < 2) return;
  float const dc = begin[0] * std::cos(begin[1]);
  float const nyquist = end[-2] * std::cos(end[-1]);
  for (std::ptrdiff_t k = 1; 2 * k + 1 < n; ++k) {
    float const amp = begin[2 * k], ph = begin[2 * k + 1];
    out[2 * k] = amp * std::cos(ph);
    out[2 * k + 1] = amp * std::sin(ph);
  }
  out[0] = dc;
  out[1] = nyquist;
}

template <class T>
void phdetrendc(T const* begin, T const* end, T* out, int L, int N, int direction) {
  std::ptrdiff_t const n = end - begin;
  if (n >= 1) out[0] = begin[0];
  if (n >= 2) out[1] = begin[1];
  double const x = detrendStep(L, N);
  double const c = std::cos(x), s = direction >= 0 ? std::sin(x) : std::sin(-x);
  // e^(ikx) by the two-term recurrence: one sine and cosine per call, not per bin.
  double ck = c, sk = s, cPrev = 1, sPrev = 0;
  for (std::ptrdiff_t k = 1; 2 * k + 1 < n; ++k) {
    double const re = begin[2 * k], im = begin[2 * k + 1];
    out[2 * k] = static_cast<T>(ck * re - sk * im);
    out[2 * k + 1] = static_cast<T>(sk * re + ck * im);
    double const cNext = 2 * c * ck - cPrev, sNext = 2 * c * sk - sPrev;
    cPrev = ck;
    sPrev = sk;
    ck = cNext;
    sk = sNext;
  }
}

void phdetrendph(float const* begin, float const* end, int inStride, float* out, int outStride, int L, int N,
                 int direction) {
  std::ptrdiff_t const n = end - begin;
  if (n < 1) return;
  out[0] = begin[0];
  double const x = direction >= 0 ? detrendStep(L, N) : -detrendStep(L, N);
  double const twoPi = 2 * kPi, invTwoPi = 1 / (2 * kPi);
  for (std::ptrdiff_t k = 1; k * inStride < n; ++k) {
    double const p = begin[k * inStride] + static_cast<double>(k) * x;
    out[k * outStride] = static_cast<float>(p - twoPi * std::floor(p * invTwoPi + 0.5));
  }
}

template void phdetrendc<float>(float const*, float const*, float*, int, int, int);
template void phdetrendc<double>(double const*, double const*, double*, int, int, int);

}  // namespace libfft
QLN_END_NAMESPACE
