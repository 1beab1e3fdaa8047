// The split-radix DCT: the n values are folded into n/2 complex values, rotated as a real
// sequence, transformed by an n/2-point complex FFT and rotated by the cosine table.

#include "libfft/split_radix_dct.h"

#include <cmath>

#include "libfft/split_radix_fft.h"

namespace libfft_implementation {

namespace {

// a_j and a_(n-j) turned by the cosine table: (wr a_j + wi a_k, wi a_j - wr a_k).
template <class T>
void dctsub(int n, T* a, int nc, T const* c) {
  int const m = n >> 1, ks = nc / n;
  for (int j = 1, kk = ks; j < m; ++j, kk += ks) {
    int const k = n - j;
    T const wkr = c[kk] - c[nc - kk], wki = c[kk] + c[nc - kk];
    T const xr = wki * a[j] - wkr * a[k];
    a[j] = wkr * a[j] + wki * a[k];
    a[k] = xr;
  }
  a[m] *= c[0];
}

// The split between the half-size complex spectrum and the real sequence's spectrum.
template <class T, bool Forward>
void rftsub(int n, T* a, int nc, T const* c) {
  int const m = n >> 1, ks = 2 * nc / m;
  for (int j = 2, kk = ks; j < m; j += 2, kk += ks) {
    int const k = n - j;
    T const wkr = T(0.5) - c[nc - kk], wki = c[kk];
    T const xr = a[j] - a[k], xi = a[j + 1] + a[k + 1];
    T const yr = Forward ? wkr * xr - wki * xi : wkr * xr + wki * xi;
    T const yi = Forward ? wkr * xi + wki * xr : wkr * xi - wki * xr;
    a[j] -= yr;
    a[j + 1] -= yi;
    a[k] += yr;
    a[k + 1] -= yi;
  }
}

}  // namespace

template <class T>
void makect(int nc, int* ip, T* c) {
  ip[1] = nc;
  if (nc < 2) return;
  int const h = nc >> 1;
  T const delta = static_cast<T>(0.78539816339744830962 / h);
  c[0] = std::cos(delta * static_cast<T>(h));
  c[h] = T(0.5) * c[0];
  for (int j = 1; j < h; ++j) {
    c[j] = T(0.5) * std::cos(delta * static_cast<T>(j));
    c[nc - j] = T(0.5) * std::sin(delta * static_cast<T>(j));
  }
}

template <class T>
void ddct(int n, int isgn, T* a, int const* ip, T const* w) {
  int const nw = ip[0], nc = ip[1];
  T const* c = w + nw;
  if (isgn >= 0) {
    T const xr = a[n - 1];
    for (int j = n - 2; j >= 2; j -= 2) {
      a[j + 1] = a[j] - a[j - 1];
      a[j] += a[j - 1];
    }
    a[1] = a[0] - xr;
    a[0] += xr;
    if (n > 4) {
      rftsub<T, false>(n, a, nc, c);
      cftbsub(n, a, ip, nw, w);
    } else if (n == 4) {
      cftbsub(n, a, ip, nw, w);
    }
    dctsub(n, a, nc, c);
  } else {
    dctsub(n, a, nc, c);
    if (n > 4) {
      cftfsub(n, a, ip, nw, w);
      rftsub<T, true>(n, a, nc, c);
    } else if (n == 4) {
      cftfsub(n, a, ip, nw, w);
    }
    T const xr = a[0] - a[1];
    a[0] += a[1];
    for (int j = 2; j < n; j += 2) {
      a[j - 1] = a[j] - a[j + 1];
      a[j] += a[j + 1];
    }
    a[n - 1] = xr;
  }
}

template void makect<float>(int, int*, float*);
template void makect<double>(int, int*, double*);
template void ddct<float>(int, int, float*, int const*, float const*);
template void ddct<double>(int, int, double*, int const*, double const*);

}  // namespace libfft_implementation
