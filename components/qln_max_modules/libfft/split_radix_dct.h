// Discrete cosine transform of type II and its unscaled type III on a power-of-two size, folded
// into a half-size complex split-radix FFT, with its cosine table.
#pragma once

namespace libfft_implementation {

// ip[1] = nc and, for nc >= 2, the cosine table c[0 ... nc-1]: c[0] = cos(pi/4), c[nc/2] =
// c[0]/2, c[j] = cos(j d)/2 and c[nc-j] = sin(j d)/2 for 0 < j < nc/2, d = pi/(2 nc).
template <class T>
void makect(int nc, int* ip, T* c);

// In place over n values (a power of two, at least 2). isgn >= 0: type II,
// C_k = sum_j a_j cos(pi (j + 1/2) k/n); isgn < 0: type III, C_k = sum_j a_j cos(pi j (k + 1/2)/n).
// No scaling. ip and w: makewt(nw) with nw >= n/4 in w, then makect(nc) with nc >= n (a power
// of two) at w + nw; the tables are read as they are.
template <class T>
void ddct(int n, int isgn, T* a, int const* ip, T const* w);

}  // namespace libfft_implementation
