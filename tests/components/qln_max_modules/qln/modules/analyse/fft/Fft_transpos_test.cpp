// Where a transient lies: the peak, rise start, decay end and spread of the masked peaks'
// impulse response, on responses built sample by sample and transformed by a direct DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "td_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
constexpr double kNoStart = -4611686018427387904.0;
constexpr int kM = 1024;
constexpr double kC = (kM - 1) / 2.0;
constexpr double kT0 = 1.0;

struct Response {
  LorvekVector<cplx<float>> spectrum;
  LorvekVector<unsigned char> mask;
  LorvekVector<float> ampPha;  // never read while the spectrum is given: all NaN
  LorvekVector<int> minPos, maxPos;
  // The half spectrum of x (N samples) by a direct DFT, one peak over every bin.
  Response(std::vector<double> const& x, int N, bool masked = true) {
    int const half = N / 2;
    spectrum.resize(half + 1);
    for (int b = 0; b <= half; ++b) {
      double re = 0, im = 0;
      for (int n = 0; n < N; ++n) {
        re += x[n] * std::cos(2 * kPi * b * n / N);
        im -= x[n] * std::sin(2 * kPi * b * n / N);
      }
      spectrum[b] = cplx<float>(static_cast<float>(re), static_cast<float>(im));
    }
    mask.resize(half + 1, masked ? 1 : 0);
    ampPha.resize(2 * (half + 1), std::numeric_limits<float>::quiet_NaN());
    minPos.push_back(0);
    minPos.push_back(half);
    maxPos.push_back(half / 2);
  }
  VectorSlice<float> amp() { return VectorSlice<float>(ampPha.data(), ampPha.size() / 2, 2); }
  VectorSlice<float> pha() { return VectorSlice<float>(ampPha.data() + 1, ampPha.size() / 2, 2); }
};

using TdPosition = TdAnalysis;
}  // namespace

TEST_F(TdPosition, PeakStartEndAndSpreadOfBuiltResponses) {
  Fft& f = connect();
  int const N = f.mFftSize;
  double const T = 1.0 / kRate;
  // One ulp of the times around 1 s, and float rounding of the fit's levels.
  double const tol = 1e-9;

  {
    SCOPED_TRACE("an impulse at 300");
    std::vector<double> x(N, 0.0);
    x[300] = 1.0;
    Response r(x, N);
    double start = -1, end = -1, spread = -1;
    double const p = f.getTransStartEndPosition(kT0, r.mask, r.amp(), r.pha(), r.spectrum, r.minPos, r.maxPos, 1, kM,
                                                start, end, spread);
    EXPECT_NEAR(p, kT0 + (300 - kC) * T, tol);
    EXPECT_EQ(start, -1.0);
    EXPECT_EQ(end, -1.0);
    EXPECT_EQ(spread, -1.0) << "outputs not asked for stay";
  }
  {
    SCOPED_TRACE("a linear rise from 100 to the peak at 200, then constant");
    std::vector<double> x(N, 0.0);
    for (int n = 100; n <= 200; ++n) x[n] = (n - 100) / 100.0;
    for (int n = 201; n < kM; ++n) x[n] = 0.9;  // below the peak, so that rounding cannot move it
    Response r(x, N);
    double start = 0, end = 0, spread = -1;
    double const p = f.getTransStartEndPosition(kT0, r.mask, r.amp(), r.pha(), r.spectrum, r.minPos, r.maxPos, 1, kM,
                                                start, end, spread);
    EXPECT_NEAR(p, kT0 + (200 - kC) * T, tol);
    EXPECT_NEAR(start, kT0 + (100 - kC) * T, 1e-7) << "the split at 100 fits exactly";
    EXPECT_NEAR(end, p + (kM - 1) * T, tol) << "no decay inside the window";
  }
  {
    SCOPED_TRACE("a jump at 200 and a decay to zero at 500");
    std::vector<double> x(N, 0.0);
    for (int n = 200; n <= 500; ++n) x[n] = (500 - n) / 300.0;
    Response r(x, N);
    double start = 0, end = 0, spread = -1;
    f.getTransStartEndPosition(kT0, r.mask, r.amp(), r.pha(), r.spectrum, r.minPos, r.maxPos, 1, kM, start, end, spread);
    EXPECT_NEAR(end, kT0 + (500 - kC) * T, 1e-7);
    EXPECT_NEAR(start, kT0 + (199 - kC) * T, 1e-7) << "a jump: the rise takes its last sample";
  }
  {
    SCOPED_TRACE("spread asked for alone");
    std::vector<double> x(N, 0.0);
    x[300] = 1.0;
    Response r(x, N);
    double start = -1, end = -1, spread = 0;
    f.getTransStartEndPosition(kT0, r.mask, r.amp(), r.pha(), r.spectrum, r.minPos, r.maxPos, 1, kM, start, end, spread);
    EXPECT_EQ(spread, -2.0);
  }
  {
    SCOPED_TRACE("an empty mask");
    std::vector<double> x(N, 0.0);
    x[300] = 1.0;
    Response r(x, N, false);
    double start = 0, end = 0, spread = 0;
    double const p = f.getTransStartEndPosition(kT0, r.mask, r.amp(), r.pha(), r.spectrum, r.minPos, r.maxPos, 102, kM,
                                                start, end, spread);
    EXPECT_NEAR(p, kT0 - kC * T, tol) << "the peak at the first sample";
    EXPECT_EQ(start, kNoStart);
    EXPECT_NEAR(end, kT0 + kC * T, tol);
    EXPECT_EQ(spread, 0.0) << "a silent response has no spread";
  }
}

TEST_F(TdPosition, AmplitudesAndPhasesAreDelayedToTheWindowStart) {
  // Without a complex spectrum the bins are amplitude and phase of a window-centred
  // spectrum: a zero-phase impulse lies at the window's centre.
  Fft& f = connect();
  int const N = f.mFftSize;
  LorvekVector<float> ap;
  ap.resize(N + 2, 0.0f);
  for (int b = 0; b <= N / 2; ++b) ap[2 * b] = 1.0f;
  // A phase slope of -2π·b·d/N moves it d samples later.
  int const d = 40;
  for (int b = 0; b <= N / 2; ++b) ap[2 * b + 1] = static_cast<float>(-2 * kPi * b * d / N);
  LorvekVector<unsigned char> mask;
  mask.resize(N / 2 + 1, 1);
  LorvekVector<int> minPos, maxPos;
  minPos.push_back(0);
  minPos.push_back(N / 2);
  maxPos.push_back(10);
  LorvekVector<cplx<float>> none;
  double start = -1, end = -1, spread = -1;
  double const p = f.getTransStartEndPosition(kT0, mask, VectorSlice<float>(ap.data(), N / 2 + 1, 2),
                                              VectorSlice<float>(ap.data() + 1, N / 2 + 1, 2), none, minPos, maxPos, 1,
                                              kM + 1, start, end, spread);
  EXPECT_NEAR(p, kT0 + d / kRate, 1e-9) << "an odd window has its centre on a sample";
}
