// Rd with a small vocal-tract filter fitted per grid point: one pole scanned, a second pole,
// a zero and a gain solved from sets of five partials (method 3), or two poles scanned and
// a zero and a gain solved from three partials (method 4).
#include <algorithm>
#include <cmath>
#include <complex>

#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/safe_magnitude.h"
#include "qln/modules/analyse/glott/EstimRdData.h"

QLN_BEGIN_NAMESPACE
namespace qln_internal {

namespace {
using C = std::complex<float>;

// The resonance Q F^2 / (Q (F^2 - h^2) + j F h).
C poleFactor(float F, float Q, float h) {
  float const a = F * h, b = Q * (F * F - h * h);
  return (Q * F * F) * C(b, -a) / (a * a + b * b);
}

float magnitude(cplx<float> const& z) { return safeMagnitude(z.re, z.im); }

// Grid value i of n steps over [lo, hi]; one step takes lo.
float gridValue(float lo, float hi, int i, int n) { return n > 1 ? lo + i * ((hi - lo) / (n - 1)) : lo; }

// Scan position i of a pole's frequency: -1 (no pole) first, then the grid of n steps; the
// absent pole takes one quality only.
float poleScan(int i, float lo, float hi, int n) { return i < 0 ? -1.0f : gridValue(lo, hi, i, n); }
int qualityCount(int i, int n) { return i < 0 ? std::min(1, n) : n; }

// out = in times the pole (F, Q) at the frequencies h, or in when there is no pole.
void applyPole(LorvekVector<cplx<float>> const& in, LorvekVector<cplx<float>>& out, float F, float Q,
               LorvekVector<float> const& h, int d) {
  for (int k = 0; k < d; ++k) {
    C const m(in[k].re, in[k].im);
    out[k] = cplx<float>(F > 0 ? m * poleFactor(F, Q, h[k]) : m);
  }
}

// Solves the 5 x 5 system m u = b in place by elimination with partial pivoting; false when
// singular or not finite.
bool solve5(double m[5][5], double b[5], double u[5]) {
  for (int c = 0; c < 5; ++c) {
    int p = c;
    for (int r = c + 1; r < 5; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    if (!(std::fabs(m[p][c]) > 0)) return false;
    std::swap(m[p], m[c]);
    std::swap(b[p], b[c]);
    for (int r = c + 1; r < 5; ++r) {
      double const f = m[r][c] / m[c][c];
      for (int k = c; k < 5; ++k) m[r][k] -= f * m[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int r = 4; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < 5; ++k) s -= m[r][k] * u[k];
    u[r] = s / m[r][r];
    if (!std::isfinite(u[r])) return false;
  }
  return true;
}
}  // namespace

void EstimRdData::fitFormantModel(int const (&set)[5], int& count, float& gainSum, float& poleSum, float& poleQSum,
                                  float& zeroSum, float& zeroQSum) const {
  double m[5][5], rhs[5], u[5], r[5];
  for (int i = 0; i < 5; ++i) {
    int const k = set[i];
    float const q = mArmaPartialAmps[k - 1] / magnitude(mArmaModelP1[k - 1]);
    r[i] = static_cast<double>(q * q);
    double const x = double(k) * k;
    double const row[5] = {r[i], r[i] * x, r[i] * x * x, -x, -x * x};
    std::copy(row, row + 5, m[i]);
    rhs[i] = 1.0;
  }
  if (!solve5(m, rhs, u)) return;
  double const I = u[0];
  if (I < 0) return;
  double a2 = u[2] / u[0], b2 = u[4];
  if (!(a2 >= 0) || !std::isfinite(a2)) a2 = 0;
  if (!(b2 >= 0) || !std::isfinite(b2)) b2 = 0;
  double R = std::sqrt(a2), S = std::sqrt(b2);
  double const r1 = r[0], r2 = r[1];  // harmonics 1 and 2 lead every set
  double V = 1.0;
  if (R != 0) {
    V = 4 * I * R * (r2 - r1) /
        (4 * (r1 * I * (R - 1) * (R - 1) - (S - 1) * (S - 1)) + (4 * S - 1) * (4 * S - 1) - r2 * I * (4 * R - 1) * (4 * R - 1));
    if (!(V >= 0) || !std::isfinite(V)) {
      V = 1.0;
      R = 0.0;
    }
  }
  double W = 1.0;
  if (S > 0) {
    W = S * V / ((V * (R - 1) * (R - 1) + R) * I * r1 - V * (S - 1) * (S - 1));
    if (!(W > 0) || !std::isfinite(W)) {
      W = 1.0;
      S = 0.0;
    }
  }
  ++count;
  gainSum = static_cast<float>(double(gainSum) + std::sqrt(I));
  poleSum = static_cast<float>(double(poleSum) + R);
  poleQSum = static_cast<float>(double(poleQSum) + std::sqrt(V));
  zeroSum = static_cast<float>(double(zeroSum) + S);
  zeroQSum = static_cast<float>(double(zeroQSum) + std::sqrt(W));
}

int EstimRdData::prepareFormantFit(float f0, bool inverseAmplitudeWeights) {
  int const L = mHarmonics.size(), d = L >= 2 ? L - 1 : 0;
  for (auto* v : {&mArmaPartials, &mModelSpec, &mArmaModelP1, &mArmaModelP2, &mArmaModelPZ})
    if (v->size() != d) v->resize(d);
  for (auto* v : {&mArmaPartialAmps, &mArmaPartialFreqs, &mArmaErrorWeights})
    if (v->size() != d) v->resize(d);
  for (int k = 1; k <= d; ++k) {
    mArmaPartials[k - 1] = mHarmonics[k];
    float const A = magnitude(mHarmonics[k]);
    mArmaPartialAmps[k - 1] = A;
    mArmaPartialFreqs[k - 1] = k * f0;
    mArmaErrorWeights[k - 1] = static_cast<float>(inverseAmplitudeWeights ? 1.0 / A : 1.0 / std::sqrt(double(A)));
  }
  return d;
}

bool EstimRdData::formantGridPoint(int g, int d, float top) {
  cplx<float> const* col = tableColumn(g);
  for (int k = 1; k <= d; ++k) mModelSpec[k - 1] = col[k];
  float const fac = mMinRequired_H1H2_att_fac;
  if (fac != 0.0f && !mlViterbiExt && d >= 2 && fac * mArmaPartialAmps[0] / top > magnitude(mModelSpec[0]) / magnitude(mModelSpec[1]))
    return false;
  if (mlAddNoise && d > 0) {
    float h = 0.0f;
    for (int k = 0; k < d; ++k) h = std::max(h, magnitude(mModelSpec[k]));
    h *= mHarmDynRatio;
    for (int k = 0; k < d; ++k) mModelSpec[k].re += h;
  }
  return true;
}

float EstimRdData::alignedError(float gain, float f0, float bound, int d, float zeroFreq, float zeroQ, bool zeroInHz,
                                float& tau) {
  // The zero's factor (Q (F^2 - h^2) + j F h) / (Q F^2), taken only for the partials the sum
  // reaches.
  float const zeroScale = zeroFreq > 0 ? 1.0f / (zeroQ * zeroFreq * zeroFreq) : 0.0f;
  auto model = [&](int k) {
    C m(mArmaModelP2[k].re, mArmaModelP2[k].im);
    if (zeroFreq > 0) {
      float const h = zeroInHz ? mArmaPartialFreqs[k] : float(k + 1);
      m *= C(zeroQ * (zeroFreq * zeroFreq - h * h), zeroFreq * h) * zeroScale;
    }
    mArmaModelPZ[k] = cplx<float>(m);
    return m;
  };
  C const M31 = model(0), X1(mArmaPartials[0].re, mArmaPartials[0].im);
  C const c = X1 * std::conj(M31) / std::norm(M31);
  tau = std::atan2(c.imag(), c.real()) / f0;
  float S = 0.0f;
  for (int k = 0; k < d && !(S > bound); ++k) {
    float const ph = tau * mArmaPartialFreqs[k];
    C const m = gain * (k == 0 ? M31 : model(k)) * C(std::cos(ph), std::sin(ph));
    S += std::norm(mArmaErrorWeights[k] * (C(mArmaPartials[k].re, mArmaPartials[k].im) - m));
  }
  return S / d;
}

float EstimRdData::getRdFromHarmonicsArma(float& error, float f0, LogProbsElemType* logProbs) {
  error = -10.0f;
  float rd = 0.0f;
  int const d = prepareFormantFit(f0, false);
  static int const kSets[7][5] = {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}, {1, 2, 3, 5, 6}, {1, 2, 4, 5, 6},
                                  {1, 2, 3, 4, 7}, {1, 2, 3, 6, 7}, {1, 2, 5, 6, 7}};
  int const sets = d >= 7 ? 7 : d >= 6 ? 4 : 1;
  float const none = static_cast<float>(static_cast<long long>(d) * 100000000LL);
  float const top = d >= 2 ? *std::max_element(mArmaPartialAmps.data() + 1, mArmaPartialAmps.data() + d) : 0.0f;
  int const G = mRDGrid.mSize;
  for (int g = 0; g < G; ++g) {
    float E = none, T = none;
    if (!formantGridPoint(g, d, top)) {
      if (logProbs) logProbs->mLogProbs[g] = E;
      continue;
    }
    for (int i = -1; i < mArmaPSteps; ++i) {
      float const P = poleScan(i, mArmaP2MinFreq, mArmaP2MaxFreq, mArmaPSteps);
      if (P > 0 && P < f0) continue;
      for (int j = 0; j < qualityCount(i, mArmaQSteps); ++j) {
        float const Q = gridValue(mArmaQMin, mArmaQMax, j, mArmaQSteps);
        applyPole(mModelSpec, mArmaModelP1, P, Q, mArmaPartialFreqs, d);
        int count = 0;
        float gs = 0, ps = 0, pq = 0, zs = 0, zq = 0;
        for (int s = 0; s < sets; ++s) fitFormantModel(kSets[s], count, gs, ps, pq, zs, zq);
        if (count == 0) continue;
        float const n = static_cast<float>(count);
        float const gbar = gs / n, Rbar = ps / n, qp = pq / n, Sbar = zs / n, qz = zq / n;
        float const gain = 1.0f / gbar;
        for (int k = 0; k < d; ++k) {
          C m(mArmaModelP1[k].re, mArmaModelP1[k].im);
          if (Rbar > 0) m *= poleFactor(1.0f / std::sqrt(Rbar), qp, float(k + 1));
          mArmaModelP2[k] = cplx<float>(m);
        }
        float tau;
        float const e = alignedError(gain, f0, T, d, Sbar > 0 ? 1.0f / std::sqrt(Sbar) : -1.0f, qz, false, tau);
        if (e < E) {
          E = e;
          T = d * e;
        }
      }
    }
    if (logProbs) logProbs->mLogProbs[g] = E;
    if (error < -0.5f || error > E) {
      error = E;
      rd = mRDGrid.mValues[g];
    }
  }
  error *= 39.47842f;
  return rd;
}

namespace {
// The zero and gain of method 4 that make g^2 |Hzero(fz, qz; f)|^2 pass exactly through the
// squared ratios r = (A / |M2|)^2 of partials 1, c and d: r is quadratic in f^2.
struct ZeroSolve {
  // Once per pole pair: partials 1 and d.
  ZeroSolve(float r1, float rd, float F1, float Fd) : r1(r1), F1(F1), Fd(Fd), c4(F1 - Fd), c1(r1 / F1), c3(rd / Fd - c1) {}
  enum Outcome { eZero, eNoZero, eNoZeroWithGain };
  // Partial c with squared ratio rc at squared frequency Fc.
  Outcome solve(float rc, float Fc, float& fz, float& qz, float& gain) const {
    float const D = F1 - Fc, du = rc / Fc - c1;
    float const dv = (c4 * du - c3 * D) * (F1 * Fd) * Fc;
    float const z4 = dv / (du * (c4 * Fc) - D * (c3 * Fd));
    if (z4 < 0) return eNoZero;
    float const z2 = std::sqrt(z4);
    float const g2 = dv / (D * (c4 * (Fd - Fc)));
    if (g2 < 0) return eNoZero;
    gain = std::sqrt(g2);
    float const q2z = z2 * F1 / (z4 * (r1 / g2 - 1) + (z2 * 2 * F1 - F1 * F1));
    if (q2z < 0) return eNoZeroWithGain;
    fz = std::sqrt(z2);
    qz = std::sqrt(q2z);
    return eZero;
  }
  float r1, F1, Fd, c4, c1, c3;
};
}  // namespace

float EstimRdData::optimizeFormantModel(float& error, float f0, LogProbsElemType* logProbs) {
  error = -10.0f;
  float rd = 0.0f;
  int const d = prepareFormantFit(f0, true);
  mFormantFilter = FormantFilter();
  FormantFilter point;  // the last improving candidate's: not reset between grid points
  float qz = 0.0f;      // the last solved zero quality, reported by candidates without zero
  float const F1 = d > 0 ? mArmaPartialFreqs[0] * mArmaPartialFreqs[0] : 0.0f;
  float const Fd = d > 0 ? mArmaPartialFreqs[d - 1] * mArmaPartialFreqs[d - 1] : 0.0f;
  float const rejected = static_cast<float>(static_cast<long long>(d) * 100000000LL);
  float const top = d >= 2 ? *std::max_element(mArmaPartialAmps.data() + 1, mArmaPartialAmps.data() + d) : 0.0f;
  auto norm = [](cplx<float> const& z) { return z.re * z.re + z.im * z.im; };
  auto squaredRatio = [&](int k) { return mArmaPartialAmps[k] * mArmaPartialAmps[k] / norm(mArmaModelP2[k]); };
  int const G = mRDGrid.mSize;
  for (int g = 0; g < G; ++g) {
    float E = -10.0f, T = rejected;
    bool const usable = formantGridPoint(g, d, top);
    if (!usable) E = rejected;
    for (int i = -1; usable && i < mArmaPSteps; ++i) {
      float const p1 = poleScan(i, mArmaP1MinFreq, mArmaP1MaxFreq, mArmaPSteps);
      if (p1 > 0 && p1 < f0) continue;
      for (int m = 0; m < qualityCount(i, mArmaQSteps); ++m) {
        float const q1 = gridValue(mArmaQMin, mArmaQMax, m, mArmaQSteps);
        applyPole(mModelSpec, mArmaModelP1, p1, q1, mArmaPartialFreqs, d);
        for (int l = -1; l < mArmaPSteps; ++l) {
          float const p2 = poleScan(l, mArmaP2MinFreq, mArmaP2MaxFreq, mArmaPSteps);
          if (p2 > 0 && p2 < p1 + mArmaP1P2MinDist) continue;
          for (int n = 0; n < qualityCount(l, mArmaQSteps); ++n) {
            float const q2 = gridValue(mArmaQMin, mArmaQMax, n, mArmaQSteps);
            applyPole(mArmaModelP1, mArmaModelP2, p2, q2, mArmaPartialFreqs, d);
            if (d < 3) continue;
            ZeroSolve const zs(squaredRatio(0), squaredRatio(d - 1), F1, Fd);
            bool failed = false;
            float fz = -1.0f;
            for (int c = 2; c <= d - 1; ++c) {
              float const fc = mArmaPartialFreqs[c - 1];
              float gain = 0.0f;
              ZeroSolve::Outcome const o = zs.solve(squaredRatio(c - 1), fc * fc, fz, qz, gain);
              if (o != ZeroSolve::eZero) {
                // The first failure stands for the partials of a filter without zero.
                if (failed) continue;
                failed = true;
                fz = -1.0f;
              }
              if (o == ZeroSolve::eNoZero) {
                float sum = 0.0f;
                for (int k = 0; k < d; ++k) sum += magnitude(mArmaModelP2[k]) / mArmaPartialAmps[k];
                gain = d / sum;
              }
              float tau;
              float const e = alignedError(gain, f0, T, d, fz, qz, true, tau);
              // A NaN error never improves; a first one would hold the grid point for ever.
              if (e < E || (E < 0 && e >= 0)) {
                E = e;
                T = d * e;
                point = {p1, q1, p2, q2, fz, qz, static_cast<float>(tau / (2.0 * M_PI))};
              }
            }
          }
        }
      }
    }
    if (logProbs) logProbs->mLogProbs[g] = E;
    // A grid point without a candidate is never taken.
    if (usable && E >= 0 && (error < -0.5f || error > E)) {
      error = E;
      rd = mRDGrid.mValues[g];
      mFormantFilter = point;
    }
    if (mlVerbose)
      ComplexMessageBlocked("rd %f fp1 %f Qp1 %f fp2 %f Qp2 %f fz1 %f Qz1 %f f0 %f TT %f -> E %f\n",
                            double(mRDGrid.mValues[g]), double(point.mPole1Freq), double(point.mPole1Q),
                            double(point.mPole2Freq), double(point.mPole2Q), double(point.mZeroFreq),
                            double(point.mZeroQ), double(f0), double(point.mTimeShift), std::sqrt(double(E)));
  }
  error *= 39.47842f;
  FormantFilter const& w = mFormantFilter;
  if (mlVerbose)
    ComplexMessageBlocked("Fopt rd %f opt_er %f :: fp1 %f Qp1 %f fp2 %f Qp2 %f fz1 %f Qz1 %f f0 %f TT %f\n", double(rd),
                          std::sqrt(double(error)) / 6.2831855, double(w.mPole1Freq), double(w.mPole1Q),
                          double(w.mPole2Freq), double(w.mPole2Q), double(w.mZeroFreq), double(w.mZeroQ), double(f0),
                          double(w.mTimeShift));
  return rd;
}

}  // namespace qln_internal
QLN_END_NAMESPACE
