// The resampler's dot products in every form this processor runs, against the exact sum: each
// stays within the float rounding bound of its length, for any start of rows and samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "qln/modules/resample/resample_dot.h"

using namespace QLN_NAMESPACE;
using resample_dot::Form;

namespace {

std::vector<Form> formsHere() {
  std::vector<Form> forms = {Form::plain};
  if (resample_dot::sseAvailable()) forms.push_back(Form::sse);
  if (resample_dot::avxAvailable()) forms.push_back(Form::avx);
  if (resample_dot::fmaAvailable()) forms.push_back(Form::fma);
  return forms;
}

// Any order of n float products and sums lies within n u sum|a x| of the exact sum
// (u = 2^-24, first order); the exact sum is taken in double, itself far closer.
double bound(float const* a, float const* x, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += std::fabs(double(a[i]) * x[i]);
  return n * std::ldexp(1.0, -24) * s * 1.01 + 1e-30;
}

std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double exact(float const* a, float const* x, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += double(a[i]) * x[i];
  return s;
}

}  // namespace

TEST(ResampleDot, EveryFormIsTheExactSumWithinFloatRounding) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.f, 1.f);
  std::vector<float> rows(2 * 300 + 16), x(300 + 16);
  for (float& v : rows) v = u(rng);
  for (float& v : x) v = u(rng);
  // Lengths around every lane and unrolling boundary, the host design's 122 among them, and
  // starts at every float offset within a vector.
  for (Form form : formsHere()) {
    for (int n : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 121, 122, 123, 255, 300}) {
      for (int off = 0; off < 8; ++off) {
        SCOPED_TRACE("form " + std::to_string(int(form)) + ", n " + std::to_string(n) + ", offset " + std::to_string(off));
        float const* a = rows.data() + off;
        float const* b = rows.data() + 300 + 2 * off + 1;
        float const* v = x.data() + (7 * off) % 8;
        EXPECT_NEAR(resample_dot::dot(form, a, v, n), exact(a, v, n), bound(a, v, n));
        float sa = 0, sb = 0;
        resample_dot::dot2(form, a, b, v, n, sa, sb);
        EXPECT_NEAR(sa, exact(a, v, n), bound(a, v, n));
        EXPECT_NEAR(sb, exact(b, v, n), bound(b, v, n));
      }
    }
  }
}

// The resampler takes both phases of an output from one pass over its samples: each of the two
// sums must be the one-row sum of the same form exactly, for the output not to depend on which
// way it was read. Rows also hold NaNs (of one payload: which of two a sum keeps is the
// compiler's choice of operand order in either form) and zeros of both signs.
TEST(ResampleDot, EachSumOfTwoRowsIsItsOneRowSumBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.f, 1.f);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    char const* name;
    int special;  // 0 none, 1 NaNs, 2 zeros of both signs
  };
  for (Case c : {Case{"finite", 0}, Case{"NaNs", 1}, Case{"signed zeros", 2}}) {
    // Row b starts up to 22 floats past 300.
    std::vector<float> rows(2 * 300 + 32), x(300 + 16);
    for (float& v : rows) v = u(rng);
    for (float& v : x) v = u(rng);
    if (c.special == 1) {
      for (int k = 3; k < 300; k += 37) rows[k] = nan;
      for (int k = 305; k < 600; k += 23) rows[k] = nan;
    } else if (c.special == 2) {
      for (int k = 0; k < int(rows.size()); ++k) rows[k] = k % 3 ? -0.0f : 0.0f;
    }
    for (Form form : formsHere()) {
      for (int n : {1, 3, 4, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 122, 136, 137, 255, 300}) {
        for (int off = 0; off < 8; ++off) {
          SCOPED_TRACE(std::string(c.name) + ", form " + std::to_string(int(form)) + ", n " + std::to_string(n) +
                       ", offset " + std::to_string(off));
          float const* a = rows.data() + off;
          float const* b = rows.data() + 300 + 3 * off + 1;
          float const* v = x.data() + (5 * off) % 8;
          float sa = 1, sb = 1;
          resample_dot::dot2(form, a, b, v, n, sa, sb);
          EXPECT_EQ(bits(sa), bits(resample_dot::dot(form, a, v, n)));
          EXPECT_EQ(bits(sb), bits(resample_dot::dot(form, b, v, n)));
        }
      }
    }
  }
}

#ifdef QLN_RESAMPLE_AVX
namespace {
// Built for the instructions of the sums, which only inline into such functions.
__attribute__((target("avx,fma"))) void unrolled(float const* a, float const* b, float const* x, int n, float& sa,
                                                 float& sb) {
  resample_dot::fma2Unrolled(a, b, x, n, sa, sb);
}
}  // namespace

// The straight-run two-row sums stand in for the loop form up to their block count: they must
// be its sums bit for bit at every length it takes, at any start, through NaNs and signed zeros.
TEST(ResampleDot, TheUnrolledTwoRowSumsAreTheLoopSumsBitForBit) {
  if (!resample_dot::fmaAvailable()) GTEST_SKIP() << "no fused multiply-adds here";
  int const top = 8 * resample_dot::kUnrolledBlocks + 7;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.f, 1.f);
  float const nan = std::numeric_limits<float>::quiet_NaN();
  for (int special : {0, 1, 2}) {
    std::vector<float> rows(2 * top + 32), x(top + 16);
    for (float& v : rows) v = special == 2 ? (u(rng) < 0 ? -0.0f : 0.0f) : u(rng);
    for (float& v : x) v = u(rng);
    if (special == 1)
      for (int k = 5; k < int(rows.size()); k += 41) rows[k] = nan;
    for (int n = 0; n <= top; ++n) {
      for (int off : {0, 3, 7}) {
        float const* a = rows.data() + off;
        float const* b = rows.data() + top + 2 * off + 1;
        float const* v = x.data() + (5 * off) % 8;
        float ua = 1, ub = 1, la = 2, lb = 2;
        unrolled(a, b, v, n, ua, ub);
        resample_dot::fma2Loop(a, b, v, n, la, lb);
        ASSERT_EQ(bits(ua), bits(la)) << "special " << special << ", n " << n << ", offset " << off;
        ASSERT_EQ(bits(ub), bits(lb)) << "special " << special << ", n " << n << ", offset " << off;
      }
    }
  }
}
#endif
