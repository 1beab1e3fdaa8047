// Window generator: cosine-sum shapes evaluated on the first half and mirrored, and the
// triangular, Gaussian and Kaiser shapes in their own forms.

#include "libfft/fft_window.h"

#include <algorithm>
#include <cmath>

// Refuses bad requests, settles empty and one-sample windows on the spot, and passes the rest to
// one generator per shape family. The generators may therefore rely on n >= 2 when they divide by
// n - 1 or by the half width. They write through put or putMirrored, which skip null outputs and
// convert to T. Nothing is kept between calls.
QLN_BEGIN_NAMESPACE
namespace libfft_window {

namespace {

float const kTwoPi = 6.2831855f;

// Weights of a0 + a1 cos(theta) + a2 cos(2 theta) + a3 cos(3 theta), theta = 2 pi i/(n-1). The
// signs are part of the values: Hann gives 0.5 - 0.5 = 0 at the edge and 0.5 + 0.5 = 1 at theta =
// pi.
struct CosineSum {
  float a0, a1, a2, a3;
};

// Indexed by type; the triangular, Gaussian and Kaiser rows are unused.
CosineSum const kCoefficients[lf_WindowTypeCount] = {
    {1.f, 0.f, 0.f, 0.f},                                 // rectangular
    {0.f, 0.f, 0.f, 0.f},                                 // triangular
    {0.5f, -0.5f, 0.f, 0.f},                              // Hann
    {0.54f, -0.46f, 0.f, 0.f},                            // Hamming
    {0.f, 0.f, 0.f, 0.f},                                 // Gaussian
    {0.f, 0.f, 0.f, 0.f},                                 // Kaiser
    {0.42f, -0.5f, 0.08f, 0.f},                           // Blackman
    {0.42659f, -0.49656f, 0.07685f, 0.f},                 // exact Blackman
    {0.375f, -0.5f, 0.125f, 0.f},                         // Nuttall 3, C3
    {0.42323f, -0.49755f, 0.07922f, 0.f},                 // Blackman-Harris 3, -67 dB
    {0.44959f, -0.49364f, 0.05677f, 0.f},                 // Blackman-Harris 3, -61 dB
    {0.35875f, -0.48829f, 0.14128f, -0.01168f},           // Blackman-Harris 4, -92 dB
    {0.40217f, -0.49703f, 0.09392f, -0.00183f},           // Blackman-Harris 4, -74 dB
    {0.40897f, -0.5f, 0.09103f, 0.f},                     // Nuttall 3, C1
    {0.375f, -0.5f, 0.125f, 0.f},                         // as type 8
    {0.3635819f, -0.4891775f, 0.1365995f, -0.0106411f},   // Blackman-Nuttall
    {0.338946f, -0.481973f, 0.161054f, -0.018027f},       // Nuttall 4, C3
    {0.3125f, -0.46875f, 0.1875f, -0.03125f},             // Nuttall 4, C5
};

template <class T>
void put(T* out, int i, double v) {
  if (out) out[i] = static_cast<T>(v);
}

// Writes index i and its mirror n-1-i; `odd` companions change sign in the mirror.
template <class T>
void putMirrored(T* out, int n, int i, double v, bool odd) {
  if (!out) return;
  out[i] = static_cast<T>(v);
  // For odd n the middle index is its own mirror and this second write wins; odd companions are
  // zero there up to rounding.
  out[n - 1 - i] = static_cast<T>(odd ? -v : v);
}

template <class T>
void cosineSum(CosineSum const& c, int n, T* w, T* tw, T* dw, T* tdw, T* ddw) {
  double const a0 = c.a0, a1 = c.a1, a2 = c.a2, a3 = c.a3;
  double const twoPi = kTwoPi;
  double const step = twoPi / (n - 1);
  double const step2 = twoPi * twoPi / (static_cast<double>(n - 1) * (n - 1));
  float const centre = static_cast<float>((n - 1) / 2.0);
  int const h = (n - 1) / 2;
  for (int i = 0; i <= h; ++i) {
    double const theta = twoPi * i / (n - 1);
    double const c1 = std::cos(theta), c2 = std::cos(2 * theta), c3 = std::cos(3 * theta);
    double const v = a0 + a1 * c1 + a2 * c2 + a3 * c3;
    double const t = i - static_cast<double>(centre);
    putMirrored(w, n, i, v, false);
    putMirrored(tw, n, i, t * v, true);
    if (dw || tdw) {
      double const d = -step * (a1 * std::sin(theta) + 2 * a2 * std::sin(2 * theta) + 3 * a3 * std::sin(3 * theta));
      putMirrored(dw, n, i, d, true);
      // Both t and d are odd about the centre, so their product is even and keeps its sign in the
      // mirror.
      putMirrored(tdw, n, i, t * d, false);
    }
    if (ddw) {
      float const thetaF = static_cast<float>(theta);
      double const first = static_cast<double>(c.a1 * std::cos(thetaF));
      putMirrored(ddw, n, i, -step2 * (first + 4 * a2 * c2 + 9 * a3 * c3), false);
    }
  }
}

template <class T>
void triangular(int n, T* w, T* tw, T* dw, T* tdw, T* ddw) {
  float const centre = static_cast<float>((n - 1) / 2.0);
  float const g = 1.0f / centre;
  int const h = (n - 1) / 2;
  for (int i = 0; i <= h; ++i) {
    double const t = i - static_cast<double>(centre);
    double const v = static_cast<double>(g * static_cast<float>(i));
    // The slope is set to 0 at i = h: the peak of an odd n, both middle samples of an even one.
    // With n = 5, w is 0, 0.5, 1, 0.5, 0 and dw is 0.5, 0.5, 0, -0.5, -0.5.
    double const d = i < h ? static_cast<double>(g) : 0.0;
    putMirrored(w, n, i, v, false);
    putMirrored(tw, n, i, t * v, true);
    putMirrored(dw, n, i, d, true);
    putMirrored(tdw, n, i, t * d, false);
  }
  if (ddw) std::fill(ddw, ddw + n, T(0));
}

template <class T>
void gaussian(int n, T param, T* w, T* tw, T* dw, T* tdw, T* ddw) {
  // A larger param narrows the bell: n = 8 with param 4 gives sigma 2. Only the square is used
  // below, so the sign of param has no effect.
  double const sigma = n / static_cast<double>(param);
  double const s2 = sigma * sigma;
  for (int i = 0; i < n; ++i) {
    double const t = static_cast<float>(i - (n - 1) / 2.0);
    double const v = std::exp(-t * t / (2 * s2));
    double const d = -(t / s2) * v;
    put(w, i, v);
    put(tw, i, t * v);
    put(dw, i, d);
    put(tdw, i, t * d);
    put(ddw, i, (t * t / s2 - 1) * v / s2);
  }
}

// I0 by its power series; the cap only matters for a NaN beta, whose terms never compare.
double besselI0(double beta) {
  double term = 1, sum = 1;
  double const half = beta / 2;
  for (int k = 1; k < 1000; ++k) {
    double const r = half / k;
    // Multiplying by (beta/2k)^2 avoids factorials: beta = 2 adds 1 + 1 + 0.25 + 0.0278 + ...,
    // about 2.2796.
    term *= r * r;
    sum += term;
    if (term < sum * 1e-21) break;
  }
  return sum;
}

template <class T>
void kaiser(int n, T param, T* w, T* tw, T* dw, T* tdw, T* ddw) {
  double const beta = param;
  double const norm = 1 / besselI0(beta);
  double const M = static_cast<float>((n - 1) / 2.0);
  double const M2 = M * M;
  // The two end samples are left out because s is 0 there and the derivatives divide by it; they
  // are filled in after the loop.
  for (int i = 1; i < n - 1; ++i) {
    double const x = (i - M) / M;
    double const s = std::sqrt(1 - x * x);
    double const a = beta * s / 2;
    // One series gives I0(beta s) and I1(beta s).
    double term = 1, s0 = 1, s1 = 0;
    for (int k = 1; k < 1000; ++k) {
      double const r = a / k;
      term *= r * r;
      // With term = (a^k/k!)^2, k term/a is the matching term of I1(2a). The guard avoids 0/0 when
      // beta is 0, and s1 then stays 0.
      if (a > 0) s1 += k * term / a;
      s0 += term;
      if (term < std::max(s0, s1) * 1e-21) break;
    }
    double const d = -beta * s1 * norm * (i - M) / (s * M2);
    double const t = i - M;
    // I1(z)/z tends to 1/2 as z -> 0, which keeps beta = 0 finite.
    double const ratio = beta * s != 0 ? s1 / (beta * s) : 0.5;
    put(w, i, s0 * norm);
    put(dw, i, d);
    put(tw, i, t * s0 * norm);
    put(tdw, i, t * d);
    // Chain rule on I0(beta s) with s = sqrt(1 - x^2), using I1'(z) = I0(z) - I1(z)/z; the factor
    // 1/M2 turns derivatives in x into derivatives in i.
    put(ddw, i, (norm / M2) * (beta * beta * x * x * (s0 - ratio) / (s * s) - beta * s1 * x * x / (s * s * s) - beta * s1 / s));
  }
  // Limits of the loop's formulas as s goes to 0, from I0(z) = 1 + z^2/4 + z^4/64 + ...; higher
  // powers add nothing to the first two derivatives at the ends. The window itself is norm there,
  // since I0(0) = 1.
  double const d0 = beta * beta * norm / (2 * M);
  double const dd0 = (beta * beta - 4) * beta * beta * norm / (8 * M2);
  put(w, 0, norm);
  put(w, n - 1, norm);
  put(dw, 0, d0);
  put(dw, n - 1, -d0);
  put(tw, 0, -M * norm);
  put(tw, n - 1, M * norm);
  put(tdw, 0, -M * d0);
  put(tdw, n - 1, -M * d0);
  put(ddw, 0, dd0);
  put(ddw, n - 1, dd0);
}

}  // namespace

template <class T>
int window(lf_WindowType const& type, int const& n, T* w, T param, T* tw, T* dw, T* tdw, T* ddw) {
  // The unsigned cast lets one comparison refuse negative numbers too, as they wrap to huge
  // values.
  if (static_cast<unsigned>(type) >= static_cast<unsigned>(lf_WindowTypeCount)) return 0;
  // A zero param would divide by zero in sigma. Both refusals come before the size test, so they
  // return 0 even for n <= 0.
  if (type == lf_Gaussian && param == T(0)) return 0;
  if (n <= 0) return 1;
  if (n == 1) {
    w[0] = T(1);
    for (T* c : {tw, dw, tdw, ddw})
      if (c) c[0] = T(0);
    return 1;
  }
  switch (type) {
    case lf_Triangular:
      triangular(n, w, tw, dw, tdw, ddw);
      break;
    case lf_Gaussian:
      gaussian(n, param, w, tw, dw, tdw, ddw);
      break;
    case lf_Kaiser:
      kaiser(n, param, w, tw, dw, tdw, ddw);
      break;
    default:
      cosineSum(kCoefficients[type], n, w, tw, dw, tdw, ddw);
      break;
  }
  return 1;
}

// The template body is visible only in this source file, so callers elsewhere can link just the
// types instantiated here.
template int window<float>(lf_WindowType const&, int const&, float*, float, float*, float*, float*, float*);
template int window<double>(lf_WindowType const&, int const&, double*, double, double*, double*, double*, double*);

}  // namespace libfft_window
QLN_END_NAMESPACE
