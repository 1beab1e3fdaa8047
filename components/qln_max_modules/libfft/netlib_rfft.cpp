// Mixed-radix real FFT: tables, the forward and backward drivers, and their passes. Radices 2
// to 5 have their butterflies; any other odd radix has one pass that evaluates each output bin
// of a group directly from the twiddled sub-spectra, with the radix's roots made in a wider type
// and rounded once, so that long prime passes keep the accuracy of the others.

#include <cmath>
#include <cstring>

#include "libfft/netlib_factors.h"
#include "libfft/netlib_fft.h"

namespace libfft_implementation {
namespace netlib {

namespace {

int const kRealStart[4] = {4, 2, 3, 5};

template <class T>
struct Wider;
template <>
struct Wider<float> {
  using type = double;
};
template <>
struct Wider<double> {
  using type = long double;
};

// A complex value in T, for the passes' arithmetic.
template <class T>
struct Cx {
  T re, im;
  Cx operator+(Cx o) const { return {re + o.re, im + o.im}; }
  Cx operator*(Cx o) const { return {re * o.re - im * o.im, re * o.im + im * o.re}; }
  Cx conj() const { return {re, -im}; }
  template <class U>
  Cx<U> as() const {
    return {static_cast<U>(re), static_cast<U>(im)};
  }
};

// The powers of a pass's roots, W_ip^m = e^(-2 pi i m/ip) and e^(-pi i m/ip) for m < ip: made
// once per pass by a recurrence in the wider type and rounded to T, so the passes' inner loops
// only look them up. Radices up to kTabled sit on the stack; larger primes take each power
// from the cosine and sine in the wider type.
template <class T>
class PassRoots {
 public:
  static constexpr int kTabled = 64;
  explicit PassRoots(int ip) : mIp(ip) {
    if (ip > kTabled) return;
    Cx<W> const root = rootOf(2, 1), halfRoot = rootOf(1, 1);
    Cx<W> r{W(1), W(0)}, h{W(1), W(0)};
    for (int m = 0; m < ip; ++m) {
      mPow[m] = r.template as<T>();
      mHalf[m] = h.template as<T>();
      r = r * root;
      h = h * halfRoot;
    }
  }
  int radix() const { return mIp; }
  Cx<T> pow(int m) const { return mIp <= kTabled ? mPow[m] : rootOf(2, m).template as<T>(); }
  Cx<T> half(int m) const { return mIp <= kTabled ? mHalf[m] : rootOf(1, m).template as<T>(); }

 private:
  using W = typename Wider<T>::type;
  // e^(-i pi turns m/ip)
  Cx<W> rootOf(int turns, int m) const {
    W const pi = 3.141592653589793238462643383279502884L;
    W const a = turns * pi * m / mIp;
    return {std::cos(a), -std::sin(a)};
  }
  int const mIp;
  Cx<T> mPow[kTabled], mHalf[kTabled];
};

// The half-complex sequence of h (length m): value f for 0 <= f <= m/2.
template <class T>
Cx<T> halfComplexAt(T const* h, int m, int f) {
  if (f == 0) return {h[0], T(0)};
  if (2 * f == m) return {h[m - 1], T(0)};
  return {h[2 * f - 1], h[2 * f]};
}

template <class T>
void storeHalfComplex(T* h, int m, int f, Cx<T> v) {
  if (f == 0) {
    h[0] = v.re;
  } else if (2 * f == m) {
    h[m - 1] = v.re;
  } else {
    h[2 * f - 1] = v.re;
    h[2 * f] = v.im;
  }
}

// Twiddle e^(-2 pi i jf/L) of sub-sequence j at frequency f <= ido/2 of a pass with ido values.
template <class T>
Cx<T> twiddle(T const* wa, int ido, int j, int f, Cx<T> halfRootPowJ) {
  if (j == 0 || f == 0) return {T(1), T(0)};
  if (2 * f == ido) return halfRootPowJ;
  T const* w = wa + (j - 1) * ido + 2 * f - 2;
  return {w[0], -w[1]};
}

// One forward pass of radix ip over l1 groups: in as (ido, l1, ip), out as (ido, ip, l1).
// Group k's ip sub-spectra X_j (half-complex, ido values) become the half-complex spectrum of
// length L = ip ido: Y[q ido + f] = sum_j W_ip^(jq) W_L^(jf) X_j[f], X_j[f] = conj X_j[ido - f].
// The twiddled terms of one frequency g serve every bin q ido + g and, mirrored, q ido + ido - g.
template <class T>
void forwardPass(int ido, int ip, int l1, T const* in, T* out, T const* wa) {
  PassRoots<T> const roots(ip);
  int const len = ip * ido;
  Cx<T> local[PassRoots<T>::kTabled];
  for (int k = 0; k < l1; ++k) {
    T* y = out + static_cast<long>(len) * k;
    for (int g = 0; 2 * g <= ido; ++g) {
      auto term = [&](int j) {
        return twiddle(wa, ido, j, g, roots.half(j)) * halfComplexAt(in + static_cast<long>(ido) * (k + l1 * j), ido, g);
      };
      bool const tabled = ip <= PassRoots<T>::kTabled;
      if (tabled)
        for (int j = 0; j < ip; ++j) local[j] = term(j);
      // Term j turns by W_ip^(j step): step q for bin q ido + g; for the mirrored bin
      // q ido + ido - g the sum is conj(sum_j W_ip^(-j(q+1)) T_j[g]).
      auto sum = [&](int step) {
        Cx<T> acc{T(0), T(0)};
        for (int j = 0, e = 0; j < ip; ++j) {
          acc = acc + roots.pow(e) * (tabled ? local[j] : term(j));
          e += step;
          if (e >= ip) e -= ip;
        }
        return acc;
      };
      bool const mirrorToo = g >= 1 && 2 * g < ido;
      for (int q = 0; q < ip; ++q) {
        int const bin = q * ido + g;
        if (2 * bin <= len) storeHalfComplex(y, len, bin, sum(q));
        int const mirror = q * ido + ido - g;
        if (mirrorToo && 2 * mirror <= len) storeHalfComplex(y, len, mirror, sum((ip - (q + 1) % ip) % ip).conj());
      }
    }
  }
}

// The inverse of forwardPass without its 1/ip: X'_j[f] = W_L^(-jf) sum_q W_ip^(-jq) Y[q ido + f],
// with Y[F] = conj Y[L - F] above L/2. in as (ido, ip, l1), out as (ido, l1, ip). The values
// Y[q ido + f] of one frequency serve every j.
template <class T>
void backwardPass(int ido, int ip, int l1, T const* in, T* out, T const* wa) {
  PassRoots<T> const roots(ip);
  int const len = ip * ido;
  Cx<T> local[PassRoots<T>::kTabled];
  bool const tabled = ip <= PassRoots<T>::kTabled;
  for (int k = 0; k < l1; ++k) {
    T const* y = in + static_cast<long>(len) * k;
    for (int f = 0; 2 * f <= ido; ++f) {
      auto value = [&](int q) {
        int const bin = q * ido + f;
        return 2 * bin <= len ? halfComplexAt(y, len, bin) : halfComplexAt(y, len, len - bin).conj();
      };
      if (tabled)
        for (int q = 0; q < ip; ++q) local[q] = value(q);
      for (int j = 0; j < ip; ++j) {
        int const step = (ip - j) % ip;
        Cx<T> sum{T(0), T(0)};
        for (int q = 0, e = 0; q < ip; ++q) {
          sum = sum + roots.pow(e) * (tabled ? local[q] : value(q));
          e += step;
          if (e >= ip) e -= ip;
        }
        T* x = out + static_cast<long>(ido) * (k + l1 * j);
        storeHalfComplex(x, ido, f, twiddle(wa, ido, j, f, roots.half(j)).conj() * sum);
      }
    }
  }
}

#define CC(a, b, c) cc[(a) + ido * ((b) + L1 * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + 2 * (c))]
template <class T>
int radf2_(int* idoP, int* l1P, T* cc, T* ch, T* wa1) {
  int const ido = *idoP, L1 = *l1P;
  for (int k = 0; k < L1; ++k) {
    CH(0, 0, k) = CC(0, k, 0) + CC(0, k, 1);
    CH(ido - 1, 1, k) = CC(0, k, 0) - CC(0, k, 1);
  }
  if (ido % 2 == 0)
    for (int k = 0; k < L1; ++k) {
      CH(0, 1, k) = -CC(ido - 1, k, 1);
      CH(ido - 1, 0, k) = CC(ido - 1, k, 0);
    }
  if (ido <= 2) return 0;
  for (int k = 0; k < L1; ++k)
    for (int i = 2; i < ido; i += 2) {
      int const ic = ido - i;
      T const tr2 = wa1[i - 2] * CC(i - 1, k, 1) + wa1[i - 1] * CC(i, k, 1);
      T const ti2 = wa1[i - 2] * CC(i, k, 1) - wa1[i - 1] * CC(i - 1, k, 1);
      CH(i - 1, 0, k) = CC(i - 1, k, 0) + tr2;
      CH(ic - 1, 1, k) = CC(i - 1, k, 0) - tr2;
      CH(i, 0, k) = ti2 + CC(i, k, 0);
      CH(ic, 1, k) = ti2 - CC(i, k, 0);
    }
  return 0;
}
#undef CC
#undef CH

#define CC(a, b, c) cc[(a) + ido * ((b) + 2 * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + L1 * (c))]
template <class T>
int radb2_(int* idoP, int* l1P, T* cc, T* ch, T* wa1) {
  int const ido = *idoP, L1 = *l1P;
  for (int k = 0; k < L1; ++k) {
    CH(0, k, 0) = CC(0, 0, k) + CC(ido - 1, 1, k);
    CH(0, k, 1) = CC(0, 0, k) - CC(ido - 1, 1, k);
  }
  if (ido % 2 == 0)
    for (int k = 0; k < L1; ++k) {
      CH(ido - 1, k, 0) = T(2) * CC(ido - 1, 0, k);
      CH(ido - 1, k, 1) = T(-2) * CC(0, 1, k);
    }
  if (ido <= 2) return 0;
  for (int k = 0; k < L1; ++k)
    for (int i = 2; i < ido; i += 2) {
      int const ic = ido - i;
      CH(i - 1, k, 0) = CC(i - 1, 0, k) + CC(ic - 1, 1, k);
      T const tr2 = CC(i - 1, 0, k) - CC(ic - 1, 1, k);
      CH(i, k, 0) = CC(i, 0, k) - CC(ic, 1, k);
      T const ti2 = CC(i, 0, k) + CC(ic, 1, k);
      CH(i - 1, k, 1) = wa1[i - 2] * tr2 - wa1[i - 1] * ti2;
      CH(i, k, 1) = wa1[i - 2] * ti2 + wa1[i - 1] * tr2;
    }
  return 0;
}
#undef CC
#undef CH

// Radix 3, 4 and 5 butterflies. Bins 0 of a group first, then the pairs (i - 1, i) of bin i/2
// with their mirror ic = ido - i; radix 4 adds the last element of a group for an even ido.
template <class T>
struct PassConstants {
  static constexpr T taur = T(-0.5);
  static constexpr T taui = T(0.8660254037844386);
  static constexpr T hsqt2 = T(0.7071067811865476);
  static constexpr T sqrt2 = T(1.4142135623730951);
  static constexpr T tr11 = T(0.30901699437494745);
  static constexpr T ti11 = T(0.9510565162951535);
  static constexpr T tr12 = T(-0.8090169943749475);
  static constexpr T ti12 = T(0.5877852522924731);
};

#define CC(a, b, c) cc[(a) + ido * ((b) + L1 * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + IP * (c))]
template <class T>
int radf3_(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2) {
  int const ido = *idoP, L1 = *l1P, IP = 3;
  T const taur = PassConstants<T>::taur, taui = PassConstants<T>::taui;
  for (int k = 0; k < L1; ++k) {
    T const cr2 = CC(0, k, 1) + CC(0, k, 2);
    CH(0, 0, k) = CC(0, k, 0) + cr2;
    CH(0, 2, k) = taui * (CC(0, k, 2) - CC(0, k, 1));
    CH(ido - 1, 1, k) = CC(0, k, 0) + taur * cr2;
  }
  if (ido == 1) return 0;
  for (int k = 0; k < L1; ++k)
    for (int i = 2; i < ido; i += 2) {
      int const ic = ido - i;
      T const dr2 = wa1[i - 2] * CC(i - 1, k, 1) + wa1[i - 1] * CC(i, k, 1);
      T const di2 = wa1[i - 2] * CC(i, k, 1) - wa1[i - 1] * CC(i - 1, k, 1);
      T const dr3 = wa2[i - 2] * CC(i - 1, k, 2) + wa2[i - 1] * CC(i, k, 2);
      T const di3 = wa2[i - 2] * CC(i, k, 2) - wa2[i - 1] * CC(i - 1, k, 2);
      T const cr2 = dr2 + dr3, ci2 = di2 + di3;
      CH(i - 1, 0, k) = CC(i - 1, k, 0) + cr2;
      CH(i, 0, k) = CC(i, k, 0) + ci2;
      T const tr2 = CC(i - 1, k, 0) + taur * cr2, ti2 = CC(i, k, 0) + taur * ci2;
      T const tr3 = taui * (di2 - di3), ti3 = taui * (dr3 - dr2);
      CH(i - 1, 2, k) = tr2 + tr3;
      CH(ic - 1, 1, k) = tr2 - tr3;
      CH(i, 2, k) = ti2 + ti3;
      CH(ic, 1, k) = ti3 - ti2;
    }
  return 0;
}

template <class T>
int radf4_(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2, T* wa3) {
  int const ido = *idoP, L1 = *l1P, IP = 4;
  T const hsqt2 = PassConstants<T>::hsqt2;
  for (int k = 0; k < L1; ++k) {
    T const tr1 = CC(0, k, 1) + CC(0, k, 3), tr2 = CC(0, k, 0) + CC(0, k, 2);
    CH(0, 0, k) = tr1 + tr2;
    CH(ido - 1, 3, k) = tr2 - tr1;
    CH(ido - 1, 1, k) = CC(0, k, 0) - CC(0, k, 2);
    CH(0, 2, k) = CC(0, k, 3) - CC(0, k, 1);
  }
  if (ido < 2) return 0;
  if (ido > 2) {
    for (int k = 0; k < L1; ++k)
      for (int i = 2; i < ido; i += 2) {
        int const ic = ido - i;
        T const cr2 = wa1[i - 2] * CC(i - 1, k, 1) + wa1[i - 1] * CC(i, k, 1);
        T const ci2 = wa1[i - 2] * CC(i, k, 1) - wa1[i - 1] * CC(i - 1, k, 1);
        T const cr3 = wa2[i - 2] * CC(i - 1, k, 2) + wa2[i - 1] * CC(i, k, 2);
        T const ci3 = wa2[i - 2] * CC(i, k, 2) - wa2[i - 1] * CC(i - 1, k, 2);
        T const cr4 = wa3[i - 2] * CC(i - 1, k, 3) + wa3[i - 1] * CC(i, k, 3);
        T const ci4 = wa3[i - 2] * CC(i, k, 3) - wa3[i - 1] * CC(i - 1, k, 3);
        T const tr1 = cr2 + cr4, tr4 = cr4 - cr2, ti1 = ci2 + ci4, ti4 = ci2 - ci4;
        T const ti2 = CC(i, k, 0) + ci3, ti3 = CC(i, k, 0) - ci3;
        T const tr2 = CC(i - 1, k, 0) + cr3, tr3 = CC(i - 1, k, 0) - cr3;
        CH(i - 1, 0, k) = tr1 + tr2;
        CH(ic - 1, 3, k) = tr2 - tr1;
        CH(i, 0, k) = ti1 + ti2;
        CH(ic, 3, k) = ti1 - ti2;
        CH(i - 1, 2, k) = ti4 + tr3;
        CH(ic - 1, 1, k) = tr3 - ti4;
        CH(i, 2, k) = tr4 + ti3;
        CH(ic, 1, k) = tr4 - ti3;
      }
    if (ido % 2 == 1) return 0;
  }
  for (int k = 0; k < L1; ++k) {
    T const ti1 = -hsqt2 * (CC(ido - 1, k, 1) + CC(ido - 1, k, 3));
    T const tr1 = hsqt2 * (CC(ido - 1, k, 1) - CC(ido - 1, k, 3));
    CH(ido - 1, 0, k) = tr1 + CC(ido - 1, k, 0);
    CH(ido - 1, 2, k) = CC(ido - 1, k, 0) - tr1;
    CH(0, 1, k) = ti1 - CC(ido - 1, k, 2);
    CH(0, 3, k) = ti1 + CC(ido - 1, k, 2);
  }
  return 0;
}

template <class T>
int radf5_(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2, T* wa3, T* wa4) {
  int const ido = *idoP, L1 = *l1P, IP = 5;
  T const tr11 = PassConstants<T>::tr11, ti11 = PassConstants<T>::ti11;
  T const tr12 = PassConstants<T>::tr12, ti12 = PassConstants<T>::ti12;
  for (int k = 0; k < L1; ++k) {
    T const cr2 = CC(0, k, 4) + CC(0, k, 1), ci5 = CC(0, k, 4) - CC(0, k, 1);
    T const cr3 = CC(0, k, 3) + CC(0, k, 2), ci4 = CC(0, k, 3) - CC(0, k, 2);
    CH(0, 0, k) = CC(0, k, 0) + cr2 + cr3;
    CH(ido - 1, 1, k) = CC(0, k, 0) + tr11 * cr2 + tr12 * cr3;
    CH(0, 2, k) = ti11 * ci5 + ti12 * ci4;
    CH(ido - 1, 3, k) = CC(0, k, 0) + tr12 * cr2 + tr11 * cr3;
    CH(0, 4, k) = ti12 * ci5 - ti11 * ci4;
  }
  if (ido == 1) return 0;
  for (int k = 0; k < L1; ++k)
    for (int i = 2; i < ido; i += 2) {
      int const ic = ido - i;
      T const dr2 = wa1[i - 2] * CC(i - 1, k, 1) + wa1[i - 1] * CC(i, k, 1);
      T const di2 = wa1[i - 2] * CC(i, k, 1) - wa1[i - 1] * CC(i - 1, k, 1);
      T const dr3 = wa2[i - 2] * CC(i - 1, k, 2) + wa2[i - 1] * CC(i, k, 2);
      T const di3 = wa2[i - 2] * CC(i, k, 2) - wa2[i - 1] * CC(i - 1, k, 2);
      T const dr4 = wa3[i - 2] * CC(i - 1, k, 3) + wa3[i - 1] * CC(i, k, 3);
      T const di4 = wa3[i - 2] * CC(i, k, 3) - wa3[i - 1] * CC(i - 1, k, 3);
      T const dr5 = wa4[i - 2] * CC(i - 1, k, 4) + wa4[i - 1] * CC(i, k, 4);
      T const di5 = wa4[i - 2] * CC(i, k, 4) - wa4[i - 1] * CC(i - 1, k, 4);
      T const cr2 = dr2 + dr5, ci5 = dr5 - dr2, cr5 = di2 - di5, ci2 = di2 + di5;
      T const cr3 = dr3 + dr4, ci4 = dr4 - dr3, cr4 = di3 - di4, ci3 = di3 + di4;
      CH(i - 1, 0, k) = CC(i - 1, k, 0) + cr2 + cr3;
      CH(i, 0, k) = CC(i, k, 0) + ci2 + ci3;
      T const tr2 = CC(i - 1, k, 0) + tr11 * cr2 + tr12 * cr3;
      T const ti2 = CC(i, k, 0) + tr11 * ci2 + tr12 * ci3;
      T const tr3 = CC(i - 1, k, 0) + tr12 * cr2 + tr11 * cr3;
      T const ti3 = CC(i, k, 0) + tr12 * ci2 + tr11 * ci3;
      T const tr5 = ti11 * cr5 + ti12 * cr4, ti5 = ti11 * ci5 + ti12 * ci4;
      T const tr4 = ti12 * cr5 - ti11 * cr4, ti4 = ti12 * ci5 - ti11 * ci4;
      CH(i - 1, 2, k) = tr2 + tr5;
      CH(ic - 1, 1, k) = tr2 - tr5;
      CH(i, 2, k) = ti2 + ti5;
      CH(ic, 1, k) = ti5 - ti2;
      CH(i - 1, 4, k) = tr3 + tr4;
      CH(ic - 1, 3, k) = tr3 - tr4;
      CH(i, 4, k) = ti3 + ti4;
      CH(ic, 3, k) = ti4 - ti3;
    }
  return 0;
}
#undef CC
#undef CH

#define CC(a, b, c) cc[(a) + ido * ((b) + IP * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + L1 * (c))]
template <class T>
int radb3_(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2) {
  int const ido = *idoP, L1 = *l1P, IP = 3;
  T const taur = PassConstants<T>::taur, taui = PassConstants<T>::taui;
  for (int k = 0; k < L1; ++k) {
    T const tr2 = CC(ido - 1, 1, k) + CC(ido - 1, 1, k);
    T const cr2 = CC(0, 0, k) + taur * tr2;
    CH(0, k, 0) = CC(0, 0, k) + tr2;
    T const ci3 = taui * (CC(0, 2, k) + CC(0, 2, k));
    CH(0, k, 1) = cr2 - ci3;
    CH(0, k, 2) = cr2 + ci3;
  }
  if (ido == 1) return 0;
  for (int k = 0; k < L1; ++k)
    for (int i = 2; i < ido; i += 2) {
      int const ic = ido - i;
      T const tr2 = CC(i - 1, 2, k) + CC(ic - 1, 1, k);
      T const cr2 = CC(i - 1, 0, k) + taur * tr2;
      CH(i - 1, k, 0) = CC(i - 1, 0, k) + tr2;
      T const ti2 = CC(i, 2, k) - CC(ic, 1, k);
      T const ci2 = CC(i, 0, k) + taur * ti2;
      CH(i, k, 0) = CC(i, 0, k) + ti2;
      T const cr3 = taui * (CC(i - 1, 2, k) - CC(ic - 1, 1, k));
      T const ci3 = taui * (CC(i, 2, k) + CC(ic, 1, k));
      T const dr2 = cr2 - ci3, dr3 = cr2 + ci3, di2 = ci2 + cr3, di3 = ci2 - cr3;
      CH(i - 1, k, 1) = wa1[i - 2] * dr2 - wa1[i - 1] * di2;
      CH(i, k, 1) = wa1[i - 2] * di2 + wa1[i - 1] * dr2;
      CH(i - 1, k, 2) = wa2[i - 2] * dr3 - wa2[i - 1] * di3;
      CH(i, k, 2) = wa2[i - 2] * di3 + wa2[i - 1] * dr3;
    }
  return 0;
}

template <class T>
int radb4_(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2, T* wa3) {
  int const ido = *idoP, L1 = *l1P, IP = 4;
  T const sqrt2 = PassConstants<T>::sqrt2;
  for (int k = 0; k < L1; ++k) {
    T const tr1 = CC(0, 0, k) - CC(ido - 1, 3, k), tr2 = CC(0, 0, k) + CC(ido - 1, 3, k);
    T const tr3 = CC(ido - 1, 1, k) + CC(ido - 1, 1, k), tr4 = CC(0, 2, k) + CC(0, 2, k);
    CH(0, k, 0) = tr2 + tr3;
    CH(0, k, 1) = tr1 - tr4;
    CH(0, k, 2) = tr2 - tr3;
    CH(0, k, 3) = tr1 + tr4;
  }
  if (ido < 2) return 0;
  if (ido > 2) {
    for (int k = 0; k < L1; ++k)
      for (int i = 2; i < ido; i += 2) {
        int const ic = ido - i;
        T const ti1 = CC(i, 0, k) + CC(ic, 3, k), ti2 = CC(i, 0, k) - CC(ic, 3, k);
        T const ti3 = CC(i, 2, k) - CC(ic, 1, k), tr4 = CC(i, 2, k) + CC(ic, 1, k);
        T const tr1 = CC(i - 1, 0, k) - CC(ic - 1, 3, k), tr2 = CC(i - 1, 0, k) + CC(ic - 1, 3, k);
        T const ti4 = CC(i - 1, 2, k) - CC(ic - 1, 1, k), tr3 = CC(i - 1, 2, k) + CC(ic - 1, 1, k);
        CH(i - 1, k, 0) = tr2 + tr3;
        T const cr3 = tr2 - tr3;
        CH(i, k, 0) = ti2 + ti3;
        T const ci3 = ti2 - ti3;
        T const cr2 = tr1 - tr4, cr4 = tr1 + tr4, ci2 = ti1 + ti4, ci4 = ti1 - ti4;
        CH(i - 1, k, 1) = wa1[i - 2] * cr2 - wa1[i - 1] * ci2;
        CH(i, k, 1) = wa1[i - 2] * ci2 + wa1[i - 1] * cr2;
        CH(i - 1, k, 2) = wa2[i - 2] * cr3 - wa2[i - 1] * ci3;
        CH(i, k, 2) = wa2[i - 2] * ci3 + wa2[i - 1] * cr3;
        CH(i - 1, k, 3) = wa3[i - 2] * cr4 - wa3[i - 1] * ci4;
        CH(i, k, 3) = wa3[i - 2] * ci4 + wa3[i - 1] * cr4;
      }
    if (ido % 2 == 1) return 0;
  }
  for (int k = 0; k < L1; ++k) {
    T const ti1 = CC(0, 1, k) + CC(0, 3, k), ti2 = CC(0, 3, k) - CC(0, 1, k);
    T const tr1 = CC(ido - 1, 0, k) - CC(ido - 1, 2, k), tr2 = CC(ido - 1, 0, k) + CC(ido - 1, 2, k);
    CH(ido - 1, k, 0) = tr2 + tr2;
    CH(ido - 1, k, 1) = sqrt2 * (tr1 - ti1);
    CH(ido - 1, k, 2) = ti2 + ti2;
    CH(ido - 1, k, 3) = -sqrt2 * (tr1 + ti1);
  }
  return 0;
}

template <class T>
int radb5_(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2, T* wa3, T* wa4) {
  int const ido = *idoP, L1 = *l1P, IP = 5;
  T const tr11 = PassConstants<T>::tr11, ti11 = PassConstants<T>::ti11;
  T const tr12 = PassConstants<T>::tr12, ti12 = PassConstants<T>::ti12;
  for (int k = 0; k < L1; ++k) {
    T const ti5 = CC(0, 2, k) + CC(0, 2, k), ti4 = CC(0, 4, k) + CC(0, 4, k);
    T const tr2 = CC(ido - 1, 1, k) + CC(ido - 1, 1, k), tr3 = CC(ido - 1, 3, k) + CC(ido - 1, 3, k);
    CH(0, k, 0) = CC(0, 0, k) + tr2 + tr3;
    T const cr2 = CC(0, 0, k) + tr11 * tr2 + tr12 * tr3, cr3 = CC(0, 0, k) + tr12 * tr2 + tr11 * tr3;
    T const ci5 = ti11 * ti5 + ti12 * ti4, ci4 = ti12 * ti5 - ti11 * ti4;
    CH(0, k, 1) = cr2 - ci5;
    CH(0, k, 2) = cr3 - ci4;
    CH(0, k, 3) = cr3 + ci4;
    CH(0, k, 4) = cr2 + ci5;
  }
  if (ido == 1) return 0;
  for (int k = 0; k < L1; ++k)
    for (int i = 2; i < ido; i += 2) {
      int const ic = ido - i;
      T const ti5 = CC(i, 2, k) + CC(ic, 1, k), ti2 = CC(i, 2, k) - CC(ic, 1, k);
      T const ti4 = CC(i, 4, k) + CC(ic, 3, k), ti3 = CC(i, 4, k) - CC(ic, 3, k);
      T const tr5 = CC(i - 1, 2, k) - CC(ic - 1, 1, k), tr2 = CC(i - 1, 2, k) + CC(ic - 1, 1, k);
      T const tr4 = CC(i - 1, 4, k) - CC(ic - 1, 3, k), tr3 = CC(i - 1, 4, k) + CC(ic - 1, 3, k);
      CH(i - 1, k, 0) = CC(i - 1, 0, k) + tr2 + tr3;
      CH(i, k, 0) = CC(i, 0, k) + ti2 + ti3;
      T const cr2 = CC(i - 1, 0, k) + tr11 * tr2 + tr12 * tr3, ci2 = CC(i, 0, k) + tr11 * ti2 + tr12 * ti3;
      T const cr3 = CC(i - 1, 0, k) + tr12 * tr2 + tr11 * tr3, ci3 = CC(i, 0, k) + tr12 * ti2 + tr11 * ti3;
      T const cr5 = ti11 * tr5 + ti12 * tr4, ci5 = ti11 * ti5 + ti12 * ti4;
      T const cr4 = ti12 * tr5 - ti11 * tr4, ci4 = ti12 * ti5 - ti11 * ti4;
      T const dr3 = cr3 - ci4, dr4 = cr3 + ci4, di3 = ci3 + cr4, di4 = ci3 - cr4;
      T const dr5 = cr2 + ci5, dr2 = cr2 - ci5, di5 = ci2 - cr5, di2 = ci2 + cr5;
      CH(i - 1, k, 1) = wa1[i - 2] * dr2 - wa1[i - 1] * di2;
      CH(i, k, 1) = wa1[i - 2] * di2 + wa1[i - 1] * dr2;
      CH(i - 1, k, 2) = wa2[i - 2] * dr3 - wa2[i - 1] * di3;
      CH(i, k, 2) = wa2[i - 2] * di3 + wa2[i - 1] * dr3;
      CH(i - 1, k, 3) = wa3[i - 2] * dr4 - wa3[i - 1] * di4;
      CH(i, k, 3) = wa3[i - 2] * di4 + wa3[i - 1] * dr4;
      CH(i - 1, k, 4) = wa4[i - 2] * dr5 - wa4[i - 1] * di5;
      CH(i, k, 4) = wa4[i - 2] * di5 + wa4[i - 1] * dr5;
    }
  return 0;
}
#undef CC
#undef CH

// General odd radix. ido > 1: the data in cc come back in cc, ch is scratch; ido = 1: reads ch,
// writes cc. c1, c2 view cc's buffer and ch2 ch's, as the drivers pass them.
template <class T>
int radfg_(int* idoP, int* ipP, int* l1P, int* idl1P, T* cc, T*, T*, T* ch, T*, T* wa) {
  int const ido = *idoP, ip = *ipP, l1 = *l1P, total = *idl1P * ip;
  if (ido > 1) {
    forwardPass(ido, ip, l1, cc, ch, wa);
    std::memcpy(cc, ch, sizeof(T) * static_cast<size_t>(total));
  } else {
    forwardPass(ido, ip, l1, ch, cc, wa);
  }
  return 0;
}

// General odd radix backward: the result stays in cc for ido > 1 and lands in ch for ido = 1.
template <class T>
int radbg_(int* idoP, int* ipP, int* l1P, int* idl1P, T* cc, T*, T*, T* ch, T*, T* wa) {
  int const ido = *idoP, ip = *ipP, l1 = *l1P, total = *idl1P * ip;
  backwardPass(ido, ip, l1, cc, ch, wa);
  if (ido > 1) std::memcpy(cc, ch, sizeof(T) * static_cast<size_t>(total));
  return 0;
}

template <class T>
int rffti1_(int* nP, T* wa, int* ifac) {
  int const n = *nP;
  factorize(n, kRealStart, ifac);
  int const nf = ifac[1];
  T const argh = kTwoPi<T> / T(n);
  int is = 0, l1 = 1;
  for (int k = 0; k < nf - 1; ++k) {
    int const ip = ifac[2 + k], l2 = l1 * ip, ido = n / l2;
    int ld = 0;
    for (int j = 1; j < ip; ++j) {
      ld += l1;
      T const argld = T(ld) * argh;
      T fi = 0;
      for (int i = 1; i <= (ido - 1) / 2; ++i) {
        fi += T(1);
        T const arg = fi * argld;
        wa[is + 2 * i - 2] = std::cos(arg);
        wa[is + 2 * i - 1] = std::sin(arg);
      }
      is += ido;
    }
    l1 = l2;
  }
  return 0;
}

}  // namespace

template <class T>
void dffti(int n, T*& wsave, int*& ifac) {
  wsave = new T[2 * static_cast<size_t>(n)];
  ifac = new int[15];
  rffti1_(&n, wsave + n, ifac);
}

template <class T>
void dfftf(int n, T* r, T* wsave, int* ifac) {
  int const nf = ifac[1];
  T* data = r;
  T* other = wsave;
  T* const table = wsave + n;
  int l2 = n, iw = n;
  for (int k = nf - 1; k >= 0; --k) {
    int ip = ifac[2 + k], l1 = l2 / ip, ido = n / l2, idl1 = ido * l1;
    iw -= (ip - 1) * ido;
    T* w = table + iw - 1;
    bool flip = true;
    switch (ip) {
      case 2: radf2_(&ido, &l1, data, other, w); break;
      case 3: radf3_(&ido, &l1, data, other, w, w + ido); break;
      case 4: radf4_(&ido, &l1, data, other, w, w + ido, w + 2 * ido); break;
      case 5: radf5_(&ido, &l1, data, other, w, w + ido, w + 2 * ido, w + 3 * ido); break;
      default:
        if (ido > 1) {
          radfg_(&ido, &ip, &l1, &idl1, data, data, data, other, other, w);
          flip = false;
        } else {
          radfg_(&ido, &ip, &l1, &idl1, other, other, other, data, data, w);
        }
    }
    if (flip) std::swap(data, other);
    l2 = l1;
  }
  if (data != r) std::memcpy(r, data, sizeof(T) * static_cast<size_t>(n));
  // The passes end with the highest bin; the packed layout keeps it in slot 1.
  T const last = r[n - 1];
  std::memmove(r + 2, r + 1, sizeof(T) * static_cast<size_t>(n - 2));
  r[1] = last;
}

template <class T>
void dfftb(int n, T* r, T* wsave, int* ifac) {
  T const kept = r[1];
  std::memmove(r + 1, r + 2, sizeof(T) * static_cast<size_t>(n - 2));
  r[n - 1] = kept;
  int const nf = ifac[1];
  T* data = r;
  T* other = wsave;
  T* const table = wsave + n;
  int l1 = 1, iw = 1;
  for (int k = 0; k < nf; ++k) {
    int ip = ifac[2 + k], l2 = ip * l1, ido = n / l2, idl1 = ido * l1;
    T* w = table + iw - 1;
    bool flip = true;
    switch (ip) {
      case 2: radb2_(&ido, &l1, data, other, w); break;
      case 3: radb3_(&ido, &l1, data, other, w, w + ido); break;
      case 4: radb4_(&ido, &l1, data, other, w, w + ido, w + 2 * ido); break;
      case 5: radb5_(&ido, &l1, data, other, w, w + ido, w + 2 * ido, w + 3 * ido); break;
      default:
        radbg_(&ido, &ip, &l1, &idl1, data, data, data, other, other, w);
        flip = ido == 1;
    }
    if (flip) std::swap(data, other);
    l1 = l2;
    iw += (ip - 1) * ido;
  }
  if (data != r) std::memcpy(r, data, sizeof(T) * static_cast<size_t>(n));
  T const s = T(1) / T(n);
  for (int i = 0; i < n; ++i) r[i] *= s;
}

template void dffti<float>(int, float*&, int*&);
template void dffti<double>(int, double*&, int*&);
template void dfftf<float>(int, float*, float*, int*);
template void dfftf<double>(int, double*, double*, int*);
template void dfftb<float>(int, float*, float*, int*);
template void dfftb<double>(int, double*, double*, int*);

}  // namespace netlib
}  // namespace libfft_implementation
