// Mixed-radix FFTs for sizes that are not powers of two, in the calling style of the published
// periodic-transform package: tables made once per size, passes of radix 2 to 5 and any odd radix.
#pragma once

namespace libfft_implementation {
namespace netlib {

// Real transform. dffti allocates wsave (2n values: scratch, then the twiddle table) and ifac
// (15 ints: n, the factor count, the factors) with array new, stored into the references as
// soon as each exists. dfftf leaves the packed spectrum in r, unscaled: [0] X_0, [1] X_(n/2)
// (even n) or Im X_m (odd n = 2m+1), then (Re, Im) pairs from bin 1, odd n ending with Re X_m.
// dfftb takes that layout and returns the signal scaled by 1/n; the spectrum is destroyed.
// n >= 2; wsave and ifac must come from dffti for the same n.
template <class T>
void dffti(int n, T*& wsave, int*& ifac);
template <class T>
void dfftf(int n, T* r, T* wsave, int* ifac);
template <class T>
void dfftb(int n, T* r, T* wsave, int* ifac);

// Complex transform of n interleaved (re, im) values in place. zffti allocates wsave (4n
// values: scratch, then n twiddle pairs) and ifac (15 ints). zfftf is unscaled with exponent
// -2 pi i jk/n; zfftb uses +2 pi i jk/n and scales by 1/n. n >= 2.
template <class T>
void zffti(int n, T*& wsave, int*& ifac);
template <class T>
void zfftf(int n, T* c, T* wsave, int* ifac);
template <class T>
void zfftb(int n, T* c, T* wsave, int* ifac);

// The factor table holds at most this many factors, so sizes needing more are not planned.
constexpr int kMaxFactors = 13;

// True when n can be planned: 2 <= n, its factorisation fits the table and 4n fits an int.
bool plannable(int n);

}  // namespace netlib
}  // namespace libfft_implementation
