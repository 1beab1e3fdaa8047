// The strength of a transient in a band: the share of the band's amplitude norm that lies
// in the masked bins, with exponent 2 (squares and a root) or any other exponent (powers).
#pragma once

#include <algorithm>
#include <cmath>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_indices.h"
#include "qln/foundations/QLNError.h"

QLN_BEGIN_NAMESPACE

namespace eval_strength {
constexpr float kEps = 1.1920929e-7f;

// Sums over the bins of the ranges: masked excess (amplitude above `below` when given, else
// the amplitude) to the power e in `num`, amplitude to the power e in `den`.
template <class Pow, class Ranges>
float ratio(LorvekVector<unsigned char> const& mask, VectorSlice<float> const& amp, Ranges const& ranges,
            LorvekVector<float> const* below, Pow pow) {
  float num = 0.0f, den = 0.0f;
  for (lorvek::Range<int> const& r : ranges) {
    int const last = std::min({r.last, amp.size() - 1, mask.size() - 1});
    for (int i = std::max(r.first, 0); i <= last; ++i) {
      float const a = amp[i];
      den += pow(a);
      if (!mask[i]) continue;
      float const x = below ? std::max(0.0f, a - (*below)[i]) : a;
      num += pow(x);
    }
  }
  return num / std::max(kEps, den);
}

struct OneRange {
  lorvek::Range<int> r;
  lorvek::Range<int> const* begin() const { return &r; }
  lorvek::Range<int> const* end() const { return &r + 1; }
};
}  // namespace eval_strength

class EvalStrengthNorm2 {
 public:
  explicit EvalStrengthNorm2(float exponent) {
    if (std::fabs(exponent - 2.0f) > eval_strength::kEps)
      throw InternalError("EvalStrength::evExp is not close to 2 which is inconsistent with norm2 template parameter", -1);
  }
  template <class Ranges>
  float operator()(LorvekVector<unsigned char> const& mask, VectorSlice<float> const& amp, Ranges const& ranges,
                   LorvekVector<float> const* below = nullptr) const {
    return std::sqrt(eval_strength::ratio(mask, amp, ranges, below, [](float a) { return a * a; }));
  }
  float operator()(LorvekVector<unsigned char> const& mask, VectorSlice<float> const& amp, lorvek::Range<int> const& band,
                   LorvekVector<float> const* below = nullptr) const {
    return (*this)(mask, amp, eval_strength::OneRange{band}, below);
  }
};

class EvalStrengthPow {
 public:
  explicit EvalStrengthPow(float exponent) : mExp(exponent) {
    if (std::fabs(exponent - 2.0f) < eval_strength::kEps)
      throw InternalError("EvalStrength::evExp is  close to 2 so norm2 template parameter should be set", -1);
  }
  template <class Ranges>
  float operator()(LorvekVector<unsigned char> const& mask, VectorSlice<float> const& amp, Ranges const& ranges,
                   LorvekVector<float> const* below = nullptr) const {
    float const e = mExp;
    float const r = eval_strength::ratio(mask, amp, ranges, below, [e](float a) { return std::pow(a, e); });
    return std::pow(r, 1.0f / e);
  }
  float operator()(LorvekVector<unsigned char> const& mask, VectorSlice<float> const& amp, lorvek::Range<int> const& band,
                   LorvekVector<float> const* below = nullptr) const {
    return (*this)(mask, amp, eval_strength::OneRange{band}, below);
  }

 private:
  float mExp;
};

// Whether the exponent selects the square form.
inline bool isNorm2Exponent(float e) { return std::fabs(e - 2.0f) < eval_strength::kEps; }

QLN_END_NAMESPACE
