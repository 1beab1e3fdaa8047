// What the mixed-radix real and complex transforms share: the factorisation (trial divisors from
// a start list, then odd numbers, a factor 2 moved first) and 2 pi rounded to the element type.
#pragma once

namespace libfft_implementation {
namespace netlib {

// Fills ifac with n, the factor count and the factors in pass order; never writes more than
// kMaxFactors factors. Returns the number of factors n has (more than kMaxFactors: not planned).
int factorize(int n, int const (&startList)[4], int* ifac);

template <class T>
constexpr T kTwoPi = static_cast<T>(6.28318530717958647692528676655900577L);

}  // namespace netlib
}  // namespace libfft_implementation
