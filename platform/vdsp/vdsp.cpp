// The vDSP stand-in's FFT: an iterative radix-2 transform on split data with twiddles computed
// in double, the real transform through a half-size complex one, and the platform's scaling.

#include <cmath>
#include <complex>
#include <new>
#include <utility>
#include <vector>

#include "vdsp_fft.h"

namespace {

// Computes power-of-two FFTs over separate real and imaginary arrays, in float or double through
// the same templates. A set-up is created first and holds one table of cosines and sines; each
// transform reads it without changing it, and a smaller size steps through it in larger strides.
// The C entry points check set-up and size, then hand the caller's arrays to the transform, which
// works in place. The real transform treats neighbouring values as complex pairs, runs the complex
// transform at half size and separates or merges the spectra around it. The caller ends the
// set-up's life with the matching destroy call.
constexpr vDSP_Length kMaxLog2 = 30;

template <class T>
struct Setup {
  vDSP_Length log2max;
  // The sines are stored with positive sign; root() applies the sign of the direction.
  std::vector<T> cosines, sines;  // e^(-2 pi i t / 2^log2max) for t < 2^log2max / 2
};

template <class T>
Setup<T>* createSetup(vDSP_Length log2n, FFTRadix radix) {
  // Tested before any shift, so that size_t(1) << log2n stays within the type's width.
  if (radix != kFFTRadix2 || log2n > kMaxLog2) return nullptr;
  Setup<T>* s = new (std::nothrow) Setup<T>;
  if (!s) return nullptr;
  try {
    s->log2max = log2n;
    // For log2n = 0 this is 0 and the tables stay empty; a one-point transform never reads them.
    size_t const half = (size_t(1) << log2n) / 2;
    s->cosines.resize(half);
    s->sines.resize(half);
    // For log2n = 3 the step is pi/4 and the four entries stand at 0, 45, 90 and 135 degrees.
    double const step = 2 * 3.14159265358979323846 / static_cast<double>(size_t(1) << log2n);
    for (size_t t = 0; t < half; ++t) {
      // Each angle comes straight from t rather than from the previous entry, so rounding errors
      // do not build up along the table.
      s->cosines[t] = static_cast<T>(std::cos(step * static_cast<double>(t)));
      s->sines[t] = static_cast<T>(std::sin(step * static_cast<double>(t)));
    }
  } catch (std::bad_alloc const&) {
    // Caught here so that callers of the C interface get null instead of an exception.
    delete s;
    return nullptr;
  }
  return s;
}

// W_N^t for N = 2^log2n <= the set-up's size: e^(dir * -2 pi i t/N).
template <class T>
std::complex<T> root(Setup<T> const& s, vDSP_Length log2n, size_t t, int dir) {
  // Needs t < N/2 to stay inside the table. With a set-up for 8 and N = 4, t = 1 reads entry 2,
  // which is 90 degrees, a quarter turn.
  size_t const at = t << (s.log2max - log2n);
  return {s.cosines[at], dir > 0 ? -s.sines[at] : s.sines[at]};
}

template <class T>
void complexFft(Setup<T> const& s, T* re, T* im, vDSP_Stride stride, vDSP_Length log2n, int dir) {
  size_t const n = size_t(1) << log2n;
  // The product is signed, so a negative stride walks backwards from the given pointer.
  auto at = [stride](size_t i) { return static_cast<std::ptrdiff_t>(i) * stride; };
  for (size_t i = 1, j = 0; i < n; ++i) {  // bit reversal
    size_t bit = n >> 1;
    // Adds one to j from its top bit, the carry running downwards: for n = 8, j goes 4, 2, 6, 1,
    // 5, 3, 7 as i goes 1 to 7.
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    // Each pair is met twice, and swapping on both visits would undo it.
    if (i < j) {
      std::swap(re[at(i)], re[at(j)]);
      std::swap(im[at(i)], im[at(j)]);
    }
  }
  // Joins neighbouring transforms of half length into one of length len; this relies on the
  // bit-reversed order made above.
  for (vDSP_Length level = 1; level <= log2n; ++level) {
    size_t const len = size_t(1) << level, half = len / 2;
    for (size_t start = 0; start < n; start += len)
      for (size_t k = 0; k < half; ++k) {
        std::complex<T> const w = root(s, level, k, dir);
        size_t const a = start + k, b = a + half;
        // Both inputs are copied first because the results overwrite the same two places.
        std::complex<T> const u(re[at(a)], im[at(a)]), v = w * std::complex<T>(re[at(b)], im[at(b)]);
        re[at(a)] = (u + v).real();
        im[at(a)] = (u + v).imag();
        re[at(b)] = (u - v).real();
        im[at(b)] = (u - v).imag();
      }
  }
}

template <class T>
void realFft(Setup<T> const& s, T* re, T* im, vDSP_Stride stride, vDSP_Length log2n, int dir) {
  // A single value forms no pair, and log2n - 1 below would wrap round.
  if (log2n == 0) return;
  size_t const m = (size_t(1) << log2n) / 2;  // complex values
  auto at = [stride](size_t i) { return static_cast<std::ptrdiff_t>(i) * stride; };
  using C = std::complex<T>;
  if (dir > 0) {
    complexFft(s, re, im, stride, log2n - 1, 1);
    C const z0(re[0], im[0]);
    // z0 holds the sum of the even samples and the sum of the odd ones. For 1, 2, 3, 4 these are 4
    // and 6, giving 20 = 2 X[0] and -4 = 2 X[2].
    re[0] = 2 * (z0.real() + z0.imag());
    im[0] = 2 * (z0.real() - z0.imag());
    // Each bin needs its mirror's old value, so both are read before either is written. At k = m/2
    // they coincide and the second write repeats the first.
    for (size_t k = 1; k <= m / 2; ++k) {  // bins k and m - k together
      size_t const l = m - k;
      C const zk(re[at(k)], im[at(k)]), zl(re[at(l)], im[at(l)]);
      C const wk = root(s, log2n, k, 1), wl = root(s, log2n, l, 1);
      // The sum is twice the even samples' spectrum and the difference 2i times the odd samples';
      // the factor -i wk turns the latter into its share of 2 X[k].
      C const xk = (zk + std::conj(zl)) - C(0, 1) * wk * (zk - std::conj(zl));
      C const xl = (zl + std::conj(zk)) - C(0, 1) * wl * (zl - std::conj(zk));
      re[at(k)] = xk.real();
      im[at(k)] = xk.imag();
      re[at(l)] = xl.real();
      im[at(l)] = xl.imag();
    }
  } else {
    C const x0(re[0], 0), xm(im[0], 0);
    // No halving here: forward then inverse gives 2N times the input, so 1, 2, 3, 4 comes back as
    // 8, 16, 24, 32.
    re[0] = (x0 + xm).real();
    im[0] = (x0 - xm).real();
    for (size_t k = 1; k <= m / 2; ++k) {
      size_t const l = m - k;
      C const xk(re[at(k)], im[at(k)]), xl(re[at(l)], im[at(l)]);
      C const wk = root(s, log2n, k, -1), wl = root(s, log2n, l, -1);
      C const zk = (xk + std::conj(xl)) + C(0, 1) * wk * (xk - std::conj(xl));
      C const zl = (xl + std::conj(xk)) + C(0, 1) * wl * (xl - std::conj(xk));
      re[at(k)] = zk.real();
      im[at(k)] = zk.imag();
      re[at(l)] = zl.real();
      im[at(l)] = zl.imag();
    }
    complexFft(s, re, im, stride, log2n - 1, -1);
  }
}

template <class T, class Complex, class Split>
void toSplit(Complex const* c, vDSP_Stride strideC, Split const* z, vDSP_Stride strideZ, vDSP_Length n) {
  // Relies on real and imag lying next to each other; strideC then counts single numbers, so 4
  // takes every second complex value.
  T const* src = reinterpret_cast<T const*>(c);
  for (vDSP_Length i = 0; i < n; ++i) {
    z->realp[static_cast<std::ptrdiff_t>(i) * strideZ] = src[static_cast<std::ptrdiff_t>(i) * strideC];
    z->imagp[static_cast<std::ptrdiff_t>(i) * strideZ] = src[static_cast<std::ptrdiff_t>(i) * strideC + 1];
  }
}

template <class T, class Complex, class Split>
void fromSplit(Split const* z, vDSP_Stride strideZ, Complex* c, vDSP_Stride strideC, vDSP_Length n) {
  T* dst = reinterpret_cast<T*>(c);
  for (vDSP_Length i = 0; i < n; ++i) {
    dst[static_cast<std::ptrdiff_t>(i) * strideC] = z->realp[static_cast<std::ptrdiff_t>(i) * strideZ];
    dst[static_cast<std::ptrdiff_t>(i) * strideC + 1] = z->imagp[static_cast<std::ptrdiff_t>(i) * strideZ];
  }
}

template <class T>
void scale(T const* source, vDSP_Stride strideS, T const* s, T* target, vDSP_Stride strideT, vDSP_Length n) {
  // Source and target may be the same array with the same stride, as each element is read before
  // it is written.
  for (vDSP_Length i = 0; i < n; ++i)
    target[static_cast<std::ptrdiff_t>(i) * strideT] = source[static_cast<std::ptrdiff_t>(i) * strideS] * *s;
}

// Sizes above the set-up's do nothing: the platform leaves them undefined.
template <class T>
bool serves(Setup<T> const* s, vDSP_Length log2n) {
  // A null set-up also fails, so the transforms then leave the data as it was.
  return s && log2n <= s->log2max;
}

}  // namespace

struct OpaqueFFTSetup : Setup<float> {};
struct OpaqueFFTSetupD : Setup<double> {};

extern "C" {

FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix) {
  return static_cast<FFTSetup>(static_cast<Setup<float>*>(createSetup<float>(log2n, radix)));
}
FFTSetupD vDSP_create_fftsetupD(vDSP_Length log2n, FFTRadix radix) {
  return static_cast<FFTSetupD>(static_cast<Setup<double>*>(createSetup<double>(log2n, radix)));
}
// Deleted as the type createSetup allocated; null is accepted.
void vDSP_destroy_fftsetup(FFTSetup setup) { delete static_cast<Setup<float>*>(setup); }
void vDSP_destroy_fftsetupD(FFTSetupD setup) { delete static_cast<Setup<double>*>(setup); }

void vDSP_ctoz(DSPComplex const* c, vDSP_Stride strideC, DSPSplitComplex const* z, vDSP_Stride strideZ, vDSP_Length n) {
  toSplit<float>(c, strideC, z, strideZ, n);
}
void vDSP_ctozD(DSPDoubleComplex const* c, vDSP_Stride strideC, DSPDoubleSplitComplex const* z, vDSP_Stride strideZ,
                vDSP_Length n) {
  toSplit<double>(c, strideC, z, strideZ, n);
}
void vDSP_ztoc(DSPSplitComplex const* z, vDSP_Stride strideZ, DSPComplex* c, vDSP_Stride strideC, vDSP_Length n) {
  fromSplit<float>(z, strideZ, c, strideC, n);
}
void vDSP_ztocD(DSPDoubleSplitComplex const* z, vDSP_Stride strideZ, DSPDoubleComplex* c, vDSP_Stride strideC,
                vDSP_Length n) {
  fromSplit<double>(z, strideZ, c, strideC, n);
}

void vDSP_fft_zip(FFTSetup setup, DSPSplitComplex const* z, vDSP_Stride stride, vDSP_Length log2n, FFTDirection dir) {
  if (serves<float>(setup, log2n)) complexFft<float>(*setup, z->realp, z->imagp, stride, log2n, dir);
}
void vDSP_fft_zipD(FFTSetupD setup, DSPDoubleSplitComplex const* z, vDSP_Stride stride, vDSP_Length log2n,
                   FFTDirection dir) {
  if (serves<double>(setup, log2n)) complexFft<double>(*setup, z->realp, z->imagp, stride, log2n, dir);
}
void vDSP_fft_zrip(FFTSetup setup, DSPSplitComplex const* z, vDSP_Stride stride, vDSP_Length log2n, FFTDirection dir) {
  // log2n counts real values. The complex part is half that size, but the merging step needs roots
  // of the full size, so the full size is checked.
  if (serves<float>(setup, log2n)) realFft<float>(*setup, z->realp, z->imagp, stride, log2n, dir);
}
void vDSP_fft_zripD(FFTSetupD setup, DSPDoubleSplitComplex const* z, vDSP_Stride stride, vDSP_Length log2n,
                    FFTDirection dir) {
  if (serves<double>(setup, log2n)) realFft<double>(*setup, z->realp, z->imagp, stride, log2n, dir);
}

void vDSP_vsmul(float const* source, vDSP_Stride strideS, float const* s, float* target, vDSP_Stride strideT,
                vDSP_Length n) {
  scale(source, strideS, s, target, strideT, n);
}
void vDSP_vsmulD(double const* source, vDSP_Stride strideS, double const* s, double* target, vDSP_Stride strideT,
                 vDSP_Length n) {
  scale(source, strideS, s, target, strideT, n);
}

}  // extern "C"
