// Where a detected transient lies in time: the impulse response of its peaks inside the
// analysis window, its peak, the start of its rise and the end of its decay from two-segment
// line fits, and its spread.
#include <cmath>

#include "libfft/fft_transforms.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"

// Copies the bins of masked peaks into a packed half spectrum, transforms it back in place and
// turns the result into magnitudes, all within mTdResponse. The largest magnitude gives the
// returned peak time, and the same magnitudes feed the spread and both line fits. The arguments
// start, end and spread work both ways: a negative value on entry skips that measure, any other is
// replaced by its result. The spread comes first because the fits overwrite the flags it reads.
QLN_BEGIN_NAMESPACE

namespace {
constexpr double kNoStart = -4611686018427387904.0;  // -2^62

// Least squares of y by a·u + b·v over n = 0 .. count - 1; the error is the RMS residual.
template <class U, class V, class Y>
double fitTwo(int count, U u, V v, Y y, double& a, double& b) {
  double uu = 0, vv = 0, uv = 0, uy = 0, vy = 0;
  for (int n = 0; n < count; ++n) {
    double const un = u(n), vn = v(n), yn = y(n);
    uu += un * un;
    vv += vn * vn;
    uv += un * vn;
    uy += un * yn;
    vy += vn * yn;
  }
  double const D = uu * vv - uv * uv;
  // With a zero determinant the two shapes cannot be told apart: both weights become 0 and the
  // error is the RMS of y itself.
  if (D == 0.0) {
    a = b = 0.0;
  } else {
    a = (uy * vv - vy * uv) / D;
    b = (vy * uu - uy * uv) / D;
  }
  double r = 0;
  for (int n = 0; n < count; ++n) {
    double const e = y(n) - a * u(n) - b * v(n);
    r += e * e;
  }
  return std::sqrt(r / count);
}

// sqrt(Σ (y·τ)² / Σ y²); 0 for a silent response.
template <class Y, class Tau>
double spreadOf(int count, Y y, Tau tau) {
  double num = 0, den = 0;
  for (int n = 0; n < count; ++n) {
    double const yn = y(n), tn = tau(n);
    num += (yn * tn) * (yn * tn);
    den += yn * yn;
  }
  return den > 0 ? std::sqrt(num / den) : 0.0;
}
}  // namespace

double Fft::getTransStartEndPosition(double t, LorvekVector<unsigned char> const& mask, VectorSlice<float> const& amp,
                                     VectorSlice<float> const& pha, LorvekVector<cplx<float>> const& spectrum,
                                     LorvekVector<int> const& minPos, LorvekVector<int> const& maxPos, int splitStep,
                                     int M, double& start, double& end, double& spread) {
  int const N = mFftSize;
  int const half = N / 2;
  LorvekVector<float>& buf = mTdResponse;
  buf.resize(2 * (half + 1));
  buf.fill(0.0f);
  float* X = buf.data();
  // Taking b · theta off a centred phase delays the response by (M - 1) / 2 samples, which puts
  // the window's first sample at index 0. A spectrum passed in is used without this turn.
  float const theta = static_cast<float>(2.0 * M_PI * (M - 1) / (2.0 * N));
  int const peaks = std::min(maxPos.size(), minPos.size() - 1);
  for (int i = 0; i < peaks; ++i) {
    int const m = maxPos[i];
    if (m < 0 || m >= mask.size() || !mask[m]) continue;
    int const b1 = std::min(minPos[i + 1], half);
    for (int b = std::max(minPos[i], 0); b <= b1; ++b) {
      if (!spectrum.empty()) {
        X[2 * b] = spectrum[b].re;
        X[2 * b + 1] = spectrum[b].im;
      } else {
        float const ph = pha[b] - b * theta;
        X[2 * b] = amp[b] * std::cos(ph);
        X[2 * b + 1] = amp[b] * std::sin(ph);
      }
    }
  }
  // The packed layout keeps the last bin's real part in X[1] for even N, and its imaginary part
  // for odd N.
  if (N % 2 == 0) {
    X[1] = X[2 * half];
  } else {
    X[1] = X[2 * half + 1];
  }
  X[2 * half] = X[2 * half + 1] = 0.0f;
  if (!libfft::realfft(X, X, N, -1, mTdFftList))
    MessageDie("\n*** ERROR: %s\n", LookupMessage("ocanal-data:iffterror"));
  if (M <= 0) lorvek::LorvekError("min/max_elem called for empty vector \n");
  for (int n = 0; n < M; ++n) X[n] = std::fabs(X[n]);
  float const* y = X;
  int p = 0;
  for (int n = 1; n < M; ++n)
    if (y[n] > y[p]) p = n;
  float const c = (M - 1) / 2.0f;
  float const P = p - c;
  float const T = static_cast<float>(mInvSampleRate);
  double const peakTime = t + P * mInvSampleRate;
  auto at = [y](int off) { return [y, off](int n) { return static_cast<double>(y[off + n]); }; };

  // A side not asked for counts as -1, so the sum is a spread in seconds only when start and end
  // both came in non-negative.
  if (spread >= 0) {
    double d1 = -1, d2 = -1;
    if (start >= 0) d1 = spreadOf(p + 1, at(0), [&](int n) { return static_cast<double>(float(n - p) * T); });
    if (end >= 0) d2 = spreadOf(M - p, at(p), [&](int k) { return static_cast<double>(float(k) * T); });
    spread = d1 + d2;
  }

  if (start >= 0) {
    if (p == 0) {
      start = kNoStart;
    } else {
      double best = 0, aBest = 0, bBest = 0;
      int sBest = -1;
      // Each split is flat up to s, then straight to the peak: a is the level before the rise, b
      // the level at the peak. splitStep must be positive, or the loop does not end.
      for (int s = 0; s < p; s += splitStep) {
        double const span = p - s;
        auto g1 = [=](int n) { return n <= s ? 1.0 : (p - n) / span; };
        auto g2 = [=](int n) { return n < s ? 0.0 : (n - s) / span; };
        double a, b;
        double const r = fitTwo(p + 1, g1, g2, at(0), a, b);
        if (sBest < 0 || r < best) {
          best = r;
          aBest = a;
          bBest = b;
          sBest = s;
        }
      }
      // The start is where the rising line crosses zero. With p = 600, sBest = 500 and levels 0.1
      // and 1.1, that is 100 · 1.1 / 1.0 = 110 samples before the peak, at sample 490.
      start = aBest < bBest ? t + (P - (p - sBest) * bBest / (bBest - aBest)) * mInvSampleRate : kNoStart;
    }
  }

  if (end >= 0) {
    int const L = M - p;
    double best = 0, cBest = 0, dBest = 0;
    int eBest = -1;
    for (int e = p + splitStep;; e += splitStep) {
      // The last split is pulled back to the final sample, so it is tried whatever the step. A
      // peak on that sample leaves no split, and eBest stays -1.
      if (e > M - 1) e = M - 1;
      if (e <= p) break;
      double const span = e - p;
      auto h1 = [=](int k) { return k <= e - p ? (e - p - k) / span : 0.0; };
      auto h2 = [=](int k) { return k < e - p ? k / span : 1.0; };
      double cc, d;
      double const r = fitTwo(L, h1, h2, at(p), cc, d);
      if (eBest < 0 || r < best) {
        best = r;
        cBest = cc;
        dBest = d;
        eBest = e;
      }
      if (e == M - 1) break;
    }
    // The knee counts as the end only if the tail lies below a third of the fitted peak level;
    // otherwise the end is put M - 1 samples after the peak.
    end = eBest >= 0 && dBest < cBest / 3 ? t + (eBest - c) * mInvSampleRate : t + (P + 2 * c) * mInvSampleRate;
  }
  return peakTime;
}

QLN_END_NAMESPACE
