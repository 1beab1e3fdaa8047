// The library's random numbers: rand48, the 48-bit linear congruential generator of the
// drand48 family, and uniform_01, its uniform distribution on [0, 1].
#pragma once

#include <cstdint>

namespace lorvek {
namespace random {

class rand48 {
 public:
  using result_type = std::uint32_t;
  static constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;
  static constexpr std::uint64_t kIncrement = 0xBULL;

  explicit rand48(std::uint64_t seedValue = 0) { seed(seedValue); }

  // state = value mod modulus (value itself if the modulus were 0).
  void seed(std::uint64_t value) { mState = mModulus != 0 ? value % mModulus : value; }

  // Advances the state and returns its top 31 bits: 0 .. 2^31 - 1.
  result_type operator()() {
    mState = (mState * kMultiplier + kIncrement) & (mModulus - 1);
    return static_cast<result_type>(mState >> 17);
  }

  std::uint64_t state() const { return mState; }
  std::uint64_t modulus() const { return mModulus; }
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0x7FFFFFFFu; }

 private:
  std::uint64_t mModulus = 1ULL << 48;
  std::uint64_t mState = 0;
};

// Draws from a generator owned elsewhere: drawn integer (rounded to R) times 2^-31. Double
// results lie in [0, 1); float results round the integers from 2^31 - 64 up to 1.0.
template <class Gen, class R = float>
class uniform_01 {
 public:
  using result_type = R;
  explicit uniform_01(Gen& gen) : mGen(&gen) {}
  explicit uniform_01(Gen* gen) : mGen(gen) {}

  R operator()() { return static_cast<R>((*mGen)()) * mScale; }
  // A value computed from an already drawn integer, as a draw would give it.
  R from_integer(typename Gen::result_type drawn) const { return static_cast<R>(drawn) * mScale; }
  Gen& generator() const { return *mGen; }

 private:
  Gen* mGen;
  R mScale = static_cast<R>(4.656612873077393e-10);  // 2^-31, exact in float and double
};

}  // namespace random
}  // namespace lorvek
