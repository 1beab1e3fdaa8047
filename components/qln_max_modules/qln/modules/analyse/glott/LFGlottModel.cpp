// The LF model's frequency grid, Rd regression, equation solves and pulse spectrum.
#include "qln/modules/analyse/glott/LFGlottModel.h"

#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "lorvek/lorvek_fzero.h"
#include "qln/foundations/QLNMessages.h"

// Solves the shape of one LF glottal pulse, with the period as unit of time, and gives its
// spectrum in closed form. A caller sets the grid with setWFreqs, gets alpha and epsTa from
// getGlottPars, directly or through getGlottParsFromRd, and passes them with the same am, te and
// ta to createLFModelSpectrum. For alpha, bracketAlpha finds an interval that fzero then refines.
// Grid and solve cache are members changed without a lock, so threads must not solve or regrid one
// object together.
QLN_BEGIN_NAMESPACE

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kDblEps = 2.220446049250313e-16;
constexpr float kFltEps = 1.1920929e-07f;

// The assignment rule of an expression of n elements: text flag cleared, orientation taken
// unless a single element, resized only when the length differs.
template <class Elem>
void assignGrid(LorvekVector<float>& v, int n, bool column, Elem elem) {
  v.set_text(false);
  if (n != 1) v.set_column(column);
  if (v.size() != n) v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = elem(i);
}

template <class Freq>
void fillGrid(LFGlottModel& m, int n, bool column, Freq freq) {
  // Reciprocals and squares are taken from the rounded float grid, not from freq, so the three
  // vectors agree bin by bin and mWFreqs has to be filled first.
  assignGrid(m.mWFreqs, n, column, [&](int i) { return static_cast<float>(freq(i) * kTwoPi); });
  bool const wcol = m.mWFreqs.is_column();
  assignGrid(m.mInvWFreqs, n, wcol, [&](int i) { return static_cast<float>(1.0 / static_cast<double>(m.mWFreqs[i])); });
  assignGrid(m.mWFreqs2, n, wcol, [&](int i) { return m.mWFreqs[i] * m.mWFreqs[i]; });
}

// Bracket of a root of F around 0: trial points +-0.1, +-0.2, +-0.4, ... until the sign
// differs from F(0). `single` rounds the trial points to float. False when none differs
// within 64 doublings (beyond 1e18 no pulse has a usable growth coefficient).
template <class F>
bool bracketAlpha(F const& F_, bool single, double& lo, double& hi) {
  double const g0 = F_(0.0);
  if (std::fabs(g0) <= kDblEps) {
    lo = -0.1;
    hi = 0.1;
    return true;
  }
  double prevPos = 0.0, prevNeg = 0.0;
  double a = 0.1;
  for (int doubling = 0; doubling <= 64; ++doubling, a *= 2.0) {
    double const p = single ? static_cast<double>(static_cast<float>(a)) : a;
    // A zero or NaN product also ends the search. If F(0.2) is the first value to differ in sign,
    // the bracket is [0.1, 0.2]; if F(-0.2) is, it is [-0.2, -0.1].
    if (!(F_(p) * g0 > 0.0)) {
      lo = prevPos;
      hi = p;
      return true;
    }
    prevPos = p;
    if (!(F_(-p) * g0 > 0.0)) {
      lo = -p;
      hi = prevNeg;
      return true;
    }
    prevNeg = -p;
  }
  return false;
}

// The integral of t e^(z t) over [0, T].
std::complex<double> tExpIntegral(std::complex<double> z, double T) {
  // The last term is the antiderivative's value at 0, subtracted. z must not be 0, which holds for
  // the caller because wg is positive.
  return std::exp(z * T) * (T / z - 1.0 / (z * z)) + 1.0 / (z * z);
}
}  // namespace

void LFGlottModel::setWFreqs(lorvek::lorvek_indices::Range<int> const& f) {
  fillGrid(*this, f.size(), f.col, [&f](int i) { return static_cast<double>(f.first + i); });
}

void LFGlottModel::setWFreqs(LorvekVector<float> const& f) {
  fillGrid(*this, f.size(), f.is_column(), [&f](int i) { return static_cast<double>(f[i]); });
}

float LFGlottModel::getGlottParsFromRd(float rd, float& am, float& te, float& ta, float& epsTa) {
  double const Rd = rd;
  // Below Rd = 1 / 4.8, about 0.208, the formula would turn negative; held at 0, it sends
  // getGlottPars to its abrupt-closure branch.
  float Rap = static_cast<float>(std::max(0.0, (4.8 * Rd - 1.0) / 100.0));
  float Rkp = static_cast<float>((11.8 * Rd + 22.4) / 100.0);
  float Rgp;
  if (Rd < 1.8476) {
    Rgp = static_cast<float>(1.0 / (4.0 * (0.11 * Rd / (0.5 + 1.2 * Rkp) - Rap) / Rkp));
  } else {
    // The constants join the branches: Rg (and with mlRdConnectLow Rk) at 1.8476, Ra and
    // otherwise Rk at 2.7.
    float const h = static_cast<float>(1.0 - 1.0 / (2.17 * Rd));
    Rgp = static_cast<float>(596.0 / (7.96 - 2.0 * h) / 100.0) + 0.00935563259f;
    float const rk = 2.0f * Rgp * h - 1.0f;
    if (mlRdConnectLow)
      Rkp = rk + 0.0427539907f;
    else if (Rd > 2.7)
      Rkp = rk - 0.041710861f;
    if (Rd > 2.7) Rap = static_cast<float>(32.292 / Rd / 100.0);
  }
  float const tp = Rd > 0.0 ? static_cast<float>(1.0 / (2.0 * Rgp)) : 0.0f;
  te = static_cast<float>(tp * (1.0 + Rkp));
  ta = Rap;
  // This equals 1 / (1 + Rkp). For Rd = 1, Rkp is 0.342 and Rgp about 1.032, so tp is about 0.484,
  // te 0.650 and am 0.745.
  am = static_cast<float>(static_cast<double>(tp) / te);
  return getGlottPars(am, te, ta, epsTa);
}

float LFGlottModel::getGlottPars(float am, float te, float ta, float& epsTa) {
  if (am == mCacheAm && te == mCacheTe && ta == mCacheTa) {
    epsTa = mCacheEpsTa;
    return mCacheAlpha;
  }
  // Written as negations so that NaN fails too.
  if (!(te >= kFltEps) || !(te < 0.999999762f) || !(ta < 1.0f - te) || !(am < 0.999999762f) || !(am > 0.500000238f)) {
    std::string text;
    CreateMessageString(text, "te 0 < %f < 1, ta %f < %f asym requirement 1 > %f > 0.5 not fullfilled \n",
                        static_cast<double>(te), static_cast<double>(ta), 1.0 - te, static_cast<double>(am));
    if (text.size() > 1023) text.resize(1023);
    throw ParameterError("LFGlottModel::getGlottPars out of bounds\n", text, -1);
  }
  double const wg = kPi / (static_cast<double>(am) * te);
  // With am between 0.5 and 1, wg * te = pi / am lies between pi and 2 pi, so s is negative and
  // the balance below can divide by it.
  double const s = std::sin(wg * te), c = std::cos(wg * te);
  double lo = 0.0, hi = 0.0, alpha;
  double x = 1.0;
  if (ta > 0.0f) {
    double const T = 1.0 - te, tau = std::max(static_cast<double>(ta), kDblEps);
    auto epar = [T, tau](double v) { return v - 1.0 + std::exp(-v * T / tau); };
    // epar is also zero at v = 0, which is not the wanted root. As ta < T, it dips below zero
    // before rising, so halving stops left of the positive root. With T / ta = 1.25, epar(0.5) is
    // about 0.035 and epar(0.25) about -0.018, giving the bracket [0.25, 1.1].
    double x0 = 0.5;
    while (epar(x0) > 0.0) x0 *= 0.5;
    x = lorvek::base_algo::fzero(epar, x0, 1.100000023841858, kDblEps, 1000);
    epsTa = static_cast<float>(x);
    if (!(x <= 2.0)) throw InternalError("getGlottPars()\n", "epar convergence problem.\n", -1);
    double const D = std::exp(-T * x / ta);
    // H is the return phase's area for Ee = 1, a negative number that the open phase must cancel.
    double const H = (ta - D * (ta + x - te * x)) / ((D - 1.0) * x);
    // Area balance: the return phase's area Ee H against the open phase's.
    auto aneql = [=](double a) { return H - (wg * std::exp(-a * te) + a * s - wg * c) / ((a * a + wg * wg) * s); };
    if (!bracketAlpha(aneql, false, lo, hi)) throw InternalError("getGlottPars()\n", "aneql estimate did not converge.\n", -1);
    alpha = lorvek::base_algo::fzero(aneql, lo, hi, kDblEps, 1000);
    if (!(alpha <= std::max(lo, hi))) throw InternalError("getGlottPars()\n", "aneql estimate did not converge.\n", -1);
  } else {
    epsTa = 1.0f;
    // Abrupt closure: the open phase alone integrates to zero.
    auto aneq = [=](double a) {
      float const af = static_cast<float>(a);
      return static_cast<double>((static_cast<float>(wg * c) - af * static_cast<float>(s)) * std::exp(af * te) -
                                 static_cast<float>(wg));
    };
    if (!bracketAlpha(aneq, true, lo, hi)) throw InternalError("getGlottPars()\n", "aneq estimate did not converge.\n", -1);
    alpha = lorvek::base_algo::fzero(aneq, lo, hi, kDblEps, 1000);
    if (!(alpha <= std::max(lo, hi))) throw InternalError("getGlottPars()\n", "aneq estimate did not converge.\n", -1);
  }
  // Reached only after a successful solve, so a throw leaves the earlier key and results paired.
  mCacheAm = am;
  mCacheTe = te;
  mCacheTa = ta;
  mCacheAlpha = static_cast<float>(alpha);
  mCacheEpsTa = epsTa;
  return mCacheAlpha;
}

void LFGlottModel::createLFModelSpectrum(float te, float am, float ta, float Ee, float alpha, float epsTa,
                                         bool integrate, LorvekVector<cplx<float>>& S) const {
  using C = std::complex<float>;
  int const n = mWFreqs.size();
  if (S.size() != n) S.resize(n);
  S.set_column(mWFreqs.is_column());
  if (n == 0) return;
  C const j(0.0f, 1.0f);
  float const wg = static_cast<float>(kPi / (static_cast<double>(am) * te));
  float const A = std::exp(alpha * te);
  float const s = std::sin(wg * te);
  float const E0 = static_cast<float>(-Ee / (static_cast<double>(A) * s));
  float const B = E0 / 2.0f * A;
  bool const ret = ta > kFltEps;
  float const x = epsTa;
  float const D = ret ? std::exp((te - 1.0f) * x / ta) : 0.0f;
  float const P0 = (1.0f - D) * ta * Ee, Q0 = Ee * x * D;
  for (int k = 0; k < n; ++k) {
    float const w = mWFreqs[k];
    // The sine is split into complex exponentials at +wg and -wg. T1 and T2 are their integrals
    // over [0, te], and -j (T1 - T2) joins them again.
    C const T1 = (B * std::exp(j * ((wg - w) * te)) - E0 / 2.0f) / C(alpha, wg - w);
    C const T2 = (B * std::exp(-j * ((wg + w) * te)) - E0 / 2.0f) / C(alpha, -(wg + w));
    C v = -j * (T1 - T2);
    if (ret) {
      if (k == 0) {
        // Q0 / w cannot be evaluated at w = 0, so the first bin takes the limit, where j (Q0 / w)
        // (ete - e^(-j w)) becomes (te - 1) Q0.
        v += (C((te - 1.0f) * Q0 + std::cos(w * te) * P0, 0.0f) - j * (std::sin(w * te) * P0)) / ((D - 1.0f) * x);
      } else {
        C const ete = std::exp(-j * (w * te));
        v += (P0 * ete + j * (Q0 / w) * (ete - std::exp(-j * w))) / ((D - 1.0f) * C(x, w * ta));
      }
    }
    S[k] = cplx<float>(v);
  }
  if (!integrate) {
    // The area balance makes this bin zero in theory; setting it drops the rounding residue.
    if (mWFreqs[0] == 0.0f) S[0] = cplx<float>(0.0f, 0.0f);
    return;
  }
  // Integrating in time divides by j w. Only the first bin is tested for zero frequency, so a 0
  // must not stand later in the grid, where its reciprocal is infinite.
  for (int k = 1; k < n; ++k) S[k] = cplx<float>(C(S[k].re, S[k].im) * (-j * mInvWFreqs[k]));
  if (mWFreqs[0] != 0.0f) {
    S[0] = cplx<float>(C(S[0].re, S[0].im) * (-j * mInvWFreqs[0]));
    return;
  }
  // Mean of the flow U(t) = int_0^t E over the period: int_0^1 (1 - t) E(t) dt, the pulse's
  // area less its first moment, both in closed form.
  double const area = S[0].re;
  std::complex<double> const z(alpha, wg);
  double moment = E0 * tExpIntegral(z, te).imag();
  if (ret) {
    double const eps = x / ta, T = 1.0 - te, decay = std::exp(-eps * T);
    // The integral of t e^(-eps (t - te)) over [te, 1]. The D term in the next line removes the
    // constant offset that brings the return phase to zero at t = 1.
    double const shifted = (1.0 - decay * (1.0 + eps * T)) / (eps * eps) + te * (1.0 - decay) / eps;
    moment += -(Ee / x) * (shifted - D * (1.0 - te * te) / 2.0);
  }
  S[0] = cplx<float>(static_cast<float>(area - moment), 0.0f);
}

QLN_END_NAMESPACE
