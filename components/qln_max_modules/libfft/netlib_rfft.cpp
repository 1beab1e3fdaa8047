// Mixed-radix real FFT: tables, the forward and backward drivers, and their passes: the
// butterflies of radix 2 to 5 and the general odd-radix pass, which pairs the sub-sequences j and
// ip - j and sums them with rotations stepped by recurrence in a wider type.

#include <cmath>
#include <cstring>

#include "libfft/netlib_factors.h"
#include "libfft/netlib_fft.h"

namespace libfft_implementation {
namespace netlib {

namespace {

// The even radices stand ahead of the odd ones, and the passes depend on that order in ifac. In a
// pass ido is the product of the factors after its own, and the passes for 3, 5 and other odd
// radices skip element ido - 1 when ido is even. Once an odd factor appears, those after it must
// be odd too.
int const kRealStart[4] = {4, 2, 3, 5};

// Forward passes read cc as ip sub-sequences of L1 groups and write ch as L1 groups of ip rows,
// with ido values innermost in both. The two shapes index the same number of elements differently,
// so cc and ch must not overlap.
#define CC(a, b, c) cc[(a) + ido * ((b) + L1 * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + 2 * (c))]
// Forward radix 2: joins two half-length spectra into one. A group holds bin 0, then (real,
// imaginary) pairs, and for an even ido a last real value. With ido = 1 and L1 = 1 the input 3, 1
// becomes 4, 2.
template <class T>
int radf2_(int* idoP, int* l1P, T* cc, T* ch, T* wa1) {
  int const ido = *idoP, L1 = *l1P;
  for (int k = 0; k < L1; ++k) {
    CH(0, 0, k) = CC(0, k, 0) + CC(0, k, 1);
    CH(ido - 1, 1, k) = CC(0, k, 0) - CC(0, k, 1);
  }
  // For an even ido the last element has no mirror partner, since there ic would equal i. Its
  // twiddle is -i, so the second input becomes a purely imaginary value and needs a sign change
  // but no multiplication.
  if (ido % 2 == 0)
    for (int k = 0; k < L1; ++k) {
      CH(0, 1, k) = -CC(ido - 1, k, 1);
      CH(ido - 1, 0, k) = CC(ido - 1, k, 0);
    }
  // With ido of 1 or 2 there are no pairs between the first and last elements, and wa1 is never
  // read.
  if (ido <= 2) return 0;
  for (int k = 0; k < L1; ++k)
    for (int i = 2; i < ido; i += 2) {
      int const ic = ido - i;
      // Multiplies by the conjugate of the stored twiddle (cos, sin), which gives the forward sign
      // of the exponent. The backward pass uses the same table unconjugated.
      T const tr2 = wa1[i - 2] * CC(i - 1, k, 1) + wa1[i - 1] * CC(i, k, 1);
      T const ti2 = wa1[i - 2] * CC(i, k, 1) - wa1[i - 1] * CC(i - 1, k, 1);
      CH(i - 1, 0, k) = CC(i - 1, k, 0) + tr2;
      // The difference belongs to a bin in the upper half of the spectrum. For real input that bin
      // is the conjugate of one in the lower half, so it is stored mirrored at ic with the
      // imaginary part negated.
      CH(ic - 1, 1, k) = CC(i - 1, k, 0) - tr2;
      CH(i, 0, k) = ti2 + CC(i, k, 0);
      CH(ic, 1, k) = ti2 - CC(i, k, 0);
    }
  return 0;
}
#undef CC
#undef CH

// The backward passes swap the two shapes: cc now has the layout the forward pass wrote, and ch
// the one it read.
#define CC(a, b, c) cc[(a) + ido * ((b) + 2 * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + L1 * (c))]
// Backward radix 2, without the factor 1/2: after radf2_ it returns twice the input. The 4, 2 made
// from 3, 1 comes back as 6, 2, and dfftb scales once at its end.
template <class T>
int radb2_(int* idoP, int* l1P, T* cc, T* ch, T* wa1) {
  int const ido = *idoP, L1 = *l1P;
  for (int k = 0; k < L1; ++k) {
    CH(0, k, 0) = CC(0, 0, k) + CC(ido - 1, 1, k);
    CH(0, k, 1) = CC(0, 0, k) - CC(ido - 1, 1, k);
  }
  if (ido % 2 == 0)
    for (int k = 0; k < L1; ++k) {
      // The first and last elements are doubled because the stored half of the spectrum stands for
      // its conjugate too. The minus sign in the second line undoes the one radf2_ applied.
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
      // The twiddle comes after the butterfly here, while the forward pass applies it before,
      // because the steps are undone in reverse order.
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
  // taur and taui are the cosine and sine of 120 degrees. The tr11, ti11 pair belongs to 72
  // degrees and the tr12, ti12 pair to 144. sqrt2 is twice hsqt2, since the backward radix 4 pass
  // merges a doubling into that factor.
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
// Forward radix 3, for odd ido only: an even one would leave element ido - 1 of the rows
// unhandled. With ido = 1 and L1 = 1 the input 1, 2, 4 has cr2 = 6 and gives 7, then 1 - 3 = -2
// and 0.866 * 2 = 1.732, which are bin 0 and the real and imaginary parts of bin 1.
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
      // The differences are taken crosswise, imaginary parts into tr3 and real parts into ti3,
      // because the sine term is multiplied by -i.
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
    // With ido = 1 and L1 = 1 the input 1, 2, 3, 4 has tr1 = 6 and tr2 = 4. The output is 10, -2,
    // 2, -2: bin 0, the real and imaginary parts of bin 1, and the real bin 2.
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
    // An odd ido has been covered in full by the pairs. Only an even one has the unpaired last
    // element treated below, and ido = 2 reaches it without entering the pair loop.
    if (ido % 2 == 1) return 0;
  }
  for (int k = 0; k < L1; ++k) {
    // At the last element the three twiddles are turns of 45, 90 and 135 degrees. They reduce to
    // the factor hsqt2 and sign changes, so the table is not read here.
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
    // Inputs 1 and 4, and 2 and 3, have conjugate rotations. Their sums need only cosines and
    // their differences only sines, which halves the multiplications.
    T const cr2 = CC(0, k, 4) + CC(0, k, 1), ci5 = CC(0, k, 4) - CC(0, k, 1);
    T const cr3 = CC(0, k, 3) + CC(0, k, 2), ci4 = CC(0, k, 3) - CC(0, k, 2);
    CH(0, 0, k) = CC(0, k, 0) + cr2 + cr3;
    CH(ido - 1, 1, k) = CC(0, k, 0) + tr11 * cr2 + tr12 * cr3;
    CH(0, 2, k) = ti11 * ci5 + ti12 * ci4;
    // The second output doubles the angles: 72 becomes 144 degrees and 144 becomes 288. The cosine
    // of 288 equals that of 72 while its sine is the negative, so the tr constants swap places and
    // ti11 gets a minus sign in the fifth row.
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
// Backward radix 3, again for odd ido only and without the factor 1/3. The 7, -2, 1.732 of the
// radf3_ example gives tr2 = -4, cr2 = 9 and ci3 = 3, hence 3, 6, 12, three times the original 1,
// 2, 4.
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
    // Rows 0 and 3 hold bins 0 and 2 of the group, both real at this element. Rows 1 and 2 hold
    // the parts of bin 1, doubled to account for its conjugate.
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
    // sqrt2 is hsqt2 from the forward pass times the doubling that tr2 + tr2 and ti2 + ti2 write
    // out as a sum.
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
      // Recombines the cosine part with i times the sine part. Outputs 1 and 4, and 2 and 3,
      // differ only in the sign of the sine part, and all four are then twiddled.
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

// The general passes' loops over the pairs (i - 1, i), i = 2, 4, ... < ido, of every group k:
// innermost over the groups when groupsInner, as the sizes favour.
template <class F>
inline void forPairs(int ido, int l1, bool groupsInner, F&& body) {
  // Both orders visit the same pairs, so a body must not depend on the order of the calls. With
  // ido = 1 there are no calls. An even ido would leave out element ido - 1.
  if (groupsInner) {
    for (int i = 2; i < ido; i += 2)
      for (int k = 0; k < l1; ++k) body(i, k);
  } else {
    for (int k = 0; k < l1; ++k)
      for (int i = 2; i < ido; i += 2) body(i, k);
  }
}

// Every element i < ido of every group k, innermost over the elements when elementsInner.
template <class F>
inline void forElements(int ido, int l1, bool elementsInner, F&& body) {
  if (elementsInner) {
    for (int k = 0; k < l1; ++k)
      for (int i = 0; i < ido; ++i) body(i, k);
  } else {
    for (int i = 0; i < ido; ++i)
      for (int k = 0; k < l1; ++k) body(i, k);
  }
}

// Declared without a definition, so a precision other than float or double fails to compile.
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

// cos and sin of 2 pi lj/ip for the general passes, stepped by v <- v * step in the wider type
// and rounded once: stepped in T they drift an ulp or so per step, and most primes from 29 on
// then missed the transform's error bound, by up to 7 times.
template <class T>
struct Rotation {
  using W = typename Wider<T>::type;
  W re, im;
  void turn(Rotation const& by) {
    // The new real part waits in h because the next line still needs the old one.
    W const h = by.re * re - by.im * im;
    im = by.re * im + by.im * re;
    re = h;
  }
  T cosine() const { return static_cast<T>(re); }
  T sine() const { return static_cast<T>(im); }
};

// The cosine and sine sums of the paired sub-sequences, columns of idl1 values: out column l is
// in 0 + sum_j cos(2 pi lj/ip) in j and out column ip - l is sum_j sin(2 pi lj/ip) in (ip - j),
// for 0 < l, j < (ip + 1)/2. The root is computed on each call, the rotations stepped from it.
template <class T>
void rotateColumns(int ip, int idl1, T const* in, T* out) {
  using W = typename Wider<T>::type;
  // With ip = 7, ipph is 4, so l and j run over 1 to 3 and columns 4 to 6 are reached as ip - l
  // and ip - j.
  int const ipph = (ip + 1) / 2;
  W const arg = kTwoPi<W> / W(ip);
  Rotation<T> const root{std::cos(arg), std::sin(arg)};
  auto column = [idl1](auto* base, int j) { return base + static_cast<long>(idl1) * j; };
  Rotation<T> a1{1, 0};
  for (int l = 1; l < ipph; ++l) {
    T* const cosSum = column(out, l);
    T* const sinSum = column(out, ip - l);
    a1.turn(root);
    T const ar1 = a1.cosine(), ai1 = a1.sine();
    T const *in0 = in, *in1 = column(in, 1), *inLast = column(in, ip - 1);
    // The j = 1 terms are assigned, not added, so out needs no clearing. Column 0 of out is left
    // alone, and the callers keep their own data there. in and out must not overlap.
    for (int ik = 0; ik < idl1; ++ik) {
      cosSum[ik] = in0[ik] + ar1 * in1[ik];
      sinSum[ik] = ai1 * inLast[ik];
    }
    // Starts at the angle of j = 1 and turns by a1 for each further j. For ip = 7 and l = 2 the
    // angles are 2, 4 and 6 sevenths of a circle.
    Rotation<T> a2 = a1;
    for (int j = 2; j < ipph; ++j) {
      a2.turn(a1);
      T const ar2 = a2.cosine(), ai2 = a2.sine();
      T const *inJ = column(in, j), *inJc = column(in, ip - j);
      for (int ik = 0; ik < idl1; ++ik) {
        cosSum[ik] += ar2 * inJ[ik];
        sinSum[ik] += ai2 * inJc[ik];
      }
    }
  }
}

// General odd radix, forward. ido > 1: the data in cc (seen as c1, c2) come back in cc, ch (ch2)
// is scratch; ido = 1: reads ch, writes cc. The sub-sequences are twiddled, paired as sums
// x_j + x_(ip-j) and differences, and each output pair (l, ip - l) is the cosine sum of the first
// and the sine sum of the second.
#define CC(a, b, c) cc[(a) + ido * ((b) + ip * (c))]
// C1 and C2 are two views of one layout: C2 joins the element and group indices into ik = a + ido
// * b. The drivers pass one pointer for cc, c1 and c2 and another for ch and ch2, so a write
// through one view changes what the others read.
#define C1(a, b, c) c1[(a) + ido * ((b) + l1 * (c))]
#define CH(a, b, c) ch[(a) + ido * ((b) + l1 * (c))]
#define C2(a, b) c2[(a) + idl1 * (b)]
#define CH2(a, b) ch2[(a) + idl1 * (b)]
template <class T>
int radfg_(int* idoP, int* ipP, int* l1P, int* idl1P, T* cc, T* c1, T* c2, T* ch, T* ch2, T* wa) {
  int const ido = *idoP, ip = *ipP, l1 = *l1P, idl1 = *idl1P;
  int const ipph = (ip + 1) / 2, nbd = (ido - 1) / 2;
  // The values have no twiddles when ido is 1. Only column 0 is copied, because rotateColumns
  // reads it from c2, and the other columns are filled by the pairing below.
  if (ido == 1) {
    for (int ik = 0; ik < idl1; ++ik) C2(ik, 0) = CH2(ik, 0);
  } else {
    for (int ik = 0; ik < idl1; ++ik) CH2(ik, 0) = C2(ik, 0);
    for (int j = 1; j < ip; ++j)
      for (int k = 0; k < l1; ++k) CH(0, k, j) = C1(0, k, j);
    for (int j = 1; j < ip; ++j) {
      // The twiddles of sub-sequence j take a row of ido values, the spacing rffti1_ writes.
      // Column 0 has no row because its twiddle is 1.
      T const* w = wa + (j - 1) * ido;
      forPairs(ido, l1, nbd <= l1, [&](int i, int k) {
        CH(i - 1, k, j) = w[i - 2] * C1(i - 1, k, j) + w[i - 1] * C1(i, k, j);
        CH(i, k, j) = w[i - 2] * C1(i, k, j) - w[i - 1] * C1(i - 1, k, j);
      });
    }
    for (int j = 1; j < ipph; ++j) {
      int const jc = ip - j;
      forPairs(ido, l1, nbd < l1, [&](int i, int k) {
        C1(i - 1, k, j) = CH(i - 1, k, j) + CH(i - 1, k, jc);
        // Column jc receives the difference x_j - x_jc times -i: the real part comes from the
        // imaginary parts, and the imaginary part from the real parts with the sign turned. The
        // sine sums can then be added and subtracted with real factors.
        C1(i - 1, k, jc) = CH(i, k, j) - CH(i, k, jc);
        C1(i, k, j) = CH(i, k, j) + CH(i, k, jc);
        C1(i, k, jc) = CH(i - 1, k, jc) - CH(i - 1, k, j);
      });
    }
  }
  for (int j = 1; j < ipph; ++j) {
    int const jc = ip - j;
    for (int k = 0; k < l1; ++k) {
      C1(0, k, j) = CH(0, k, j) + CH(0, k, jc);
      C1(0, k, jc) = CH(0, k, jc) - CH(0, k, j);
    }
  }

  rotateColumns(ip, idl1, c2, ch2);
  // Bin 0 is the plain sum of all sub-sequences: column 0, which ch2 already holds, plus the pair
  // sums.
  for (int j = 1; j < ipph; ++j)
    for (int ik = 0; ik < idl1; ++ik) CH2(ik, 0) += C2(ik, j);

  // From here cc is overwritten in its output shape, which shares memory with c1 and c2. The sums
  // must therefore all be in ch by now.
  forElements(ido, l1, ido >= l1, [&](int i, int k) { CC(i, 0, k) = CH(i, k, 0); });
  for (int j = 1; j < ipph; ++j) {
    int const jc = ip - j, j2 = 2 * j;
    for (int k = 0; k < l1; ++k) {
      CC(ido - 1, j2 - 1, k) = CH(0, k, j);
      CC(0, j2, k) = CH(0, k, jc);
    }
  }
  if (ido == 1) return 0;
  for (int j = 1; j < ipph; ++j) {
    int const jc = ip - j, j2 = 2 * j;
    forPairs(ido, l1, nbd < l1, [&](int i, int k) {
      int const ic = ido - i;
      // Cosine sum plus sine sum is output j. Their difference is output ip - j, stored as its
      // conjugate at the mirrored position ic.
      CC(i - 1, j2, k) = CH(i - 1, k, j) + CH(i - 1, k, jc);
      CC(ic - 1, j2 - 1, k) = CH(i - 1, k, j) - CH(i - 1, k, jc);
      CC(i, j2, k) = CH(i, k, j) + CH(i, k, jc);
      CC(ic, j2 - 1, k) = CH(i, k, jc) - CH(i, k, j);
    });
  }
  return 0;
}

// General odd radix, backward: the forward steps undone in reverse order, without the 1/ip. The
// result stays in cc (c1) for ido > 1 and lands in ch for ido = 1.
template <class T>
int radbg_(int* idoP, int* ipP, int* l1P, int* idl1P, T* cc, T* c1, T* c2, T* ch, T* ch2, T* wa) {
  int const ido = *idoP, ip = *ipP, l1 = *l1P, idl1 = *idl1P;
  int const ipph = (ip + 1) / 2, nbd = (ido - 1) / 2;
  forElements(ido, l1, ido >= l1, [&](int i, int k) { CH(i, k, 0) = CC(i, 0, k); });
  for (int j = 1; j < ipph; ++j) {
    int const jc = ip - j, j2 = 2 * j;
    for (int k = 0; k < l1; ++k) {
      // Doubled because a stored bin also stands for its conjugate, which the packed form leaves
      // out.
      CH(0, k, j) = CC(ido - 1, j2 - 1, k) + CC(ido - 1, j2 - 1, k);
      CH(0, k, jc) = CC(0, j2, k) + CC(0, j2, k);
    }
  }
  if (ido != 1)
    for (int j = 1; j < ipph; ++j) {
      int const jc = ip - j, j2 = 2 * j;
      forPairs(ido, l1, nbd < l1, [&](int i, int k) {
        int const ic = ido - i;
        CH(i - 1, k, j) = CC(i - 1, j2, k) + CC(ic - 1, j2 - 1, k);
        CH(i - 1, k, jc) = CC(i - 1, j2, k) - CC(ic - 1, j2 - 1, k);
        CH(i, k, j) = CC(i, j2, k) - CC(ic, j2 - 1, k);
        CH(i, k, jc) = CC(i, j2, k) + CC(ic, j2 - 1, k);
      });
    }

  rotateColumns(ip, idl1, ch2, c2);
  // Must follow rotateColumns, which reads the untouched column 0 of ch2 as its in 0 term. It must
  // also precede the next loop, which overwrites the columns added here.
  for (int j = 1; j < ipph; ++j)
    for (int ik = 0; ik < idl1; ++ik) CH2(ik, 0) += CH2(ik, j);

  for (int j = 1; j < ipph; ++j) {
    int const jc = ip - j;
    for (int k = 0; k < l1; ++k) {
      CH(0, k, j) = C1(0, k, j) - C1(0, k, jc);
      CH(0, k, jc) = C1(0, k, j) + C1(0, k, jc);
    }
  }
  if (ido == 1) return 0;
  for (int j = 1; j < ipph; ++j) {
    int const jc = ip - j;
    forPairs(ido, l1, nbd < l1, [&](int i, int k) {
      // Adds i times the sine sum to the cosine sum for output j and subtracts it for ip - j, so
      // real and imaginary parts cross over.
      CH(i - 1, k, j) = C1(i - 1, k, j) - C1(i, k, jc);
      CH(i - 1, k, jc) = C1(i - 1, k, j) + C1(i, k, jc);
      CH(i, k, j) = C1(i, k, j) + C1(i - 1, k, jc);
      CH(i, k, jc) = C1(i, k, j) - C1(i - 1, k, jc);
    });
  }

  // The twiddled result goes back to cc, which is why dfftb does not swap its buffers after this
  // pass when ido > 1.
  for (int ik = 0; ik < idl1; ++ik) C2(ik, 0) = CH2(ik, 0);
  for (int j = 1; j < ip; ++j)
    for (int k = 0; k < l1; ++k) C1(0, k, j) = CH(0, k, j);
  for (int j = 1; j < ip; ++j) {
    T const* w = wa + (j - 1) * ido;
    forPairs(ido, l1, nbd <= l1, [&](int i, int k) {
      C1(i - 1, k, j) = w[i - 2] * CH(i - 1, k, j) - w[i - 1] * CH(i, k, j);
      C1(i, k, j) = w[i - 2] * CH(i, k, j) + w[i - 1] * CH(i - 1, k, j);
    });
  }
  return 0;
}
#undef CC
#undef C1
#undef CH
#undef C2
#undef CH2

template <class T>
int rffti1_(int* nP, T* wa, int* ifac) {
  int const n = *nP;
  factorize(n, kRealStart, ifac);
  int const nf = ifac[1];
  T const argh = kTwoPi<T> / T(n);
  int is = 0, l1 = 1;
  // The last factor is left out because its pass has ido = 1 and needs no twiddles. A size with a
  // single factor writes no table at all.
  for (int k = 0; k < nf - 1; ++k) {
    int const ip = ifac[2 + k], l2 = l1 * ip, ido = n / l2;
    int ld = 0;
    for (int j = 1; j < ip; ++j) {
      // The angle for pair i of row j is i * j * l1 * 2 pi / n. For n = 12 with factors 4, 3 the
      // first pass has ido = 3, and its rows start at 0, 3 and 6. Row 1 holds the cosine and sine
      // of 30 degrees, and the third slot of a row stays unwritten and unread.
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
  // The first n values are the scratch buffer of the passes, the second n the twiddles. The
  // pointer goes straight into the caller's variable, so the owner can free it if the next
  // allocation throws.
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
  // iw counts from 1, hence the - 1 where w is formed. The passes run from the last factor to the
  // first and step iw back by (ip - 1) * ido. For n = 12 with factors 4, 3 it goes from 12 to 10
  // and then to 1, the start of the table.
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
        // The general pass returns its result in its cc argument. For ido > 1 that is data itself,
        // so no swap follows. For ido = 1 the buffers are passed in exchanged roles, the result
        // lands in other, and the usual swap applies.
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
  // After an odd number of swaps the result lies in the scratch half of wsave and must be copied
  // back.
  if (data != r) std::memcpy(r, data, sizeof(T) * static_cast<size_t>(n));
  // The passes end with the highest bin; the packed layout keeps it in slot 1.
  T const last = r[n - 1];
  // For the input 1, 2, 3, 4 the passes leave 10, -2, 2, -2, and the shift makes it 10, -2, -2, 2.
  // With an odd n, slot 1 gets the imaginary part of the highest bin instead of a real bin. n must
  // be at least 2, or the length n - 2 would wrap around.
  std::memmove(r + 2, r + 1, sizeof(T) * static_cast<size_t>(n - 2));
  r[1] = last;
}

template <class T>
void dfftb(int n, T* r, T* wsave, int* ifac) {
  // Undoes the packing at the end of dfftf. Slot 1 is saved first because the move overwrites it.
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
        // Unlike the forward pass, radbg_ takes its input in cc in both cases. Only with ido = 1
        // does the result end in other.
        flip = ido == 1;
    }
    if (flip) std::swap(data, other);
    l1 = l2;
    iw += (ip - 1) * ido;
  }
  if (data != r) std::memcpy(r, data, sizeof(T) * static_cast<size_t>(n));
  // A pass of radix ip leaves its values ip times too large, and the factors multiply to n. One
  // scaling here makes dfftb the inverse of dfftf.
  T const s = T(1) / T(n);
  for (int i = 0; i < n; ++i) r[i] *= s;
}

// The templates are defined in this source file, so other files can link only to the two
// precisions instantiated here.
template void dffti<float>(int, float*&, int*&);
template void dffti<double>(int, double*&, int*&);
template void dfftf<float>(int, float*, float*, int*);
template void dfftf<double>(int, double*, double*, int*);
template void dfftb<float>(int, float*, float*, int*);
template void dfftb<double>(int, double*, double*, int*);

}  // namespace netlib
}  // namespace libfft_implementation
