// Split-radix complex FFT: table makers, the radix-4 passes of the two kinds, the 16-, 8-, 4- and
// 2-point blocks, the depth-first traversal of large transforms and the bit reversals.
//
// Decimation in frequency, output bit-reversed. A block of M complex values is of the first kind
// when it needs the plain DFT Z_k = sum_j z_j W^jk (W = e^(2 pi i/M)), of the second kind when it
// needs sum_j z_j t^j W^jk with t = e^(i pi/M), the odd half of its parent left untwiddled. A
// radix-4 pass leaves four quarters in the order of residues 0, 2, 1, 3 of k mod 4: first-kind
// blocks give quarters of kinds 1, 2, 1, 1, second-kind blocks 1, 2, 1, 2.

#include "libfft/split_radix_fft.h"

#include <cmath>

namespace libfft_implementation {

namespace {

// First kind at complex index j (reals) of a block whose quarters are q reals apart; quarter 2
// is rotated by (w1r, w1i), quarter 3 by (w3r, w3i).
template <class T>
inline void bfly1(T* a, int j, int q, T w1r, T w1i, T w3r, T w3i) {
  int const j1 = j + q, j2 = j1 + q, j3 = j2 + q;
  T const x0r = a[j] + a[j2], x0i = a[j + 1] + a[j2 + 1];
  T const x1r = a[j] - a[j2], x1i = a[j + 1] - a[j2 + 1];
  T const x2r = a[j1] + a[j3], x2i = a[j1 + 1] + a[j3 + 1];
  T const x3r = a[j1] - a[j3], x3i = a[j1 + 1] - a[j3 + 1];
  a[j] = x0r + x2r;
  a[j + 1] = x0i + x2i;
  a[j1] = x0r - x2r;
  a[j1 + 1] = x0i - x2i;
  T yr = x1r - x3i, yi = x1i + x3r;
  a[j2] = w1r * yr - w1i * yi;
  a[j2 + 1] = w1r * yi + w1i * yr;
  yr = x1r + x3i;
  yi = x1i - x3r;
  a[j3] = w3r * yr - w3i * yi;
  a[j3 + 1] = w3r * yi + w3i * yr;
}

// First kind without rotation (index 0 of a block).
template <class T>
inline void bfly1Plain(T* a, int j, int q) {
  int const j1 = j + q, j2 = j1 + q, j3 = j2 + q;
  T const x0r = a[j] + a[j2], x0i = a[j + 1] + a[j2 + 1];
  T const x1r = a[j] - a[j2], x1i = a[j + 1] - a[j2 + 1];
  T const x2r = a[j1] + a[j3], x2i = a[j1 + 1] + a[j3 + 1];
  T const x3r = a[j1] - a[j3], x3i = a[j1 + 1] - a[j3 + 1];
  a[j] = x0r + x2r;
  a[j + 1] = x0i + x2i;
  a[j1] = x0r - x2r;
  a[j1 + 1] = x0i - x2i;
  a[j2] = x1r - x3i;
  a[j2 + 1] = x1i + x3r;
  a[j3] = x1r + x3i;
  a[j3 + 1] = x1i - x3r;
}

// First kind at the middle of a block, rotations e^(i pi/4) and e^(3 i pi/4).
template <class T>
inline void bfly1Mid(T* a, int j, int q, T wn4r) {
  int const j1 = j + q, j2 = j1 + q, j3 = j2 + q;
  T const x0r = a[j] + a[j2], x0i = a[j + 1] + a[j2 + 1];
  T const x1r = a[j] - a[j2], x1i = a[j + 1] - a[j2 + 1];
  T const x2r = a[j1] + a[j3], x2i = a[j1 + 1] + a[j3 + 1];
  T const x3r = a[j1] - a[j3], x3i = a[j1 + 1] - a[j3 + 1];
  a[j] = x0r + x2r;
  a[j + 1] = x0i + x2i;
  a[j1] = x0r - x2r;
  a[j1 + 1] = x0i - x2i;
  T yr = x1r - x3i, yi = x1i + x3r;
  a[j2] = wn4r * (yr - yi);
  a[j2 + 1] = wn4r * (yi + yr);
  yr = x1r + x3i;
  yi = x1i - x3r;
  a[j3] = -wn4r * (yr + yi);
  a[j3 + 1] = -wn4r * (yi - yr);
}

// First kind at index c and at its mirror M/4 - c of a block of M = 2q complex values, from
// W^c = (wr, wi) and W^3c = (c3, s3): the mirror's rotations are i conj(W^c) and -i conj(W^3c).
template <class T>
inline void bfly1Pair(T* a, int c, int q, T wr, T wi, T c3, T s3) {
  bfly1(a, 2 * c, q, wr, wi, c3, s3);
  bfly1(a, q - 2 * c, q, wi, wr, -s3, -c3);
}

// Second kind at complex index j: x0, x1 = z0 +- i z2 and x2, x3 = z1 +- i z3; quarters 0 and 1
// get A x0 +- B x2, quarters 2 and 3 get C x1 +- D x3.
template <class T>
inline void bfly2(T* a, int j, int q, T ar, T ai, T br, T bi, T cr, T ci, T dr, T di) {
  int const j1 = j + q, j2 = j1 + q, j3 = j2 + q;
  T const x0r = a[j] - a[j2 + 1], x0i = a[j + 1] + a[j2];
  T const x1r = a[j] + a[j2 + 1], x1i = a[j + 1] - a[j2];
  T const x2r = a[j1] - a[j3 + 1], x2i = a[j1 + 1] + a[j3];
  T const x3r = a[j1] + a[j3 + 1], x3i = a[j1 + 1] - a[j3];
  T y0r = ar * x0r - ai * x0i, y0i = ar * x0i + ai * x0r;
  T y2r = br * x2r - bi * x2i, y2i = br * x2i + bi * x2r;
  a[j] = y0r + y2r;
  a[j + 1] = y0i + y2i;
  a[j1] = y0r - y2r;
  a[j1 + 1] = y0i - y2i;
  y0r = cr * x1r - ci * x1i;
  y0i = cr * x1i + ci * x1r;
  y2r = dr * x3r - di * x3i;
  y2i = dr * x3i + di * x3r;
  a[j2] = y0r + y2r;
  a[j2 + 1] = y0i + y2i;
  a[j3] = y0r - y2r;
  a[j3 + 1] = y0i - y2i;
}

// Second kind at index 0: A = C = 1, B = e^(i pi/4), D = e^(3 i pi/4).
template <class T>
inline void bfly2Plain(T* a, int j, int q, T wn4r) {
  int const j1 = j + q, j2 = j1 + q, j3 = j2 + q;
  T const x0r = a[j] - a[j2 + 1], x0i = a[j + 1] + a[j2];
  T const x1r = a[j] + a[j2 + 1], x1i = a[j + 1] - a[j2];
  T const x2r = a[j1] - a[j3 + 1], x2i = a[j1 + 1] + a[j3];
  T const x3r = a[j1] + a[j3 + 1], x3i = a[j1 + 1] - a[j3];
  T yr = wn4r * (x2r - x2i), yi = wn4r * (x2i + x2r);
  a[j] = x0r + yr;
  a[j + 1] = x0i + yi;
  a[j1] = x0r - yr;
  a[j1 + 1] = x0i - yi;
  yr = wn4r * (x3r - x3i);
  yi = wn4r * (x3i + x3r);
  a[j2] = x1r - yi;
  a[j2 + 1] = x1i + yr;
  a[j3] = x1r + yi;
  a[j3 + 1] = x1i - yr;
}

// One first-kind pass over a block of n reals; w is the level of half-size n/4.
template <class T>
void cftmdl1(int n, T* a, T const* w) {
  int const q = n >> 2, mid = n >> 4;
  bfly1Plain(a, 0, q);
  for (int c = 1; c < mid; ++c) {
    int const k = 4 * c;
    bfly1Pair(a, c, q, w[k], w[k + 1], w[k + 2], -w[k + 3]);
  }
  bfly1Mid(a, 2 * mid, q, w[1]);
}

// One second-kind pass over a block of n reals; w is the level of half-size n/2, whose
// quadruples hold t^c for every index c of a quarter. e^(i pi/4) t^c is read from the mirrored
// quadruple t^(M/4 - c) with its parts exchanged.
template <class T>
void cftmdl2(int n, T* a, T const* w) {
  int const q = n >> 2, half = n >> 1;
  bfly2Plain(a, 0, q, w[1]);
  for (int c = 1, k = 4, kr = half - 4; 2 * c < q; ++c, k += 4, kr -= 4)
    bfly2(a, 2 * c, q, w[k], w[k + 1], w[kr + 1], w[kr], w[k + 2], -w[k + 3], w[kr + 3], -w[kr + 2]);
}

// The first pass over the whole transform; w is the level of half-size n/8, which holds every
// second rotation. The ones between are the normalised sums of their neighbours:
// e^(i(a+b)/2) = (e^(ia) + e^(ib)) / (2 cos((b-a)/2)), the factors 0.5/cos in w[2], w[3].
// Triple rotations are kept as (cos, -sin) in the table, and summed so.
template <class T>
void cftf1st(int n, T* a, T const* w) {
  int const q = n >> 2, quads = n >> 5;
  T const wn4r = w[1], csc1 = w[2], csc3 = w[3];
  bfly1Plain(a, 0, q);
  T p1r = 1, p1i = 0, p3r = 1, p3i = 0;  // the even rotation before, (cos, -sin) for the triple
  for (int e = 1; e < quads; ++e) {
    int const k = 4 * e;
    T const o1r = csc1 * (p1r + w[k]), o1i = csc1 * (p1i + w[k + 1]);
    T const o3r = csc3 * (p3r + w[k + 2]), o3i = csc3 * (p3i + w[k + 3]);
    bfly1Pair(a, 2 * e - 1, q, o1r, o1i, o3r, -o3i);
    bfly1Pair(a, 2 * e, q, w[k], w[k + 1], w[k + 2], -w[k + 3]);
    p1r = w[k];
    p1i = w[k + 1];
    p3r = w[k + 2];
    p3i = w[k + 3];
  }
  // The last odd index sits between the last quadruple and the middle, e^(i pi/4).
  T const o1r = csc1 * (p1r + wn4r), o1i = csc1 * (p1i + wn4r);
  T const o3r = csc3 * (p3r - wn4r), o3i = csc3 * (p3i - wn4r);
  bfly1Pair(a, 2 * quads - 1, q, o1r, o1i, o3r, -o3i);
  bfly1Mid(a, 4 * quads, q, wn4r);
}

// The same pass on the conjugated input: negation is exact, so the backward transform is the
// conjugate of the forward one bit for bit.
template <class T>
void cftb1st(int n, T* a, T const* w) {
  for (int j = 1; j < n; j += 2) a[j] = -a[j];
  cftf1st(n, a, w);
}

// Four-point blocks (bit-reversed output) and two-point blocks of both kinds.
template <class T>
inline void blk4k1(T* a) {
  bfly1Plain(a, 0, 2);
}
template <class T>
inline void blk4k2(T* a, T wn4r) {
  bfly2Plain(a, 0, 2, wn4r);
}
template <class T>
inline void blk2k1(T* a) {
  T const xr = a[0] - a[2], xi = a[1] - a[3];
  a[0] += a[2];
  a[1] += a[3];
  a[2] = xr;
  a[3] = xi;
}
// z0 +- i z1
template <class T>
inline void blk2k2(T* a) {
  T const xr = a[0] + a[3], xi = a[1] - a[2];
  a[0] -= a[3];
  a[1] += a[2];
  a[2] = xr;
  a[3] = xi;
}

// Sixteen points, first kind; w is the level of half-size 4 (1, cos pi/4, cos pi/8, sin pi/8).
template <class T>
void cftf161(T* a, T const* w) {
  T const wn4r = w[1], c1 = w[2], s1 = w[3];
  bfly1Plain(a, 0, 8);
  bfly1Pair(a, 1, 8, c1, s1, s1, c1);  // W^1 = e^(i pi/8), W^3 = e^(3 i pi/8)
  bfly1Mid(a, 4, 8, wn4r);
  blk4k1(a);
  blk4k2(a + 8, wn4r);
  blk4k1(a + 16);
  blk4k1(a + 24);
}

// Sixteen points, second kind; w is the level of half-size 16 (t = e^(i pi/16)).
template <class T>
void cftf162(T* a, T const* w) {
  bfly2Plain(a, 0, 8, w[1]);
  for (int c = 1, k = 4, kr = 12; c < 4; ++c, k += 4, kr -= 4)
    bfly2(a, 2 * c, 8, w[k], w[k + 1], w[kr + 1], w[kr], w[k + 2], -w[k + 3], w[kr + 3], -w[kr + 2]);
  blk4k1(a);
  blk4k2(a + 8, w[1]);
  blk4k1(a + 16);
  blk4k2(a + 24, w[1]);
}

// Eight points, first kind: only e^(i pi/4) is needed.
template <class T>
void cftf081(T* a, T const* w) {
  bfly1Plain(a, 0, 4);
  bfly1Mid(a, 2, 4, w[1]);
  blk2k1(a);
  blk2k2(a + 4);
  blk2k1(a + 8);
  blk2k1(a + 12);
}

// Eight points, second kind; w is the level of half-size 4 (t = e^(i pi/8)).
template <class T>
void cftf082(T* a, T const* w) {
  T const wn4r = w[1], c1 = w[2], s1 = w[3];
  bfly2Plain(a, 0, 4, wn4r);
  // t, e^(i pi/4) t = e^(3 i pi/8), t^3 = e^(3 i pi/8), e^(3 i pi/4) t^3 = e^(9 i pi/8)
  bfly2(a, 2, 4, c1, s1, s1, c1, s1, c1, -c1, -s1);
  blk2k1(a);
  blk2k2(a + 4);
  blk2k1(a + 8);
  blk2k2(a + 12);
}

// Four points in natural order, X1 = x1 + i x3 forward.
template <class T>
void cftf040(T* a) {
  T const x0r = a[0] + a[4], x0i = a[1] + a[5];
  T const x1r = a[0] - a[4], x1i = a[1] - a[5];
  T const x2r = a[2] + a[6], x2i = a[3] + a[7];
  T const x3r = a[2] - a[6], x3i = a[3] - a[7];
  a[0] = x0r + x2r;
  a[1] = x0i + x2i;
  a[2] = x1r - x3i;
  a[3] = x1i + x3r;
  a[4] = x0r - x2r;
  a[5] = x0i - x2i;
  a[6] = x1r + x3i;
  a[7] = x1i - x3r;
}

// The forward result with outputs 1 and 3 exchanged.
template <class T>
void cftb040(T* a) {
  T const x0r = a[0] + a[4], x0i = a[1] + a[5];
  T const x1r = a[0] - a[4], x1i = a[1] - a[5];
  T const x2r = a[2] + a[6], x2i = a[3] + a[7];
  T const x3r = a[2] - a[6], x3i = a[3] - a[7];
  a[0] = x0r + x2r;
  a[1] = x0i + x2i;
  a[2] = x1r + x3i;
  a[3] = x1i - x3r;
  a[4] = x0r - x2r;
  a[5] = x0i - x2i;
  a[6] = x1r - x3i;
  a[7] = x1i + x3r;
}

template <class T>
void cftx020(T* a) {
  blk2k1(a);
}

// Finishes the quarters of a block of 64 or 128 reals whose own pass has run.
template <class T>
void cftfx41(int n, T* a, int nw, T const* w) {
  if (n == 128) {
    cftf161(a, w + nw - 8);
    cftf162(a + 32, w + nw - 32);
    cftf161(a + 64, w + nw - 8);
    cftf161(a + 96, w + nw - 8);
  } else {
    cftf081(a, w + nw - 8);
    cftf082(a + 16, w + nw - 8);
    cftf081(a + 32, w + nw - 8);
    cftf081(a + 48, w + nw - 8);
  }
}

// Finishes a leaf of 512 or 256 reals whose own pass has run; its last quarter is of kind isplt.
template <class T>
void cftleaf(int n, int isplt, T* a, int nw, T const* w) {
  if (n == 512) {
    T const* w8 = w + nw - 8;
    T const* w32 = w + nw - 32;
    cftmdl1(128, a, w + nw - 64);
    cftf161(a, w8);
    cftf162(a + 32, w32);
    cftf161(a + 64, w8);
    cftf161(a + 96, w8);
    cftmdl2(128, a + 128, w + nw - 128);
    cftf161(a + 128, w8);
    cftf162(a + 160, w32);
    cftf161(a + 192, w8);
    cftf162(a + 224, w32);
    cftmdl1(128, a + 256, w + nw - 64);
    cftf161(a + 256, w8);
    cftf162(a + 288, w32);
    cftf161(a + 320, w8);
    cftf161(a + 352, w8);
    if (isplt != 0) {
      cftmdl1(128, a + 384, w + nw - 64);
      cftf161(a + 480, w8);
    } else {
      cftmdl2(128, a + 384, w + nw - 128);
      cftf162(a + 480, w32);
    }
    cftf161(a + 384, w8);
    cftf162(a + 416, w32);
    cftf161(a + 448, w8);
  } else {
    T const* w8 = w + nw - 8;
    cftmdl1(64, a, w + nw - 32);
    cftf081(a, w8);
    cftf082(a + 16, w8);
    cftf081(a + 32, w8);
    cftf081(a + 48, w8);
    cftmdl2(64, a + 64, w + nw - 64);
    cftf081(a + 64, w8);
    cftf082(a + 80, w8);
    cftf081(a + 96, w8);
    cftf082(a + 112, w8);
    cftmdl1(64, a + 128, w + nw - 32);
    cftf081(a + 128, w8);
    cftf082(a + 144, w8);
    cftf081(a + 160, w8);
    cftf081(a + 176, w8);
    if (isplt != 0) {
      cftmdl1(64, a + 192, w + nw - 32);
      cftf081(a + 240, w8);
    } else {
      cftmdl2(64, a + 192, w + nw - 64);
      cftf082(a + 240, w8);
    }
    cftf081(a + 192, w8);
    cftf082(a + 208, w8);
    cftf081(a + 224, w8);
  }
}

// The passes the leaf of n reals ending at j needs, k leaves from the last; returns its kind.
// A last quarter has its parent's kind, so a run of last quarters shares the kind of the first
// block above them that is not one.
template <class T>
int cfttree(int n, int j, int k, T* a, int nw, T const* w) {
  int isplt;
  if ((k & 3) != 0) {
    isplt = k & 1;
    if (isplt != 0)
      cftmdl1(n, a + j - n, w + nw - (n >> 1));
    else
      cftmdl2(n, a + j - n, w + nw - n);
  } else {
    int m = n, i = k;
    for (; (i & 3) == 0; i >>= 2) m <<= 2;
    isplt = i & 1;
    for (; m > 128; m >>= 2) {
      if (isplt != 0)
        cftmdl1(m, a + j - m, w + nw - (m >> 1));
      else
        cftmdl2(m, a + j - m, w + nw - m);
    }
  }
  return isplt;
}

// Everything after the first pass of a transform of more than 512 reals, leaf by leaf from the
// end, each leaf right after the passes it depends on.
template <class T>
void cftrec4(int n, T* a, int nw, T const* w) {
  int m = n;
  while (m > 512) {
    m >>= 2;
    cftmdl1(m, a + n - m, w + nw - (m >> 1));
  }
  cftleaf(m, 1, a + n - m, nw, w);
  int k = 0;
  for (int j = n - m; j > 0; j -= m) {
    ++k;
    int const isplt = cfttree(m, j, k, a, nw, w);
    cftleaf(m, isplt, a + j - m, nw, w);
  }
}

// Bit reversal of 8 and 16 complex values through a stack copy; neg reads index (N - k) mod N
// instead, which turns the forward result into the backward one.
template <class T, int N>
void permuteFixed(T* a, int const (&rev)[N], bool neg) {
  T t[2 * N];
  for (int i = 0; i < 2 * N; ++i) t[i] = a[i];
  for (int k = 0; k < N; ++k) {
    int const s = rev[neg ? (N - k) % N : k];
    a[2 * k] = t[2 * s];
    a[2 * k + 1] = t[2 * s + 1];
  }
}

int const kRev8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
int const kRev16[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// The bit reversal by rows: with N = 2 l m^2 complex values (l 4 or 8), index
// (hi, mid, lo) of log2 m, log2 2l and log2 m bits goes to (r(lo), rev(mid), r(hi)); the row
// ip[m ... 2m-1] = 8 m r(j) gives both r's.
template <class T, bool Conj>
void bitrvRows(int n, int const* ip, T* a) {
  int m = 1, l = n >> 2;
  for (; l > 8; l >>= 2) m <<= 1;
  int shift = 0;
  while ((1 << shift) < 8 * m) ++shift;
  int const span = 2 * l * m;  // complex values per hi row
  int const* rev = l == 8 ? kRev16 : kRev8;
  for (int hi = 0; hi < m; ++hi) {
    int const rHi = ip[m + hi] >> shift;
    for (int lo = 0; lo < m; ++lo) {
      int const rLo = l == 8 ? 2 * ip[m + lo] : ip[m + lo];
      for (int mid = 0; mid < 2 * l; ++mid) {
        int const i = hi * span + mid * m + lo;
        int const r = rLo + rev[mid] * m + rHi;
        if (r > i) {
          T const xr = a[2 * i], xi = a[2 * i + 1];
          a[2 * i] = a[2 * r];
          a[2 * i + 1] = Conj ? -a[2 * r + 1] : a[2 * r + 1];
          a[2 * r] = xr;
          a[2 * r + 1] = Conj ? -xi : xi;
        } else if (Conj && r == i) {
          a[2 * i + 1] = -a[2 * i + 1];
        }
      }
    }
  }
}

}  // namespace

template <class T>
void bitrv2(int n, int const* ip, T* a) {
  bitrvRows<T, false>(n, ip, a);
}

template <class T>
void bitrv2conj(int n, int const* ip, T* a) {
  bitrvRows<T, true>(n, ip, a);
}

void makeipt(int nw, int* ip) {
  ip[2] = 0;
  ip[3] = 16;
  int m = 2;
  for (int l = nw; l > 32; l >>= 2) {
    int const m2 = m << 1, q = m2 << 3;
    for (int j = m; j < m2; ++j) {
      int const p = ip[j] << 2;
      ip[m + j] = p;
      ip[m2 + j] = p + q;
    }
    m = m2;
  }
}

// Level 0 from the cosine and sine, every deeper level from the one before it; the float
// member divides pi/4 by h in double and then works in float throughout.
template <class T>
void makewt(int nw, int* ip, T* w) {
  ip[0] = nw;
  ip[1] = 1;
  if (nw <= 2) return;
  int h = nw >> 1;
  T const delta = static_cast<T>(0.78539816339744830962 / h);
  T const delta3 = T(3) * delta;
  w[0] = T(1);
  w[1] = std::cos(delta * static_cast<T>(h));
  if (h == 4) {
    w[2] = std::cos(T(2) * delta);
    w[3] = std::sin(T(2) * delta);
  } else if (h > 4) {
    makeipt(nw, ip);
    w[2] = T(0.5) / std::cos(T(2) * delta);
    w[3] = T(0.5) / std::cos(T(6) * delta);
    for (int j = 4; j < h; j += 4) {
      T const x = delta * static_cast<T>(j), x3 = delta3 * static_cast<T>(j);
      w[j] = std::cos(x);
      w[j + 1] = std::sin(x);
      w[j + 2] = std::cos(x3);
      w[j + 3] = -std::sin(x3);
    }
  }
  int s0 = 0;
  while (h > 2) {
    int const s1 = s0 + h;
    h >>= 1;
    w[s1] = T(1);
    w[s1 + 1] = w[1];
    if (h == 4) {
      w[s1 + 2] = w[s0 + 4];
      w[s1 + 3] = w[s0 + 5];
    } else if (h > 4) {
      w[s1 + 2] = T(0.5) / w[s0 + 4];
      w[s1 + 3] = T(0.5) / w[s0 + 6];
      for (int j = 4; j < h; j += 4) {
        w[s1 + j] = w[s0 + 2 * j];
        w[s1 + j + 1] = w[s0 + 2 * j + 1];
        w[s1 + j + 2] = w[s0 + 2 * j + 2];
        w[s1 + j + 3] = w[s0 + 2 * j + 3];
      }
    }
    s0 = s1;
  }
}

template <class T>
void cftfsub(int n, T* a, int const* ip, int nw, T const* w) {
  if (n > 32) {
    cftf1st(n, a, w + nw - (n >> 2));
    if (n > 512)
      cftrec4(n, a, nw, w);
    else if (n > 128)
      cftleaf(n, 1, a, nw, w);
    else
      cftfx41(n, a, nw, w);
    bitrv2(n, ip, a);
  } else if (n == 32) {
    cftf161(a, w + nw - 8);
    permuteFixed(a, kRev16, false);
  } else if (n == 16) {
    cftf081(a, w);
    permuteFixed(a, kRev8, false);
  } else if (n == 8) {
    cftf040(a);
  } else if (n == 4) {
    cftx020(a);
  }
}

template <class T>
void cftbsub(int n, T* a, int const* ip, int nw, T const* w) {
  if (n > 32) {
    cftb1st(n, a, w + nw - (n >> 2));
    if (n > 512)
      cftrec4(n, a, nw, w);
    else if (n > 128)
      cftleaf(n, 1, a, nw, w);
    else
      cftfx41(n, a, nw, w);
    bitrv2conj(n, ip, a);
  } else if (n == 32) {
    cftf161(a, w + nw - 8);
    permuteFixed(a, kRev16, true);
  } else if (n == 16) {
    cftf081(a, w);
    permuteFixed(a, kRev8, true);
  } else if (n == 8) {
    cftb040(a);
  } else if (n == 4) {
    cftx020(a);
  }
}

template void makewt<float>(int, int*, float*);
template void makewt<double>(int, int*, double*);
template void cftfsub<float>(int, float*, int const*, int, float const*);
template void cftfsub<double>(int, double*, int const*, int, double const*);
template void cftbsub<float>(int, float*, int const*, int, float const*);
template void cftbsub<double>(int, double*, int const*, int, double const*);
template void bitrv2<float>(int, int const*, float*);
template void bitrv2<double>(int, int const*, double*);
template void bitrv2conj<float>(int, int const*, float*);
template void bitrv2conj<double>(int, int const*, double*);

}  // namespace libfft_implementation
