// Mixed-radix complex FFT: tables, the two drivers and the passes of radix 2, 3, 4, 5 and any
// odd radix from 7, forward and backward by one sign, each pass followed by its twiddles.

#include <cmath>
#include <cstring>
#include <utility>

#include "libfft/netlib_factors.h"
#include "libfft/netlib_fft.h"

namespace libfft_implementation {
namespace netlib {

namespace {

// Cosines and sines for the radix 3 and 5 passes: tr11 and tr12 are the cosines of 72 and 144
// degrees. The primary template has no body, so an element type other than float or double fails
// to compile.
template <class T>
struct Consts;
template <>
struct Consts<float> {
  static constexpr float sin60 = 0.8660254f, tr11 = 0.309017f, tr12 = -0.809017f, sin72 = 0.95105654f,
                         sin144 = 0.58778524f;
};
template <>
struct Consts<double> {
  static constexpr double sin60 = 0.8660254037844386, tr11 = 0.30901699437494745, tr12 = -0.8090169943749475,
                          sin72 = 0.9510565162951535, sin144 = 0.5877852522924731;
};

// Trying 4 before 2 leaves at most one factor 2, which factorize then moves to the front: 24
// splits as 3, 4, 2 and runs as 2, 3, 4. plannable tests sizes with the same order, so the two
// lists must stay equal.
int const kComplexStart[4] = {3, 4, 2, 5};

// Output value (re, im) times pair w: conjugated forward (kSign -1), as it is backward (+1).
template <int kSign, class T>
inline void twiddled(T* out, T const* w, T re, T im) {
  // For w = (0, 1) and the value (1, 0), forward gives (0, -1) and backward (0, 1). The value
  // comes in by copy, so writing out[0] cannot disturb the line after it.
  out[0] = w[0] * re - kSign * w[1] * im;
  out[1] = w[0] * im + kSign * w[1] * re;
}

// Input holds the IP rows of a group side by side; output holds the L1 groups of a block side by
// side. This reordering in each pass replaces a separate bit-reversal step, and needs cc and ch to
// be distinct arrays. ido counts scalars, two per complex value: with ido = 4 and IP = 3, CC(0, 1,
// 2) is cc[28].
#define CC(a, b, c) cc[(a) + ido * ((b) + IP * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + L1 * (c))]

// Stores value (re, im) of row k of output block j, twiddled unless j = 0 or the rows hold one
// complex value.
#define STORE(j, w, re, im)                                  \
  do {                                                       \
    if ((j) == 0 || ido == 2) {                              \
      CH(i, k, j) = (re);                                    \
      CH(i + 1, k, j) = (im);                                \
    } else {                                                 \
      twiddled<kSign>(&CH(i, k, j), (w) + i, (re), (im));    \
    }                                                        \
  } while (0)

// Sum and difference of the two rows. With ido above 2, the first value of block 1 is multiplied
// by pair 0 of wa1 too, so that pair must be (1, 0).
template <int kSign, class T>
int pass2(int* idoP, int* l1P, T* cc, T* ch, T* wa1) {
  int const ido = *idoP, L1 = *l1P, IP = 2;
  for (int k = 0; k < L1; ++k)
    for (int i = 0; i < ido; i += 2) {
      STORE(0, wa1, CC(i, 0, k) + CC(i, 1, k), CC(i + 1, 0, k) + CC(i + 1, 1, k));
      STORE(1, wa1, CC(i, 0, k) - CC(i, 1, k), CC(i + 1, 0, k) - CC(i + 1, 1, k));
    }
  return 0;
}

template <int kSign, class T>
int pass3(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2) {
  int const ido = *idoP, L1 = *l1P, IP = 3;
  // The roots of radix 3 are -1/2 plus or minus i sin60, and the sign of taui alone sets the
  // direction.
  T const taur = T(-0.5), taui = kSign * Consts<T>::sin60;
  for (int k = 0; k < L1; ++k)
    for (int i = 0; i < ido; i += 2) {
      T const tr2 = CC(i, 1, k) + CC(i, 2, k), ti2 = CC(i + 1, 1, k) + CC(i + 1, 2, k);
      T const cr2 = CC(i, 0, k) + taur * tr2, ci2 = CC(i + 1, 0, k) + taur * ti2;
      // cr3 and ci3 hold the scaled difference before its turn by i, which is why the outputs
      // combine cr2 with ci3 and ci2 with cr3. A lone 1 in row 1 gives forward output 1 as (-0.5,
      // -0.866), the root itself.
      T const cr3 = taui * (CC(i, 1, k) - CC(i, 2, k)), ci3 = taui * (CC(i + 1, 1, k) - CC(i + 1, 2, k));
      STORE(0, wa1, CC(i, 0, k) + tr2, CC(i + 1, 0, k) + ti2);
      STORE(1, wa1, cr2 - ci3, ci2 + cr3);
      STORE(2, wa2, cr2 + ci3, ci2 - cr3);
    }
  return 0;
}

// The roots are 1, i, -1 and -i, so the butterfly needs additions and sign changes, with real
// multiplications left to the twiddles. A lone 1 in row 1 comes out forward as 1, -i, -1, i.
template <int kSign, class T>
int pass4(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2, T* wa3) {
  int const ido = *idoP, L1 = *l1P, IP = 4;
  for (int k = 0; k < L1; ++k)
    for (int i = 0; i < ido; i += 2) {
      T const tr1 = CC(i, 0, k) - CC(i, 2, k), ti1 = CC(i + 1, 0, k) - CC(i + 1, 2, k);
      T const tr2 = CC(i, 0, k) + CC(i, 2, k), ti2 = CC(i + 1, 0, k) + CC(i + 1, 2, k);
      T const tr3 = CC(i, 1, k) + CC(i, 3, k), ti3 = CC(i + 1, 1, k) + CC(i + 1, 3, k);
      // (x1 - x3) turned by -i forward, +i backward.
      T const tr4 = -kSign * (CC(i + 1, 1, k) - CC(i + 1, 3, k)), ti4 = kSign * (CC(i, 1, k) - CC(i, 3, k));
      STORE(0, wa1, tr2 + tr3, ti2 + ti3);
      STORE(1, wa1, tr1 + tr4, ti1 + ti4);
      STORE(2, wa2, tr2 - tr3, ti2 - ti3);
      STORE(3, wa3, tr1 - tr4, ti1 - ti4);
    }
  return 0;
}

template <int kSign, class T>
int pass5(int* idoP, int* l1P, T* cc, T* ch, T* wa1, T* wa2, T* wa3, T* wa4) {
  int const ido = *idoP, L1 = *l1P, IP = 5;
  T const tr11 = Consts<T>::tr11, tr12 = Consts<T>::tr12;
  T const ti11 = kSign * Consts<T>::sin72, ti12 = kSign * Consts<T>::sin144;
  for (int k = 0; k < L1; ++k)
    for (int i = 0; i < ido; i += 2) {
      // Rows 1 and 4, and rows 2 and 3, meet conjugate roots. Their sums therefore need just
      // cosines and their differences just sines, and each result serves two outputs.
      T const tr2 = CC(i, 1, k) + CC(i, 4, k), ti2 = CC(i + 1, 1, k) + CC(i + 1, 4, k);
      T const tr5 = CC(i, 1, k) - CC(i, 4, k), ti5 = CC(i + 1, 1, k) - CC(i + 1, 4, k);
      T const tr3 = CC(i, 2, k) + CC(i, 3, k), ti3 = CC(i + 1, 2, k) + CC(i + 1, 3, k);
      T const tr4 = CC(i, 2, k) - CC(i, 3, k), ti4 = CC(i + 1, 2, k) - CC(i + 1, 3, k);
      T const cr2 = CC(i, 0, k) + tr11 * tr2 + tr12 * tr3, ci2 = CC(i + 1, 0, k) + tr11 * ti2 + tr12 * ti3;
      // Output 2 doubles the angles: 72 becomes 144, and 144 becomes 288, whose cosine is that of
      // 72. Hence tr11 and tr12 change places here.
      T const cr3 = CC(i, 0, k) + tr12 * tr2 + tr11 * tr3, ci3 = CC(i + 1, 0, k) + tr12 * ti2 + tr11 * ti3;
      T const cr5 = ti11 * tr5 + ti12 * tr4, ci5 = ti11 * ti5 + ti12 * ti4;
      // The sine of 288 degrees is minus the sine of 72, which gives the minus sign on the ti11
      // terms.
      T const cr4 = ti12 * tr5 - ti11 * tr4, ci4 = ti12 * ti5 - ti11 * ti4;
      STORE(0, wa1, CC(i, 0, k) + tr2 + tr3, CC(i + 1, 0, k) + ti2 + ti3);
      STORE(1, wa1, cr2 - ci5, ci2 + cr5);
      STORE(2, wa2, cr3 - ci4, ci3 + cr4);
      STORE(3, wa3, cr3 + ci4, ci3 - cr4);
      STORE(4, wa4, cr2 + ci5, ci2 - cr5);
    }
  return 0;
}
#undef STORE
#undef CC
#undef CH

// Any odd radix: the sub-sequences j and ip - j paired as sums and differences, each output pair
// (l, ip - l) built from the cosine sum of the first and the sine sum of the second, with the
// radix's roots of unity read from pair 0 of the section's blocks. Rows of one complex value end
// in ch (nac 1); longer rows go back into cc (seen as c1, c2) twiddled (nac 0).
#define CC(a, b, c) cc[(a) + ido * ((b) + ip * (c))]
#define C1(a, b, c) c1[(a) + ido * ((b) + l1 * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + l1 * (c))]
#define C2(a, b) c2[(a) + idl1 * (b)]
#define CH2(a, b) ch2[(a) + idl1 * (b)]
// The caller passes one array as cc, c1 and c2 and another as ch and ch2; the names are different
// index views of the same storage. Data goes from cc to ch as sums and differences, back to cc as
// cosine and sine sums, then to ch as outputs. A step may overwrite a view just when the earlier
// contents have been used up.
template <int kSign, class T>
int passg(int* nac, int* idoP, int* ipP, int* l1P, int* idl1P, T* cc, T* c1, T* c2, T* ch, T* ch2, T* wa) {
  int const ido = *idoP, ip = *ipP, l1 = *l1P, idl1 = *idl1P;
  // Row 0 has no partner, so pairs run over j = 1 to ipph - 1: for ip = 7, ipph is 4 and the pairs
  // are (1, 6), (2, 5) and (3, 4).
  int const ipph = (ip + 1) / 2;
  // Groups outer when the rows are at least as long as there are groups.
  auto eachValue = [&](auto&& body) {
    if (ido >= l1) {
      for (int k = 0; k < l1; ++k)
        for (int i = 0; i < ido; ++i) body(i, k);
    } else {
      for (int i = 0; i < ido; ++i)
        for (int k = 0; k < l1; ++k) body(i, k);
    }
  };
  for (int j = 1; j < ipph; ++j) {
    int const jc = ip - j;
    eachValue([&](int i, int k) {
      CH(i, k, j) = CC(i, j, k) + CC(i, jc, k);
      CH(i, k, jc) = CC(i, j, k) - CC(i, jc, k);
    });
  }
  // From here ch holds the whole input in block order, so the next loop is free to overwrite cc
  // through C2.
  eachValue([&](int i, int k) { CH(i, k, 0) = CC(i, 0, k); });

  // Root l j of the radix is pair 0 of block (l j mod ip).
  for (int l = 1; l < ipph; ++l) {
    int const lc = ip - l;
    T const* root = wa + (l - 1) * ido;
    T const wr = root[0], wi = kSign * root[1];
    for (int ik = 0; ik < idl1; ++ik) {
      // The j = 1 term starts both sums by assignment, which clears the old input; later terms are
      // added. Block l takes the cosine sum and block lc the sine sum.
      C2(ik, l) = CH2(ik, 0) + wr * CH2(ik, 1);
      C2(ik, lc) = wi * CH2(ik, ip - 1);
    }
    for (int j = 2, m = l; j < ipph; ++j) {
      int const jc = ip - j;
      m += l;
      // Both m and l are below ip before the addition, so one subtraction is enough: for ip = 7
      // and l = 3, m runs 3, 6, 2. It cannot reach 0, because factorize delivers prime radices
      // here, and so the block index m - 1 stays in range.
      if (m >= ip) m -= ip;
      T const* r = wa + (m - 1) * ido;
      T const war = r[0], wai = kSign * r[1];
      for (int ik = 0; ik < idl1; ++ik) {
        C2(ik, l) += war * CH2(ik, j);
        C2(ik, lc) += wai * CH2(ik, jc);
      }
    }
  }
  // Output 0 is the plain sum of the rows. It has to wait until here because the cosine sums above
  // read row 0 from this block, and has to precede the next loop, which overwrites the pair sums.
  for (int j = 1; j < ipph; ++j)
    for (int ik = 0; ik < idl1; ++ik) CH2(ik, 0) += CH2(ik, j);
  // Output l is the cosine sum plus i times the sine sum, output ip - l the same minus.
  for (int j = 1; j < ipph; ++j) {
    int const jc = ip - j;
    for (int ik = 1; ik < idl1; ik += 2) {
      // ik - 1 is the real slot and ik the imaginary one. Multiplying the sine sum by i swaps its
      // parts and negates one, so each part of an output takes the other part of block jc.
      CH2(ik - 1, j) = C2(ik - 1, j) - C2(ik, jc);
      CH2(ik - 1, jc) = C2(ik - 1, j) + C2(ik, jc);
      CH2(ik, j) = C2(ik, j) + C2(ik - 1, jc);
      CH2(ik, jc) = C2(ik, j) - C2(ik - 1, jc);
    }
  }
  // One complex value per row means the last factor, with no twiddles left to apply, so the result
  // can stay in ch.
  if (ido == 2) {
    *nac = 1;
    return 0;
  }
  *nac = 0;
  for (int ik = 0; ik < idl1; ++ik) C2(ik, 0) = CH2(ik, 0);
  for (int j = 1; j < ip; ++j)
    for (int k = 0; k < l1; ++k) {
      // The first value of each row has twiddle 1 and is copied. It must not go through twiddled,
      // because pair 0 of the block holds a root of the radix instead of 1.
      C1(0, k, j) = CH(0, k, j);
      C1(1, k, j) = CH(1, k, j);
    }
  for (int j = 1; j < ip; ++j) {
    T const* w = wa + (j - 1) * ido;
    // Puts the longer run in the inner loop; both orders compute the same values.
    if (ido / 2 <= l1) {
      for (int i = 2; i < ido; i += 2)
        for (int k = 0; k < l1; ++k) twiddled<kSign>(&C1(i, k, j), w + i, CH(i, k, j), CH(i + 1, k, j));
    } else {
      for (int k = 0; k < l1; ++k)
        for (int i = 2; i < ido; i += 2) twiddled<kSign>(&C1(i, k, j), w + i, CH(i, k, j), CH(i + 1, k, j));
    }
  }
  return 0;
}
#undef CC
#undef C1
#undef CH
#undef C2
#undef CH2

// The wrappers from here to passb_ fix the direction: passf names use sign -1, passb names +1.
template <class T>
int passf2_(int* ido, int* l1, T* cc, T* ch, T* wa1) { return pass2<-1>(ido, l1, cc, ch, wa1); }
template <class T>
int passb2_(int* ido, int* l1, T* cc, T* ch, T* wa1) { return pass2<1>(ido, l1, cc, ch, wa1); }
template <class T>
int passf3_(int* ido, int* l1, T* cc, T* ch, T* wa1, T* wa2) { return pass3<-1>(ido, l1, cc, ch, wa1, wa2); }
template <class T>
int passb3_(int* ido, int* l1, T* cc, T* ch, T* wa1, T* wa2) { return pass3<1>(ido, l1, cc, ch, wa1, wa2); }
template <class T>
int passf4_(int* ido, int* l1, T* cc, T* ch, T* wa1, T* wa2, T* wa3) { return pass4<-1>(ido, l1, cc, ch, wa1, wa2, wa3); }
template <class T>
int passb4_(int* ido, int* l1, T* cc, T* ch, T* wa1, T* wa2, T* wa3) { return pass4<1>(ido, l1, cc, ch, wa1, wa2, wa3); }
template <class T>
int passf5_(int* ido, int* l1, T* cc, T* ch, T* wa1, T* wa2, T* wa3, T* wa4) {
  return pass5<-1>(ido, l1, cc, ch, wa1, wa2, wa3, wa4);
}
template <class T>
int passb5_(int* ido, int* l1, T* cc, T* ch, T* wa1, T* wa2, T* wa3, T* wa4) {
  return pass5<1>(ido, l1, cc, ch, wa1, wa2, wa3, wa4);
}
template <class T>
int passf_(int* nac, int* ido, int* ip, int* l1, int* idl1, T* cc, T* c1, T* c2, T* ch, T* ch2, T* wa) {
  return passg<-1>(nac, ido, ip, l1, idl1, cc, c1, c2, ch, ch2, wa);
}
template <class T>
int passb_(int* nac, int* ido, int* ip, int* l1, int* idl1, T* cc, T* c1, T* c2, T* ch, T* ch2, T* wa) {
  return passg<1>(nac, ido, ip, l1, idl1, cc, c1, c2, ch, ch2, wa);
}

// Writes, for each factor, ip - 1 blocks of r pairs; pair m of block j is the cosine and sine of 2
// pi m j l1 / n. The blocks take n - 1 pairs in total and the last block writes one pair past its
// end, so wa needs 2n values. For n = 6 the factors 2, 3 give one block of three pairs, then two
// blocks of one.
template <class T>
int cffti1_(int* nP, T* wa, int* ifac) {
  int const n = *nP;
  factorize(n, kComplexStart, ifac);
  int const nf = ifac[1];
  T const argh = kTwoPi<T> / T(n);
  T* pair = wa;  // pair 0 of the current block
  int l1 = 1;
  for (int f = 0; f < nf; ++f) {
    int const ip = ifac[2 + f], r = n / (l1 * ip);
    int ld = 0;
    for (int j = 1; j < ip; ++j) {
      T* const first = pair;
      // Also replaces the extra pair that the previous block left in this place.
      first[0] = T(1);
      first[1] = T(0);
      ld += l1;
      T const argld = T(ld) * argh;
      T fi = 0;
      for (int m = 1; m <= r; ++m) {
        pair += 2;
        fi += T(1);
        // Each angle is a fresh product, so rounding does not build up along the block.
        T const arg = fi * argld;
        pair[0] = std::cos(arg);
        pair[1] = std::sin(arg);
      }
      // The general pass finds the radix's root of unity in pair 0.
      if (ip > 5) {
        // The last angle, with m = r, is 2 pi j / ip. For n = 14 with factors 2, 7, block 3 of the
        // second factor has ld = 6 and gets 6/14 = 3/7 of a turn.
        first[0] = pair[0];
        first[1] = pair[1];
      }
    }
    l1 *= ip;
  }
  return 0;
}

// Runs the factors in table order, with data and other trading places after each pass that leaves
// its result in the second array. l1 is the product of the radices done so far. Since the first 2n
// values of wsave are scratch, two transforms must not use the same wsave at once.
template <int kSign, class T>
void drive(int n, T* c, T* wsave, int* ifac) {
  int const nf = ifac[1];
  T* data = c;
  T* other = wsave;
  T* w = wsave + 2 * n;
  int l1 = 1;
  for (int f = 0; f < nf; ++f) {
    // For n = 6 with factors 2, 3, ido goes 6, 2 and l1 goes 1, 2; ido reaches 2 at the last
    // factor.
    int ip = ifac[2 + f], l2 = ip * l1, ido = 2 * (n / l2), idl1 = ido * l1;
    bool flip = true;
    bool const forward = kSign < 0;
    switch (ip) {
      case 2: forward ? passf2_(&ido, &l1, data, other, w) : passb2_(&ido, &l1, data, other, w); break;
      case 3:
        forward ? passf3_(&ido, &l1, data, other, w, w + ido) : passb3_(&ido, &l1, data, other, w, w + ido);
        break;
      case 4:
        forward ? passf4_(&ido, &l1, data, other, w, w + ido, w + 2 * ido)
                : passb4_(&ido, &l1, data, other, w, w + ido, w + 2 * ido);
        break;
      case 5:
        forward ? passf5_(&ido, &l1, data, other, w, w + ido, w + 2 * ido, w + 3 * ido)
                : passb5_(&ido, &l1, data, other, w, w + ido, w + 2 * ido, w + 3 * ido);
        break;
      default: {
        int nac = 0;
        forward ? passf_(&nac, &ido, &ip, &l1, &idl1, data, data, data, other, other, w)
                : passb_(&nac, &ido, &ip, &l1, &idl1, data, data, data, other, other, w);
        // With nac 0 the general pass has put its result back in data, so a swap would hand stale
        // values to the next pass.
        flip = nac == 1;
      }
    }
    if (flip) std::swap(data, other);
    l1 = l2;
    // Steps over this factor's ip - 1 blocks, matching the order in which cffti1_ wrote them.
    w += (ip - 1) * ido;
  }
  // An odd number of swaps leaves the result in the scratch half: n = 3 has one pass and needs the
  // copy, n = 6 has two and does not.
  if (data != c) std::memcpy(c, data, sizeof(T) * 2 * static_cast<size_t>(n));
}

}  // namespace

// The 15 ints are two header entries plus kMaxFactors factors. A size with more factors would get
// a cut-off table, so n must pass plannable first. The caller owns both arrays and releases them
// with delete[].
template <class T>
void zffti(int n, T*& wsave, int*& ifac) {
  wsave = new T[4 * static_cast<size_t>(n)];
  ifac = new int[15];
  cffti1_(&n, wsave + 2 * n, ifac);
}

template <class T>
void zfftf(int n, T* c, T* wsave, int* ifac) {
  drive<-1>(n, c, wsave, ifac);
}

template <class T>
void zfftb(int n, T* c, T* wsave, int* ifac) {
  drive<1>(n, c, wsave, ifac);
  // Makes a round trip return its input up to rounding: (1, 0, 0) transforms to three ones, whose
  // backward sum is (3, 0, 0) before the scaling by 1/3.
  T const s = T(1) / T(n);
  for (int i = 0; i < 2 * n; ++i) c[i] *= s;
}

// The template bodies are in this source file, so other sources can link just to the types
// instantiated here.
template void zffti<float>(int, float*&, int*&);
template void zffti<double>(int, double*&, int*&);
template void zfftf<float>(int, float*, float*, int*);
template void zfftf<double>(int, double*, double*, int*);
template void zfftb<float>(int, float*, float*, int*);
template void zfftb<double>(int, double*, double*, int*);

}  // namespace netlib
}  // namespace libfft_implementation
