// Split-radix complex FFT of power-of-two sizes in the calling style of the published split-radix
// package (ip and w tables), serving only the split-radix DCT.
#pragma once

namespace libfft_implementation {

// Tables for transforms of up to 4 nw reals: ip[0] = nw, ip[1] = 1, the twiddle levels in
// w[0 ... nw-3] (level of half-size h at w + nw - 2h) and, when nw/2 > 4, the bit-reversal
// rows from ip[2] on. Any nw >= 1 is accepted; nothing is written past w[nw-2].
template <class T>
void makewt(int nw, int* ip, T* w);

// Bit-reversal rows: ip[m ... 2m-1] = 8 m r(j), r reversing the log2 m bits of j, for
// m = 2, 4, ... while the rounds last (one round per factor 4 of nw above 32).
void makeipt(int nw, int* ip);

// In place over n reals holding n/2 interleaved complex values, N = n/2, unscaled, natural
// order: cftfsub uses e^(+2 pi i jk/N), cftbsub e^(-2 pi i jk/N), and cftbsub(x) equals
// conj(cftfsub(conj(x))) bit for bit. n is a power of two (below 4 nothing happens); ip and
// w come from makewt(nw) with nw >= n/4.
template <class T>
void cftfsub(int n, T* a, int const* ip, int nw, T const* w);
template <class T>
void cftbsub(int n, T* a, int const* ip, int nw, T const* w);

// The bit-reversal permutation of the n/2 complex values (n >= 64, ip as above); the conj form
// also negates every imaginary part.
template <class T>
void bitrv2(int n, int const* ip, T* a);
template <class T>
void bitrv2conj(int n, int const* ip, T* a);

}  // namespace libfft_implementation
