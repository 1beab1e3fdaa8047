// The factorisation shared by the mixed-radix real and complex transforms: trial divisors from
// a start list, then odd numbers, a factor 2 moved first.
#pragma once

namespace libfft_implementation {
namespace netlib {

// Fills ifac with n, the factor count and the factors in pass order; never writes more than
// kMaxFactors factors. Returns the number of factors n has (more than kMaxFactors: not planned).
int factorize(int n, int const (&startList)[4], int* ifac);

}  // namespace netlib
}  // namespace libfft_implementation
