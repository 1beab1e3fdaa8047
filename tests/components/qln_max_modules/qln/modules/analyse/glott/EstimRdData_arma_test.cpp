// The vocal-tract-filter fits of the Rd estimator: partials of a grid pulse through known
// poles and a zero give their Rd and filter back; ties, partial counts, the H1/H2 limit and
// the verbose lines of the two-pole search.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "../../../test_support/ErrfileCapture.h"
#include "qln/modules/analyse/glott/EstimRdData.h"

using namespace QLN_NAMESPACE;

namespace {
using Cd = std::complex<double>;

int gridIndex(EstimRdData const& e, float rd) {
  return static_cast<int>(std::lrint((rd - e.mRDGrid.mMin) / e.mRDGrid.mStep));
}

// A vocal tract of up to two resonances and one anti-resonance (frequency <= 0: absent).
struct Filter {
  double p1 = 0, q1 = 1, p2 = 0, q2 = 1, fz = 0, qz = 1;
  Cd operator()(double h) const {
    auto pole = [h](double F, double Q) { return F > 0 ? Q * F * F / Cd(Q * (F * F - h * h), F * h) : Cd(1.0); };
    Cd const zero = fz > 0 ? Cd(qz * (fz * fz - h * h), fz * h) / (qz * fz * fz) : Cd(1.0);
    return pole(p1, q1) * pole(p2, q2) * zero;
  }
};

// Partials 0 .. d of grid point g's pulse at f0 through the filter, with a gain and a delay
// in periods.
void setPartials(EstimRdData& e, int g, int d, double f0, Filter const& f, double gain, double delay) {
  e.mHarmonics.resize(d + 1);
  cplx<float> const* S = e.tableColumn(g);
  for (int k = 0; k <= d; ++k) {
    Cd const h = gain * Cd(S[k].re, S[k].im) * f(k * f0) * std::polar(1.0, -2 * M_PI * k * delay);
    e.mHarmonics[k] = cplx<float>(static_cast<float>(h.real()), static_cast<float>(h.imag()));
  }
}

// Method 4 on a small grid: Rd 0.6 .. 2 in steps of 0.1; first poles 250 .. 860 Hz, second
// poles 850 .. 2800 Hz, 5 steps each; qualities 2, 6, 10.
constexpr char const* kSmallSearch = "optmet4,mhpart8,rmin0.6,rmax2,rstep0.1,arma_fpnum5,arma_qpnum3";
constexpr double kF0 = 150.0;

Filter filter(double p1, double q1, double p2, double q2, double fz, double qz) {
  Filter f;
  f.p1 = p1;
  f.q1 = q1;
  f.p2 = p2;
  f.q2 = q2;
  f.fz = fz;
  f.qz = qz;
  return f;
}
// Poles on the small search's grids (250 + 2 steps of 152.5, 850 + 1 step of 487.5) and a
// zero on no grid.
Filter const kGridPolesAndZero = filter(555, 6, 1337.5, 2, 900, 4);

// Each fit with partials it can match exactly: method 3 one pole on its scan grid (850 + 3
// steps of 1950/19), method 4 two grid poles and a zero.
struct FitCase {
  char const* options;
  Filter filter;
};
std::vector<FitCase> fitCases() {
  Filter const three = filter(0, 1, 850.0f + 3 * ((2800.0f - 850.0f) / 19), 2.0f + 4 * ((10.0f - 2.0f) / 9), 0, 1);
  return {{"optmet3,mhpart8,rmin0.6,rmax2,rstep0.1,vit", three},
          {"optmet4,mhpart8,rmin0.6,rmax2,rstep0.1,arma_fpnum5,arma_qpnum3,vit", kGridPolesAndZero}};
}

float h1h2(cplx<float> const* S) { return std::abs(Cd(S[1].re, S[1].im)) / std::abs(Cd(S[2].re, S[2].im)); }
}  // namespace

TEST(EstimRdFormantSearch, PartialsOfGridPolesAndAZeroGiveTheirRdAndFilter) {
  struct Case {
    std::string options;
    Filter f;
  } const cases[] = {
      {kSmallSearch, kGridPolesAndZero},
      // Single steps take the least frequencies and quality.
      {std::string(kSmallSearch) + ",arma_fpnum1,arma_qpnum1", filter(250, 2, 850, 2, 500, 3)},
      // Poles exactly the least distance apart are a pair.
      {std::string(kSmallSearch) + ",arma_fpnum1,arma_qpnum1,arma_fp1min800,arma_fp1max800,arma_fp2min850,arma_fp2max850",
       filter(800, 2, 850, 2, 500, 3)},
  };
  for (Case const& c : cases) {
    EstimRdData e(64);
    e.initParams(c.options);
    e.setSize(2048);
    for (float rd0 : {0.8f, 1.5f}) {
      SCOPED_TRACE(c.options + " " + std::to_string(rd0));
      setPartials(e, gridIndex(e, rd0), 8, kF0, c.f, 2.5, 0.2);
      EXPECT_FLOAT_EQ(e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8), rd0);
      // Exact data: only float rounding of partials and model (relative 1e-5 at most per
      // partial with weights 1/A) is left, times 4 pi^2.
      EXPECT_LT(e.mLastError, 1e-8f);
      EstimRdData::FormantFilter const& w = e.mFormantFilter;
      EXPECT_FLOAT_EQ(w.mPole1Freq, c.f.p1);
      EXPECT_FLOAT_EQ(w.mPole1Q, c.f.q1);
      EXPECT_FLOAT_EQ(w.mPole2Freq, c.f.p2);
      EXPECT_FLOAT_EQ(w.mPole2Q, c.f.q2);
      // The zero comes from float differences of squared ratios of three partials.
      EXPECT_NEAR(w.mZeroFreq, c.f.fz, 1e-3 * c.f.fz);
      EXPECT_NEAR(w.mZeroQ, c.f.qz, 3e-3 * c.f.qz);
      // The delay of 0.2 periods, as the shift that aligns the first partial.
      EXPECT_NEAR(w.mTimeShift, -0.2 / kF0, 1e-7);
    }
  }
}

TEST(EstimRdFormantSearch, TooFewPartialsGiveNoEstimateAndTiesTheEarlierChoice) {
  Filter const f = kGridPolesAndZero;
  // Partial counts: the zero is solved from partials 1, c and d with 1 < c < d.
  for (int d : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(d);
    EstimRdData e(64);
    e.initParams(kSmallSearch);
    e.mLastRd = 1.2;  // long ago: no reuse
    e.mLastRdTime = -1.0;
    setPartials(e, gridIndex(e, 1.0f), d, kF0, f, 1.0, 0.0);
    float const rd = e.getRdFromHarmonics(0.0, 0.005, float(kF0), d);
    if (d < 3) {
      EXPECT_EQ(rd, EstimRdData::kNoEstimate);
      EXPECT_EQ(e.mLastError, EstimRdData::kWorstError);
    } else {
      EXPECT_GE(rd, 0.6f);
      EXPECT_TRUE(e.mLastError >= 0 && e.mLastError < 1.0f) << e.mLastError;
    }
  }

  // Two grid points with one spectrum: the lower wins, for both fits.
  for (FitCase const& c : fitCases()) {
    SCOPED_TRACE(c.options);
    EstimRdData e(64);
    e.initParams(c.options);
    int const g = gridIndex(e, 1.2f);
    std::copy_n(e.tableColumn(g), e.tableHarmonicCount(), e.mModelTable.data() + (g - 1) * e.tableHarmonicCount());
    setPartials(e, g, 8, kF0, c.filter, 1.0, 0.1);
    EXPECT_FLOAT_EQ(e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8), e.mRDGrid.mValues[g - 1]);
  }

  // Poles closer than the least distance are never a pair.
  {
    EstimRdData close(64);
    close.initParams(std::string(kSmallSearch) +
                     ",arma_fpnum1,arma_qpnum1,arma_fp1min800,arma_fp1max800,arma_fp2min849,arma_fp2max849");
    setPartials(close, gridIndex(close, 1.0f), 8, kF0, filter(800, 2, 849, 2, 500, 3), 1.0, 0.0);
    close.getRdFromHarmonics(0.0, 0.005, float(kF0), 8);
    EXPECT_FALSE(close.mFormantFilter.mPole1Freq > 0 && close.mFormantFilter.mPole2Freq > 0);
  }

  // A pole that both grids hold: the pair (none, 900 Hz) comes before (900 Hz, none) in the
  // scan and gives the same error to the last bit; the earlier stays.
  EstimRdData e(64);
  e.initParams("optmet4,mhpart8,rmin0.6,rmax2,rstep0.1,arma_fp1min300,arma_fp1max900,arma_fp2min900,"
               "arma_fp2max2100,arma_fpnum3,arma_qpmin2,arma_qpmax6,arma_qpnum3");
  Filter const shared = filter(0, 1, 900, 4, 1300, 5);
  setPartials(e, gridIndex(e, 1.0f), 8, kF0, shared, 1.0, 0.0);
  EXPECT_FLOAT_EQ(e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8), 1.0f);
  EXPECT_EQ(e.mFormantFilter.mPole1Freq, -1.0f);
  EXPECT_EQ(e.mFormantFilter.mPole2Freq, 900.0f);
  EXPECT_EQ(e.mFormantFilter.mPole2Q, 4.0f);
}


TEST(EstimRdFormantSearch, GridPointsBelowTheH1H2LimitAreNeverChosen) {
  for (FitCase const& c : fitCases()) {
    SCOPED_TRACE(c.options);
    EstimRdData e(64);
    e.initParams(c.options);
    int const g0 = gridIndex(e, 1.0f), G = e.mRDGrid.mSize;
    setPartials(e, g0, 8, kF0, c.filter, 1.0, 0.1);
    ASSERT_FLOAT_EQ(e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8), 1.0f);  // no limit: the exact fit

    // A limit between the models of Rd 1.0 and 1.1 rejects the exact one.
    double top = 0;
    for (int k = 2; k <= 8; ++k) top = std::max(top, std::abs(Cd(e.mHarmonics[k].re, e.mHarmonics[k].im)));
    double const partialRatio = std::abs(Cd(e.mHarmonics[1].re, e.mHarmonics[1].im)) / top;
    double const limit = 0.5 * (h1h2(e.tableColumn(g0)) + h1h2(e.tableColumn(g0 + 1)));
    ASSERT_LT(h1h2(e.tableColumn(g0)), limit);
    e.mMinRequired_H1H2_att_fac = static_cast<float>(limit / partialRatio);
    float const rd = e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8);
    ASSERT_GT(rd, 0.0f);
    EXPECT_NE(rd, 1.0f);
    EXPECT_GE(h1h2(e.tableColumn(gridIndex(e, rd))), limit * (1 - 1e-6));
    // In the smoothing's record a rejected point has the frame's worst error.
    LorvekVectorDC<float> const& record = e.mLogProbsQueue.back().mLogProbs;
    float worst = 0;
    for (int g = 0; g < G; ++g) worst = std::min(worst, record[g]);
    int rejected = 0;
    for (int g = 0; g < G; ++g) {
      if (h1h2(e.tableColumn(g)) >= limit * (1 + 1e-6)) continue;
      ++rejected;
      EXPECT_EQ(record[g], worst) << g;
    }
    EXPECT_GE(rejected, g0 + 1);
    EXPECT_GT(record[gridIndex(e, rd)], worst);

    // The smoothing's H1 extension takes the limit over: no rejection here.
    e.mlViterbiExt = true;
    EXPECT_FLOAT_EQ(e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8), 1.0f);
    e.mlViterbiExt = false;
    // Every point rejected: no estimate, and a flat record.
    e.mMinRequired_H1H2_att_fac = 1e6f;
    EXPECT_EQ(e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8), EstimRdData::kNoEstimate);
    EXPECT_EQ(e.mLastError, EstimRdData::kWorstError);
    for (int g = 0; g < G; ++g) EXPECT_EQ(e.mLogProbsQueue.back().mLogProbs[g], 0.0f) << g;
  }
}

TEST(EstimRdFormantSearch, VerboseRunsReportEveryGridPointAndTheWinner) {
  qln_test::ErrfileCapture out;
  FitCase const c = fitCases()[1];
  EstimRdData e(64);
  e.initParams(c.options);
  setPartials(e, gridIndex(e, 1.5f), 8, kF0, c.filter, 1.0, 0.1);
  e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8);
  EXPECT_EQ(out.take(), "");  // not verbose: the analysis thread prints nothing

  e.mlVerbose = true;
  float const rd = e.getRdFromHarmonics(0.0, 0.005, float(kF0), 8);
  std::string const text = out.take();
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(static_cast<int>(lines.size()), e.mRDGrid.mSize + 1);
  for (int g = 0; g < e.mRDGrid.mSize; ++g) {
    float v = 0;
    ASSERT_EQ(std::sscanf(lines[g].c_str(), "rd %f fp1", &v), 1) << lines[g];
    EXPECT_FLOAT_EQ(v, e.mRDGrid.mValues[g]);
  }
  float r, er, p1, q1, p2, q2, fz, qz, f0, tt;
  ASSERT_EQ(std::sscanf(lines.back().c_str(), "Fopt rd %f opt_er %f :: fp1 %f Qp1 %f fp2 %f Qp2 %f fz1 %f Qz1 %f f0 %f TT %f",
                        &r, &er, &p1, &q1, &p2, &q2, &fz, &qz, &f0, &tt),
            10)
      << lines.back();
  EXPECT_FLOAT_EQ(r, rd);
  EXPECT_NEAR(er, std::sqrt(e.mLastError) / (2 * M_PI), 1e-6);  // %f: six decimals
  EstimRdData::FormantFilter const& w = e.mFormantFilter;
  EXPECT_EQ(p1, 555.0f);
  EXPECT_EQ(q1, 6.0f);
  EXPECT_EQ(p2, 1337.5f);
  EXPECT_EQ(q2, 2.0f);
  EXPECT_NEAR(fz, w.mZeroFreq, 1e-3);
  EXPECT_NEAR(qz, w.mZeroQ, 1e-6);
  EXPECT_EQ(f0, 150.0f);
  EXPECT_NEAR(tt, w.mTimeShift, 1e-6);
}
