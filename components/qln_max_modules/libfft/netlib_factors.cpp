// Factorisation of transform sizes for the mixed-radix passes, and the test of which sizes the
// factor table and the work arrays can hold.

#include "libfft/netlib_factors.h"

#include <climits>

#include "libfft/netlib_fft.h"

namespace libfft_implementation {
namespace netlib {

int factorize(int n, int const (&startList)[4], int* ifac) {
  int rest = n, count = 0, trial = 0;
  for (int j = 0; rest > 1; ++j) {
    trial = j < 4 ? startList[j] : trial + 2;
    if (trial > rest / trial && j >= 4) trial = rest;  // what is left is prime
    while (rest % trial == 0) {
      rest /= trial;
      if (count < kMaxFactors) {
        ifac[2 + count] = trial;
        if (trial == 2 && count > 0) {
          for (int i = count; i > 0; --i) ifac[2 + i] = ifac[1 + i];
          ifac[2] = 2;
        }
      }
      ++count;
    }
  }
  ifac[0] = n;
  ifac[1] = count < kMaxFactors ? count : kMaxFactors;
  return count;
}

bool plannable(int n) {
  if (n < 2 || n > INT_MAX / 4) return false;
  int ifac[2 + kMaxFactors];
  static int const kReal[4] = {4, 2, 3, 5}, kComplex[4] = {3, 4, 2, 5};
  return factorize(n, kReal, ifac) <= kMaxFactors && factorize(n, kComplex, ifac) <= kMaxFactors;
}

}  // namespace netlib
}  // namespace libfft_implementation
