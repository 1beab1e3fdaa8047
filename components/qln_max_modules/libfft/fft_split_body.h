// Kernel bodies of the even/odd split that turns an n/2-point complex spectrum into the
// packed real spectrum and back. Included only by the kernel translation units, each of
// which compiles them for its own instruction set; hence the anonymous namespace.
#pragma once

#include <cstring>

namespace {

// V is a vector of C = sizeof(V) / (2 sizeof(T)) complex values, (re, im) interleaved.
// Ops supplies the two lane permutations: swap re/im within each complex, and reverse the
// order of the complex values.
template <class T, class V, class Ops>
struct SplitKernel {
  static constexpr int C = static_cast<int>(sizeof(V) / (2 * sizeof(T)));

  static V load(T const* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(T* p, V v) { std::memcpy(p, &v, sizeof v); }
  static V alternating(T even, T odd) {
    V v;
    for (int i = 0; i < 2 * C; ++i) v[i] = (i % 2) ? odd : even;
    return v;
  }

  // twc holds cos(2 pi k/n) twice per k, tws holds (sin, -sin)(2 pi k/n) per k.
  static void toPacked(T const* z, T* s, int h, T const* twc, T const* tws) {
    T const z0r = z[0], z0i = z[1];
    s[0] = z0r + z0i;
    s[1] = z0r - z0i;
    V const conj = alternating(T(1), T(-1));
    V const half = alternating(T(0.5), T(0.5));
    // Halving and the sign are both exact, so one product by (0.5, -0.5) rounds as the two did.
    V const halfConj = alternating(T(0.5), T(-0.5));
    // Front block k ... k+C-1 pairs lane by lane with back block m ... m-C+1, from k = 1 and
    // m = h-1 inwards; the pairs left between the last blocks go one by one.
    int const blocks = blockCount(h);
    for (int f = 2, r = 2 * (h - C), end = 2 + 2 * C * blocks; f < end; f += 2 * C, r -= 2 * C) {
      V const a = load(z + f);
      V const bc = Ops::reverse(load(z + r)) * conj;
      V const wc = load(twc + f), ws = load(tws + f);
      V const e = half * (a + bc);
      V const o = Ops::swap(a - bc) * halfConj;
      V const t = wc * o + ws * Ops::swap(o);
      store(s + r, Ops::reverse((e - t) * conj));
      store(s + f, e + t);
    }
    for (int k = 1 + C * blocks, m = h - 1 - C * blocks; k <= m; ++k, --m)
      scalarToPacked(z, s, k, m, twc[2 * k], -tws[2 * k]);
  }

  static void fromPacked(T const* s, T* z, int h, T const* twc, T const* tws, T scale) {
    T const x0 = s[0], xh = s[1];
    z[0] = (x0 + xh) * scale;
    z[1] = (x0 - xh) * scale;
    V const conj = alternating(T(1), T(-1));
    V const negRe = alternating(T(-1), T(1));
    V const sc = alternating(scale, scale);
    int const blocks = blockCount(h);
    for (int f = 2, r = 2 * (h - C), end = 2 + 2 * C * blocks; f < end; f += 2 * C, r -= 2 * C) {
      V const a = load(s + f);
      V const bc = Ops::reverse(load(s + r)) * conj;
      V const wc = load(twc + f), ws = load(tws + f);
      V const e = a + bc, d = a - bc;
      V const so = Ops::swap(wc * d - ws * Ops::swap(d));
      store(z + r, Ops::reverse(sc * (e * conj + so)));
      store(z + f, sc * (e + so * negRe));
    }
    for (int k = 1 + C * blocks, m = h - 1 - C * blocks; k <= m; ++k, --m)
      scalarFromPacked(s, z, k, m, twc[2 * k], -tws[2 * k], scale);
  }

  // The blocks b = 0, 1, ... with front k = 1 + C b and back m = h - 1 - C b for which
  // k + C - 1 <= m - C + 1, that is 2 C (b + 1) <= h. In the last block of an h that 2 C
  // divides, the two meet at the pair k = m = h/2, whose own value X_(h/2) = E + W^k O the
  // front store writes after the back one.
  static int blockCount(int h) { return h / (2 * C); }

  // With W^k = wc + i ws: X_k = E + W^k O, X_m = conj(E - W^k O).
  static void scalarToPacked(T const* z, T* s, int k, int m, T wc, T ws) {
    T const ar = z[2 * k], ai = z[2 * k + 1], br = z[2 * m], bi = z[2 * m + 1];
    T const er = T(0.5) * (ar + br), ei = T(0.5) * (ai - bi);
    T const odr = T(0.5) * (ai + bi), odi = T(0.5) * (br - ar);
    T const tr = wc * odr - ws * odi, ti = wc * odi + ws * odr;
    s[2 * k] = er + tr;
    s[2 * k + 1] = ei + ti;
    if (k != m) {
      s[2 * m] = er - tr;
      s[2 * m + 1] = ti - ei;
    }
  }

  static void scalarFromPacked(T const* s, T* z, int k, int m, T wc, T ws, T scale) {
    T const ar = s[2 * k], ai = s[2 * k + 1], br = s[2 * m], bi = s[2 * m + 1];
    T const er = ar + br, ei = ai - bi, dr = ar - br, di = ai + bi;
    T const odr = wc * dr + ws * di, odi = wc * di - ws * dr;
    z[2 * k] = (er - odi) * scale;
    z[2 * k + 1] = (ei + odr) * scale;
    if (k != m) {
      z[2 * m] = (er + odi) * scale;
      z[2 * m + 1] = (odr - ei) * scale;
    }
  }
};

}  // namespace

// Lane permutation of a vector-extension value by constant indices.
#if defined(__clang__)
#define QLN_PERMUTE(v, mask_t, ...) __builtin_shufflevector(v, v, __VA_ARGS__)
#else
#define QLN_PERMUTE(v, mask_t, ...) __builtin_shuffle(v, mask_t{__VA_ARGS__})
#endif
