// The LF model: its frequency grid, the Rd regression and equation solves with their cache
// and refusals, and the closed-form spectrum against numerical Fourier integrals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "qln/foundations/QLNError.h"

#include "qln/modules/analyse/glott/LFGlottModel.h"

using namespace QLN_NAMESPACE;
using lorvek::lorvek_indices::Range;

TEST(LFGlottModel, RowRangeGivesAngularFrequenciesTheirReciprocalsAndSquares) {
  LFGlottModel m;
  // Both ends of the range are included, giving 4 elements, and the last argument selects a column
  // when true and a row when false.
  m.setWFreqs(Range<int>(0, 3, false));
  for (LorvekVector<float> const* v : {&m.mWFreqs, &m.mWFreqs2, &m.mInvWFreqs}) {
    ASSERT_EQ(v->size(), 4);
    EXPECT_FALSE(v->is_column());
    EXPECT_FALSE(v->is_text());
  }
  for (int i = 0; i < 4; ++i) {
    // The product is formed in double and rounded once. Multiplying by a float 2 pi could differ
    // in the last bit and fail the exact comparison.
    float const w = static_cast<float>(i * 6.283185307179586);
    EXPECT_EQ(m.mWFreqs[i], w);
    EXPECT_EQ(m.mWFreqs2[i], w * w);
    if (i > 0) {
      // The reciprocal is that of the already rounded float frequency, divided in double and then
      // rounded again.
      EXPECT_EQ(m.mInvWFreqs[i], static_cast<float>(1.0 / static_cast<double>(w)));
    }
  }
  // Harmonic 0 has w = 0, so its reciprocal is infinite; the loop above leaves it out for that
  // reason.
  EXPECT_EQ(m.mInvWFreqs[0], std::numeric_limits<float>::infinity());
}

TEST(LFGlottModel, ShapesFollowTheFrequencies) {
  LFGlottModel m;
  // The text flag is set beforehand so that the check below proves setWFreqs clears it.
  m.mWFreqs.set_text(true);
  m.setWFreqs(Range<int>(5, 4, true));  // empty column
  EXPECT_EQ(m.mWFreqs.size(), 0);
  EXPECT_EQ(m.mWFreqs2.size(), 0);
  EXPECT_EQ(m.mInvWFreqs.size(), 0);
  EXPECT_TRUE(m.mWFreqs.is_column() && m.mWFreqs2.is_column() && m.mInvWFreqs.is_column());
  EXPECT_FALSE(m.mWFreqs.is_text());
  m.setWFreqs(Range<int>(2, 2, false));  // one element: orientations stay
  EXPECT_TRUE(m.mWFreqs.is_column() && m.mWFreqs2.is_column() && m.mInvWFreqs.is_column());
  EXPECT_EQ(m.mWFreqs[0], static_cast<float>(2 * 6.283185307179586));
  // From two elements on the requested orientation applies again, so the column left by the
  // earlier calls turns into a row in all three vectors.
  m.setWFreqs(Range<int>(0, 1, false));
  EXPECT_FALSE(m.mWFreqs.is_column() || m.mWFreqs2.is_column() || m.mInvWFreqs.is_column());
}

TEST(LFGlottModel, ColumnVectorOfFrequencies) {
  LFGlottModel m;
  // The inputs are multiples of the fundamental: 1.5 * 2 pi = 3 pi and -2 * 2 pi = -4 pi. The
  // negative one shows that the reciprocal keeps the sign while the square loses it.
  LorvekVector<float> f{1.5f, -2.0f};
  f.set_column(true);
  m.setWFreqs(f);
  ASSERT_EQ(m.mWFreqs.size(), 2);
  EXPECT_TRUE(m.mWFreqs.is_column() && m.mWFreqs2.is_column() && m.mInvWFreqs.is_column());
  EXPECT_EQ(m.mWFreqs[0], static_cast<float>(3.0 * M_PI));
  EXPECT_EQ(m.mWFreqs[1], static_cast<float>(-4.0 * M_PI));
  EXPECT_LT(m.mInvWFreqs[1], 0.0f);
  EXPECT_GT(m.mWFreqs2[1], 0.0f);
  // Same length again: the storage is reused.
  float const* data = m.mWFreqs.data();
  m.setWFreqs(f);
  EXPECT_EQ(m.mWFreqs.data(), data);
}

namespace {
// The pulse of the model's equations, in double.
struct Pulse {
  // The members are filled by position, te first, whereas getGlottPars takes am first; keep this
  // order in step with the braces in the tests.
  double te, am, ta, alpha, epsTa;
  // The sine crosses zero at am * te and is negative from there to te. E0 scales it so that the
  // value at te is exactly -1. With am 0.8 and te 0.6 the crossing lies at 0.48.
  double open(double t) const {
    double const wg = M_PI / (am * te);
    double const E0 = -1.0 / (std::exp(alpha * te) * std::sin(wg * te));
    return E0 * std::exp(alpha * t) * std::sin(wg * t);
  }
  // The return phase starts at -1 when epsTa = 1 - exp(-eps (1 - te)) holds, and reaches 0 at t =
  // 1. Without a return time the closure is abrupt, and the early exit avoids dividing by zero.
  double closing(double t) const {
    if (ta <= 0.0) return 0.0;
    double const eps = epsTa / ta;
    return -(1.0 / epsTa) * (std::exp(-eps * (t - te)) - std::exp(-eps * (1.0 - te)));
  }
  double operator()(double t) const { return t <= te ? open(t) : closing(t); }
};

// Simpson's rule with weights 1, 4, 2, ..., 4, 1, so n must be even. The sum is complex to serve
// Fourier integrands; callers with real ones take the real part.
template <class F>
std::complex<double> simpson(F const& f, double a, double b, int n) {
  double const h = (b - a) / n;
  std::complex<double> s = f(a) + f(b);
  for (int i = 1; i < n; ++i) s += (i % 2 ? 4.0 : 2.0) * f(a + i * h);
  return s * (h / 3.0);
}

std::string refusal(LFGlottModel& m, float am, float te, float ta) {
  float e = 0.0f;
  try {
    m.getGlottPars(am, te, ta, e);
  } catch (ParameterError const& err) {
    return err.what();
  }
  return "";
}
}  // namespace

TEST(LFGlottModel, RdOneGivesTheStandardPulse) {
  LFGlottModel m;
  float am, te, ta, epsTa;
  float const alpha = m.getGlottParsFromRd(1.0f, am, te, ta, epsTa);
  EXPECT_NEAR(am, 0.74516, 5e-6);  // 1 / 1.342
  EXPECT_NEAR(te, 0.65002, 1e-5);  // tp (1 + 0.342) to the five digits given
  EXPECT_FLOAT_EQ(ta, 0.038f);
  // The solved pulse satisfies both equations: eps ta = 1 - exp(-eps (1 - te)), zero area.
  double const eps = epsTa / ta;
  EXPECT_NEAR(epsTa, 1.0 - std::exp(-eps * (1.0 - te)), 1e-6);
  Pulse const p{te, am, ta, alpha, epsTa};
  // The integral is split at te, where the slope of the pulse breaks, because Simpson's accuracy
  // depends on a smooth integrand within each piece.
  double const area = simpson([&p](double t) { return p.open(t); }, 0.0, te, 20000).real() +
                      simpson([&p](double t) { return p.closing(t); }, te, 1.0, 20000).real();
  // The phases' areas are ~0.1 each, solved in double from float parameters: their balance
  // holds to well below 1e-6 Ee.
  EXPECT_NEAR(area, 0.0, 1e-6);
  // A successful solve leaves its timing and result in the cache.
  EXPECT_EQ(m.mCacheAm, am);
  EXPECT_EQ(m.mCacheAlpha, alpha);
}

TEST(LFGlottModel, RegressionIsContinuousAtItsJoins) {
  for (bool low : {true, false}) {
    SCOPED_TRACE(low);
    LFGlottModel m;
    m.mlRdConnectLow = low;
    float a1, t1, r1, e1, a2, t2, r2, e2;
    // The neighbouring float lies just below the join, so the two calls fall on either side of it
    // while Rd itself hardly changes; a larger difference must come from the formulas.
    float const below = std::nextafter(1.8476f, 0.0f);
    m.getGlottParsFromRd(1.8476f, a1, t1, r1, e1);
    m.getGlottParsFromRd(below, a2, t2, r2, e2);
    EXPECT_NEAR(a1, a2, 1e-5);
    EXPECT_NEAR(t1, t2, 1e-5);
    EXPECT_NEAR(r1, r2, 1e-6);
    float const above = std::nextafter(2.7f, 3.0f);
    m.getGlottParsFromRd(2.7f, a1, t1, r1, e1);
    m.getGlottParsFromRd(above, a2, t2, r2, e2);
    EXPECT_NEAR(r1, r2, 1e-6);
    // At the upper join te is compared only with the flag off, while ta is compared for both
    // settings. At Rd 3 the two settings give clearly different te.
    if (!low) {
      EXPECT_NEAR(t1, t2, 1e-5);
    }
    m.getGlottParsFromRd(3.0f, a1, t1, r1, e1);
    EXPECT_NEAR(t1, low ? 0.868650 : 0.824673, 2e-6);  // the regression's float rounding
  }
}

TEST(LFGlottModel, PulsesOverTheRdRangeBalanceTheirAreas) {
  // The values include both ends of the default grid, 0.3 and 5.5, and the two joins of the
  // regression, 1.8476 and 2.7.
  for (float rd : {0.3f, 0.5f, 1.0f, 1.8476f, 2.0f, 2.7f, 3.0f, 5.5f}) {
    SCOPED_TRACE(rd);
    LFGlottModel m;
    float am, te, ta, epsTa;
    float const alpha = m.getGlottParsFromRd(rd, am, te, ta, epsTa);
    Pulse const p{te, am, ta, alpha, epsTa};
    EXPECT_NEAR(p(te), -1.0, 1e-6);  // the negative peak Ee at te
    double const area = simpson([&p](double t) { return p.open(t); }, 0.0, te, 20000).real() +
                        simpson([&p](double t) { return p.closing(t); }, te, 1.0, 20000).real();
    EXPECT_NEAR(area, 0.0, 1e-6);
  }
}

TEST(LFGlottModel, RefusesPulsesOutOfBounds) {
  LFGlottModel m;
  // This te is below 1 by only about 2.4e-7 and is refused even though ta is 0.
  EXPECT_NE(refusal(m, 0.75f, 0.999999762f, 0.0f), "");
  EXPECT_NE(refusal(m, 0.75f, 0.99f, 0.01f), "");  // ta must stay below 1 - te
  // The limits 0.5 and 1 for am are themselves excluded: the sine's argument at te is pi / am,
  // which is 2 pi or pi there, so the sine vanishes and E0 would be infinite.
  EXPECT_NE(refusal(m, 0.5f, 0.6f, 0.03f), "");
  EXPECT_NE(refusal(m, 1.0f, 0.6f, 0.03f), "");
  EXPECT_NE(refusal(m, std::nanf(""), 0.6f, 0.03f), "");
  // The limit printed for ta is 1 - te, which is 1.000000 for te 0.
  std::string const text = refusal(m, 0.75f, 0.0f, 0.03f);
  EXPECT_NE(text.find("LFGlottModel::getGlottPars out of bounds\nte 0 < 0.000000 < 1, ta 0.030000 < 1.000000"),
            std::string::npos)
      << text;
  float am, te, ta, e;
  EXPECT_THROW(m.getGlottParsFromRd(0.0f, am, te, ta, e), ParameterError);
  // The value -1 marks a cache that no solve has filled. This check must come before the valid
  // call below, which would fill it.
  EXPECT_EQ(m.mCacheAm, -1.0f);  // failures leave the cache alone
  EXPECT_EQ(refusal(m, 0.75f, 0.6f, 0.03f), "");
}

TEST(LFGlottModel, RepeatedTimingComesFromTheCache) {
  LFGlottModel m;
  float e1 = 0.0f, e2 = 0.0f;
  float const a1 = m.getGlottPars(0.8f, 0.6f, 0.02f, e1);
  // Planting a value that no solve gives makes a cache hit visible. The third call changes ta by
  // only 0.001 and must miss, so ta is part of the key.
  m.mCacheAlpha = 123.0f;  // a second solve would not return this
  EXPECT_EQ(m.getGlottPars(0.8f, 0.6f, 0.02f, e2), 123.0f);
  EXPECT_EQ(e2, e1);
  EXPECT_NE(m.getGlottPars(0.8f, 0.6f, 0.021f, e2), 123.0f);
  EXPECT_NE(a1, 123.0f);
}

TEST(LFGlottModel, AbruptClosureBalancesTheOpenPhase) {
  LFGlottModel m;
  float e = 0.0f;
  float const am = 0.8f, te = 0.6f;
  float const alpha = m.getGlottPars(am, te, 0.0f, e);
  // As ta goes to 0, eps grows without bound and 1 - exp(-eps (1 - te)) tends to 1.
  EXPECT_EQ(e, 1.0f);
  double const wg = M_PI / (am * te);
  // Setting the integral of exp(alpha t) sin(wg t) from 0 to te to zero gives exactly this left
  // side equal to wg, since no return phase is there to offset the open one.
  double const lhs = (wg * std::cos(wg * te) - alpha * std::sin(wg * te)) * std::exp(alpha * te);
  EXPECT_NEAR(lhs, wg, 1e-5 * wg);  // h is solved in float
}

TEST(LFGlottModel, SpectrumIsTheFourierIntegralOfThePulse) {
  struct Case {
    float rd;         // > 0: from Rd
    float am, te, ta;  // else these
  };
  // A positive rd derives the timing by regression; the entry with -1 uses its own am, te and ta,
  // and its ta of 0 covers the abrupt closure.
  for (Case c : {Case{0.5f, 0, 0, 0}, Case{1.0f, 0, 0, 0}, Case{2.0f, 0, 0, 0}, Case{3.0f, 0, 0, 0},
                 Case{2.5f, 0, 0, 0}, Case{0.3f, 0, 0, 0}, Case{-1.0f, 0.8f, 0.6f, 0.0f}}) {
    for (bool integrate : {false, true}) {
      SCOPED_TRACE(std::to_string(c.rd) + (integrate ? " flow" : " derivative"));
      LFGlottModel m;
      float am = c.am, te = c.te, ta = c.ta, epsTa = 0.0f;
      float const alpha = c.rd > 0 ? m.getGlottParsFromRd(c.rd, am, te, ta, epsTa) : m.getGlottPars(am, te, ta, epsTa);
      m.setWFreqs(lorvek::Range<int>(0, 24));
      LorvekVector<cplx<float>> S;
      m.createLFModelSpectrum(te, am, ta, 1.0f, alpha, epsTa, integrate, S);
      ASSERT_EQ(S.size(), 25);
      Pulse const p{te, am, ta, alpha, epsTa};
      // The flow by the running integral of the pulse on a fine grid (trapezoids, error
      // O(h^2) ~ 1e-10 of the peak).
      int const n = 400000;
      std::vector<double> flow(n + 1, 0.0);
      for (int i = 1; i <= n; ++i) flow[i] = flow[i - 1] + 0.5 * (p((i - 1.0) / n) + p(static_cast<double>(i) / n)) / n;
      // Harmonic 0 of the derivative is left out here and checked for exact zero below; the flow
      // has a mean of its own, so its harmonic 0 is compared with the integral.
      for (int k = integrate ? 0 : 1; k < 25; ++k) {
        double const w = 2.0 * M_PI * k;
        std::complex<double> ref;
        if (integrate) {
          // The phasor is advanced by one multiplication per sample instead of an exponential for
          // each of the 400001 points.
          std::complex<double> const step = std::exp(std::complex<double>(0.0, -w / n));
          std::complex<double> rot = 1.0;
          for (int i = 0; i <= n; ++i, rot *= step) ref += (i == 0 || i == n ? 0.5 : 1.0) * flow[i] * rot / double(n);
        } else {
          // Each phase on its own, so that the jump of an abrupt closure falls between them.
          auto f = [&](double t) { return p.open(t) * std::exp(std::complex<double>(0.0, -w * t)); };
          auto g = [&](double t) { return p.closing(t) * std::exp(std::complex<double>(0.0, -w * t)); };
          ref = simpson(f, 0.0, te, 20000) + simpson(g, te, 1.0, 20000);
        }
        std::complex<double> const got(S[k].re, S[k].im);
        // 1e-4 relative; high harmonics (|S| ~ 1e-4) are differences of float terms of
        // ~0.05, whose rounding (~1e-8) the floor of 1e-6 absolute covers.
        EXPECT_LT(std::abs(got - ref), 1e-4 * std::max(std::abs(ref), 1e-2)) << k << " " << got << " " << ref;
      }
      if (!integrate) {
        // The pulse has zero net area, so its mean is expected as exactly 0 and not merely as a
        // small rounding remainder.
        EXPECT_EQ(S[0].re, 0.0f);
      }
    }
  }
  LFGlottModel empty;
  empty.setWFreqs(lorvek::Range<int>(0, -1));
  // The output starts with three elements to show that an empty frequency range shrinks it to none
  // instead of leaving old values behind.
  LorvekVector<cplx<float>> S(3);
  empty.createLFModelSpectrum(0.6f, 0.8f, 0.01f, 1.0f, 1.0f, 0.5f, false, S);
  EXPECT_EQ(S.size(), 0);
}
