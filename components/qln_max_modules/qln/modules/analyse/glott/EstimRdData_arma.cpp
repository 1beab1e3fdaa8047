// Rd with a small vocal-tract filter fitted per grid point (optimisation method 3): one pole
// scanned on a grid, a second pole, a zero and a gain solved from sets of five partials.
#include <algorithm>
#include <cmath>
#include <complex>

#include "qln/modules/analyse/glott/EstimRdData.h"

QLN_BEGIN_NAMESPACE
namespace qln_internal {

namespace {
using C = std::complex<float>;

// The resonance Q F^2 / (Q (F^2 - h^2) + j F h); its reciprocal for a zero.
C poleFactor(float F, float Q, float h) {
  float const a = F * h, b = Q * (F * F - h * h);
  return (Q * F * F) * C(b, -a) / (a * a + b * b);
}
C zeroFactor(float F, float Q, float h) { return C(Q * (F * F - h * h), F * h) / (Q * F * F); }

// Grid value i of n steps over [lo, hi]; one step takes lo.
float gridValue(float lo, float hi, int i, int n) { return n > 1 ? lo + i * ((hi - lo) / (n - 1)) : lo; }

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
    float const q = mArmaPartialAmps[k - 1] / std::abs(C(mArmaModelP1[k - 1].re, mArmaModelP1[k - 1].im));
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

float EstimRdData::getRdFromHarmonicsArma(float& error, float f0, LogProbsElemType* logProbs) {
  int const L = mHarmonics.size(), d = L >= 2 ? L - 1 : 0;
  error = -10.0f;
  float rd = 0.0f;
  for (auto* v : {&mArmaPartials, &mModelSpec, &mArmaModelP1, &mArmaModelP2, &mArmaModelPZ})
    if (v->size() != d) v->resize(d);
  for (auto* v : {&mArmaPartialAmps, &mArmaPartialFreqs, &mArmaErrorWeights})
    if (v->size() != d) v->resize(d);
  for (int k = 1; k <= d; ++k) {
    mArmaPartials[k - 1] = mHarmonics[k];
    mArmaPartialAmps[k - 1] = std::abs(C(mHarmonics[k].re, mHarmonics[k].im));
    mArmaPartialFreqs[k - 1] = k * f0;
    mArmaErrorWeights[k - 1] = static_cast<float>(1.0 / std::sqrt(double(mArmaPartialAmps[k - 1])));
  }
  static int const kSets[7][5] = {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}, {1, 2, 3, 5, 6}, {1, 2, 4, 5, 6},
                                  {1, 2, 3, 4, 7}, {1, 2, 3, 6, 7}, {1, 2, 5, 6, 7}};
  int const sets = d >= 7 ? 7 : d >= 6 ? 4 : 1;
  float const none = static_cast<float>(static_cast<long long>(d) * 100000000LL);
  float const top = d >= 2 ? *std::max_element(mArmaPartialAmps.data() + 1, mArmaPartialAmps.data() + d) : 0.0f;
  int const G = mRDGrid.mSize;
  for (int g = 0; g < G; ++g) {
    float E = none, T = none;
    cplx<float> const* col = tableColumn(g);
    for (int k = 1; k <= d; ++k) mModelSpec[k - 1] = col[k];
    float const fac = mMinRequired_H1H2_att_fac;
    auto mag = [](cplx<float> const& z) { return std::abs(C(z.re, z.im)); };
    if (fac != 0.0f && !mlViterbiExt && d >= 2 && fac * mArmaPartialAmps[0] / top > mag(mModelSpec[0]) / mag(mModelSpec[1])) {
      if (logProbs) logProbs->mLogProbs[g] = E;
      continue;
    }
    if (mlAddNoise && d > 0) {
      float h = 0.0f;
      for (int k = 0; k < d; ++k) h = std::max(h, mag(mModelSpec[k]));
      h *= mHarmDynRatio;
      for (int k = 0; k < d; ++k) mModelSpec[k].re += h;
    }
    for (int i = -1; i < mArmaPSteps; ++i) {
      float const P = i < 0 ? -1.0f : gridValue(mArmaP2MinFreq, mArmaP2MaxFreq, i, mArmaPSteps);
      if (P > 0 && P < f0) continue;
      int const qCount = i < 0 ? std::min(1, mArmaQSteps) : mArmaQSteps;
      for (int j = 0; j < qCount; ++j) {
        float const Q = gridValue(mArmaQMin, mArmaQMax, j, mArmaQSteps);
        for (int k = 0; k < d; ++k) {
          C const G1(mModelSpec[k].re, mModelSpec[k].im);
          mArmaModelP1[k] = cplx<float>(P > 0 ? G1 * poleFactor(P, Q, mArmaPartialFreqs[k]) : G1);
        }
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
          if (Sbar > 0) m *= zeroFactor(1.0f / std::sqrt(Sbar), qz, float(k + 1));
          mArmaModelPZ[k] = cplx<float>(m);
        }
        C const M31(mArmaModelPZ[0].re, mArmaModelPZ[0].im), X1(mArmaPartials[0].re, mArmaPartials[0].im);
        C const c = X1 * std::conj(M31) / std::norm(M31);
        float const tau = std::atan2(c.imag(), c.real()) / f0;
        float S = 0.0f;
        for (int k = 0; k < d && !(S > T); ++k) {
          float const ph = tau * mArmaPartialFreqs[k];
          C const model = gain * C(mArmaModelPZ[k].re, mArmaModelPZ[k].im) * C(std::cos(ph), std::sin(ph));
          float const e = mArmaErrorWeights[k] * std::abs(C(mArmaPartials[k].re, mArmaPartials[k].im) - model);
          S += e * e;
        }
        float const e = S / d;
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

}  // namespace qln_internal
QLN_END_NAMESPACE
