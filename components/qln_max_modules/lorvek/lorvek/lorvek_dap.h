// Discrete all-pole modelling: the all-pole polynomial whose power spectrum fits the powers of
// a set of partials at their own frequencies, by minimising the Itakura-Saito distance.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_lapack.h"
#include "lorvek/lorvek_levinson.h"
#include "lorvek/lorvek_linalg.h"
#include "lorvek/lorvek_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace lorvek {
namespace sig_proc {

// The loop's bounds; the defaults are the fit's own.
struct DapLimits {
  int iterationLimit = 1000;  // no further step is asked for from this iteration on
  double threshold = 1e-7;    // an improvement up to this is a decision to stop
};

// One run of the iteration, for callers that watch the fit (tests).
struct DapStep {
  double alpha;     // step size of this run
  double err;       // distance after the step, before an undo
  bool recomputed;  // a new direction was computed for this run
  bool accepted;
  bool more;        // the decision after this run
};

// Everything a fit needs; reserved for the largest order and number of partials, a fit
// allocates nothing.
struct DapWork {
  std::vector<double> P, f, cur, dir, saved, Ar, Ai;
  LorvekVector<double> R;
  std::vector<double> Ec, Es;  // cos and sin of 2 pi k f[m]: M rows of p + 1
  std::vector<double> Dr, Di;  // (1/M) T+ E^T: p + 1 rows of M
  LorvekVector<double> a0;     // Levinson start
  LorvekMatrix<double> T, Tinv, U, VT;
  LorvekVector<double> S;
  lorvek_lapack::GesvdWork svd;
  std::vector<DapStep>* trace = nullptr;  // every run is appended when set

  void reserve(int order, int partials) {
    const std::size_t n = static_cast<std::size_t>(std::max(order, 0)) + 1;
    const std::size_t m = static_cast<std::size_t>(std::max(partials, 0));
    for (std::vector<double>* v : {&P, &f, &Ar, &Ai}) v->reserve(m);
    for (std::vector<double>* v : {&cur, &dir, &saved}) v->reserve(n);
    R.reserve(static_cast<int>(n));
    for (std::vector<double>* v : {&Ec, &Es, &Dr, &Di}) v->reserve(n * m);
    a0.reserve(static_cast<int>(n));
    for (LorvekMatrix<double>* M : {&T, &Tinv, &U, &VT}) M->reserve(static_cast<int>(n * n));
    S.reserve(static_cast<int>(n));
    svd.reserve(static_cast<int>(n), static_cast<int>(n));
  }
};

struct DapFit {
  double gain;     // the prediction error g: the model's level is sqrt(g N) / |A|
  int iterations;  // runs of the iteration
  bool fitted;     // false: the flat model (fewer than two partials, or no usable a[0])
};

namespace detail {

// Verdict of run it (from 0) with improvement diff = previous distance - new distance:
// whether the step is kept and whether another run is asked for. The first two runs are
// kept without a test; later, a step that does not lower the distance is undone; an
// improvement of at most the threshold, or reaching the iteration limit, asks for no more.
struct DapVerdict {
  bool accept;
  bool more;
};
inline DapVerdict dap_verdict(int it, double diff, bool more, const DapLimits& lim) {
  if (it <= 1) return {true, more};
  const bool ask = (diff > lim.threshold || diff < 0) ? it < lim.iterationLimit : false;
  return {diff > 0, ask};
}

// A[m] = sum_k a[k] exp(-j 2 pi k f[m]) for every partial.
inline void dap_model(const std::vector<double>& a, int n, int M, DapWork& w) {
  for (int m = 0; m < M; ++m) {
    const double* c = &w.Ec[static_cast<std::size_t>(m) * n];
    const double* s = &w.Es[static_cast<std::size_t>(m) * n];
    double re = 0.0, im = 0.0;
    for (int k = 0; k < n; ++k) {
      re += a[static_cast<std::size_t>(k)] * c[k];
      im -= a[static_cast<std::size_t>(k)] * s[k];
    }
    w.Ar[static_cast<std::size_t>(m)] = re;
    w.Ai[static_cast<std::size_t>(m)] = im;
  }
}

// The Itakura-Saito distance between the measured powers and the model's 1/|A|^2.
inline double dap_distance(int M, const DapWork& w) {
  double sum = 0.0;
  for (int m = 0; m < M; ++m) {
    const double h = std::hypot(w.Ar[static_cast<std::size_t>(m)], w.Ai[static_cast<std::size_t>(m)]);
    const double q = w.P[static_cast<std::size_t>(m)] * h * h;
    sum += q - std::log(q) - 1.0;
  }
  return sum / M;
}

template <class VA>
DapFit dap_flat(VA& a, int n, int fftSize) {
  for (int k = 0; k < n; ++k) a[k] = k == 0 ? 1.0 : 0.0;
  return {1.0 / fftSize, 0, false};
}

}  // namespace detail

// Powers below this are raised to it before their logarithm.
constexpr double kDapPowerFloor = 1.17549435e-36;

// The discrete all-pole model of order p of M partials: amps[m] their linear amplitudes and
// freqsHz[m] their frequencies (partial 0 at 0 Hz, as the harmonic extractor gives them).
// Partial 0 takes dcFactor times partial 1's amplitude. a gets p + 1 coefficients with
// a[0] = 1; the gain is 1/(a0^2 N) of the unnormalised solution a0, so that
// sqrt(g N) / |A| is the fitted amplitude envelope. Fewer than two partials, or an a[0] of 0
// or not finite, give the flat model a = [1, 0, ...], g = 1/N (a level of 1). The poles are
// not stabilised here (see lorvek_pole_stab.h). Raises lorvek::error for an infinite
// pseudo-inverse and for NaN in D or in the result, and Levinson's errors.
template <class VAmp, class VFreq, class VA>
DapFit dap_fit(const VAmp& amps, const VFreq& freqsHz, double sampleRate, double dcFactor, int order, int fftSize,
               VA& a, DapWork& w, const DapLimits& lim = DapLimits()) {
  const int p = std::max(order, 0), n = p + 1;
  const std::size_t un = static_cast<std::size_t>(n);
  if (a.size() != n) a.resize(n);
  const int M = std::min(amps.size(), freqsHz.size());
  if (M < 2) return detail::dap_flat(a, n, fftSize);
  const std::size_t uM = static_cast<std::size_t>(M);

  w.P.resize(uM);
  w.f.resize(uM);
  double meanLog = 0.0;
  for (int m = 0; m < M; ++m) {
    const double amp = m == 0 ? dcFactor * amps[1] : amps[m];
    const double pw = std::max(amp * amp, kDapPowerFloor);
    w.P[static_cast<std::size_t>(m)] = pw;
    w.f[static_cast<std::size_t>(m)] = freqsHz[m] / sampleRate;
    meanLog += std::log(pw);
  }
  meanLog /= M;

  w.Ec.resize(uM * un);
  w.Es.resize(uM * un);
  if (w.R.size() != n) w.R.resize(n);
  w.R.fill(0.0);
  const double twoPi = 6.283185307179586;
  for (int m = 0; m < M; ++m) {
    double* c = &w.Ec[static_cast<std::size_t>(m) * un];
    double* s = &w.Es[static_cast<std::size_t>(m) * un];
    for (int k = 0; k < n; ++k) {
      const double ph = twoPi * k * w.f[static_cast<std::size_t>(m)];
      c[k] = std::cos(ph);
      s[k] = std::sin(ph);
      w.R[k] += w.P[static_cast<std::size_t>(m)] * c[k];
    }
  }
  for (int k = 0; k < n; ++k) w.R[k] /= M;

  // Emptied before a change of shape, so that the reserved room serves the new one.
  for (LorvekMatrix<double>* X : {&w.T, &w.Tinv, &w.U, &w.VT})
    if (X->rows() != n || X->cols() != n) X->resize(0, 0);
  w.T.resize(n, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) w.T(i, j) = w.R[std::abs(i - j)];
  pinv_svd(w.T, -1.0, w.Tinv, w.U, w.VT, w.S, w.svd);
  for (int k = 0; k < n * n; ++k)
    if (std::isinf(w.Tinv[k])) LorvekError("lorvek::dap::error::inverted autocorrelation matrix contain infinite values");

  // The start: the autocorrelation method on the partials' powers, scaled to their level.
  if (w.a0.size() != n) w.a0.resize(n);
  levinson(w.R, w.a0);
  const double scale = std::exp(-0.5 * meanLog);
  w.saved.resize(un);
  for (int k = 0; k < n; ++k) w.saved[static_cast<std::size_t>(k)] = w.a0[k] * scale;

  w.Dr.resize(un * uM);
  w.Di.resize(un * uM);
  for (int k = 0; k < n; ++k)
    for (int m = 0; m < M; ++m) {
      double re = 0.0, im = 0.0;
      const double* c = &w.Ec[static_cast<std::size_t>(m) * un];
      const double* s = &w.Es[static_cast<std::size_t>(m) * un];
      for (int l = 0; l < n; ++l) {
        re += w.Tinv(k, l) * c[l];
        im -= w.Tinv(k, l) * s[l];
      }
      re /= M;
      im /= M;
      if (std::isnan(std::hypot(re, im))) LorvekError("lorvek::dap::error::matrix D contains nan values");
      w.Dr[static_cast<std::size_t>(k) * uM + static_cast<std::size_t>(m)] = re;
      w.Di[static_cast<std::size_t>(k) * uM + static_cast<std::size_t>(m)] = im;
    }

  // The damped fixed-point iteration a <- (1 - alpha) a + alpha Re(D / A).
  std::vector<double>& cur = w.cur;
  cur = w.saved;
  w.dir.resize(un);
  w.Ar.resize(uM);
  w.Ai.resize(uM);
  double alpha = 0.5, errPrev = 0.0;
  bool more = true, morePrev = true, recompute = true;
  int it = -1;
  do {
    if (recompute) {
      detail::dap_model(cur, n, M, w);
      for (int k = 0; k < n; ++k) {
        const double* dr = &w.Dr[static_cast<std::size_t>(k) * uM];
        const double* di = &w.Di[static_cast<std::size_t>(k) * uM];
        double d = 0.0;
        for (int m = 0; m < M; ++m) {
          const double ar = w.Ar[static_cast<std::size_t>(m)], ai = w.Ai[static_cast<std::size_t>(m)];
          d += (dr[m] * ar + di[m] * ai) / (ar * ar + ai * ai);
        }
        w.dir[static_cast<std::size_t>(k)] = d;
      }
    }
    const bool recomputed = recompute;
    for (std::size_t k = 0; k < un; ++k) cur[k] = (1.0 - alpha) * cur[k] + alpha * w.dir[k];
    detail::dap_model(cur, n, M, w);
    double err = detail::dap_distance(M, w);
    ++it;
    const detail::DapVerdict v = detail::dap_verdict(it, errPrev - err, more, lim);
    if (w.trace) w.trace->push_back({alpha, err, recomputed, v.accept, v.more});
    morePrev = more;
    more = v.more;
    if (it <= 1 || v.accept) {
      w.saved = cur;
      if (it > 1) alpha *= 1.2;
      recompute = true;
    } else {
      cur = w.saved;
      err = errPrev;
      alpha *= 0.5;
      recompute = false;
    }
    errPrev = err;
  } while (more || morePrev);

  for (std::size_t k = 0; k < un; ++k)
    if (std::isnan(cur[k])) LorvekError("lorvek::dap::error::result an contains nan values");
  const double lead = cur[0];
  if (lead == 0.0 || !std::isfinite(lead)) return detail::dap_flat(a, n, fftSize);
  for (int k = 0; k < n; ++k) a[k] = cur[static_cast<std::size_t>(k)] / lead;
  return {1.0 / (lead * lead * fftSize), it + 1, true};
}

}  // namespace sig_proc
}  // namespace lorvek
