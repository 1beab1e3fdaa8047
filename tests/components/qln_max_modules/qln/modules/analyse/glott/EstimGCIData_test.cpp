// The glottal-closure delay of frames of an LF pulse train with known closures: the phase
// method, the residual minimum, the choice between them, and frames that allocate nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "../../../test_support/CountingAllocator.h"
#include "glott_test_support.h"
#include "libfft/fft_plan_cache.h"
#include "qln/modules/analyse/glott/EstimGCIData.h"
#include "qln/modules/analyse/glott/EstimRdData.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kSr = 44100.0;
constexpr int kN = 2048, kBins = kN / 2 + 1, kWindow = 1323;  // 30 ms

using Pulse = qln_test::LfPulse;

// The frame of a pulse train at f0 whose pulses start at t0 + m/f0 (s from the frame start),
// Hann-windowed over 30 ms.
struct Frame : qln_test::AnalysisFrame {
  Frame(Pulse const& p, double f0, double t0) : AnalysisFrame(qln_test::pulseTrain(p, f0, t0, kSr, kWindow), 0, kWindow, kN) {}
};

// x - y reduced to [-T/2, T/2].
double wrapped(double x, double y, double T) { return (x - y) - T * std::nearbyint((x - y) / T); }

LorvekVectorDC<unsigned char> mask(bool flagged) { return LorvekVectorDC<unsigned char>(kBins, flagged ? 1 : 0); }

// The pulse train keeping only its harmonics up to fmax, from the pulse's Fourier series
// (midpoint sums of one period): the residual of a frame without tract, without a window.
struct BandLimitedTrain {
  BandLimitedTrain(Pulse const& p, double f0, double fmax) : coef(static_cast<int>(fmax / f0) + 1), f0(f0) {
    int const M = 20000;
    for (size_t h = 1; h < coef.size(); ++h) {
      std::complex<double> s = 0.0;
      for (int m = 0; m < M; ++m) s += p((m + 0.5) / M) * std::polar(1.0, -2 * M_PI * h * (m + 0.5) / M);
      coef[h] = s / double(M);
    }
  }
  // The value at time t (s) of the train whose pulses start at t0 + m / f0.
  double operator()(double t, double t0) const {
    double v = 0.0;
    for (size_t h = 1; h < coef.size(); ++h) v += 2 * (coef[h] * std::polar(1.0, 2 * M_PI * h * f0 * (t - t0))).real();
    return v;
  }
  std::vector<std::complex<double>> coef;
  double f0;
};

EstimRdData& delays() {
  static EstimRdData e(16);
  static bool const ready = (e.initParams(""), true);
  (void)ready;
  return e;
}
}  // namespace

TEST(EstimGCIData, PhaseMethodFindsTheClosureWithinOnePercentOfThePeriod) {
  EstimGCIData gci;
  gci.setSize(kN);
  gci.mGCIMethod = 1;
  LorvekVectorDC<float> const flat(kBins, 0.0f);
  for (double f0 : {110.0, 200.0}) {
    for (float rd : {0.8f, 1.0f, 2.0f}) {
      Pulse const p(rd);
      double const T = 1.0 / f0;
      for (double offset : {-0.45, -0.2, 0.0, 0.3, 0.49}) {
        SCOPED_TRACE(std::to_string(f0) + " " + std::to_string(rd) + " " + std::to_string(offset));
        // The closure of a pulse at offset periods from the window centre.
        double const centre = (kWindow - 1) / 2.0 / kSr;
        double const t0 = centre + offset * T - p.te * T;
        Frame fr(p, f0, t0);
        float const d = gci.getDelay(fr.ampView(), fr.phaView(), mask(true), flat, flat, fr.window, float(kSr), float(f0),
                                     5000.0f, delays().getF0GCIDelay(rd));
        EXPECT_LE(std::fabs(d), T / 2 + 1e-9);
        // First-harmonic leakage of ~0.03 rad is 0.5 % of the period.
        EXPECT_NEAR(wrapped(d, offset * T, T), 0.0, 0.01 * T);
      }
    }
  }
}

TEST(EstimGCIData, ResidualMinimumFindsTheClosureWithinTwoSamples) {
  LorvekVectorDC<float> const flat(kBins, 0.0f);
  // The residual is the pulse train band-limited to mMaxFreq, and the minimum of a band-limited
  // corner is not the corner: the return phase rises faster than the open phase falls, so the
  // minimum lies before the closure, by up to half a period of the limit (a pure step's first
  // undershoot; 5.5 samples at the default 4 kHz). For these pulses the band-limited train's
  // own minimum lies 1.7 to 2.9 samples early at 4 kHz (Rd 0.3 to 2.0, any f0 of 100 to
  // 250 Hz) and 0.9 to 1.4 at 8 kHz; the result is a sample, which adds up to half a sample.
  // So 2 samples hold at 8 kHz only (worst measured 1.9), and 4 kHz keeps the step's bound
  // (worst measured 3.4). The next test shows that the early minimum is the band's, not a
  // fault of the method.
  struct Band {
    float maxFreq;
    double samples;
  };
  for (Band band : {Band{8000.0f, 2.0}, Band{4000.0f, 0.5 * kSr / 4000.0}}) {
    EstimGCIData gci;
    gci.setSize(kN);
    gci.mGCIMethod = 2;
    gci.mMaxFreq = band.maxFreq;
    for (double f0 : {110.0, 150.0}) {
      for (float rd : {0.8f, 1.0f, 2.0f}) {
        Pulse const p(rd);
        double const T = 1.0 / f0;
        // One closure in the searched 1.33 periods.
        for (double offset : {-0.3, -0.1, 0.0, 0.25}) {
          SCOPED_TRACE(std::to_string(band.maxFreq) + " " + std::to_string(f0) + " " + std::to_string(rd) + " " +
                       std::to_string(offset));
          double const centre = (kWindow - 1) / 2.0 / kSr;
          Frame fr(p, f0, centre + offset * T - p.te * T);
          for (bool removeWindow : {true, false}) {
            gci.mlRemoveWindow = removeWindow;
            float const d = gci.getDelay(fr.ampView(), fr.phaView(), mask(false), flat, flat, fr.window, float(kSr),
                                         float(f0), 5000.0f, 0.0f);
            EXPECT_NEAR(d, offset * T, band.samples / kSr) << removeWindow;
          }
        }
      }
    }
  }
}

TEST(EstimGCIData, ResidualMinimumIsTheBandLimitedTrainsOwnMinimum) {
  // At the default band the result is the sample where the pulse train, cut to the same band,
  // has its minimum: the window's leakage at the band's edges only decides near ties between
  // two samples. A half-sample error in the time reference would move about every second
  // frame, and a filter or window delay every frame.
  LorvekVectorDC<float> const flat(kBins, 0.0f);
  EstimGCIData gci;
  gci.setSize(kN);
  gci.mGCIMethod = 2;
  double const binsPerHz = kN / kSr, top = std::ceil(gci.mMaxFreq * binsPerHz) / binsPerHz;
  int const c = (kWindow - 1) / 2;
  std::vector<double> f0s{110.0, 200.0};
  std::vector<float> rds{0.3f, 0.8f, 1.0f, 2.0f};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  f0s = {110.0};  // one corner: the frames' direct transforms run slowly here
  rds = {0.3f, 1.0f};
#endif
  int frames = 0, moved = 0;
  for (double f0 : f0s) {
    for (float rd : rds) {
      Pulse const p(rd);
      BandLimitedTrain const train(p, f0, top);
      double const T = 1.0 / f0;
      int const K = static_cast<int>(std::round(0.5 * gci.mSearchPeriods * kSr / f0));
      // Closures from -0.3 to 0.25 periods off the centre, at every fraction of a sample.
      for (int s = 0; s < 16; ++s) {
        double const offset = -0.3 + s * 0.55 / 16;
        SCOPED_TRACE(std::to_string(f0) + " " + std::to_string(rd) + " " + std::to_string(offset));
        double const t0 = c / kSr + offset * T - p.te * T;
        int expected = 0;
        double low = INFINITY;
        for (int j = c - K + 1; j <= c + K; ++j) {
          double const v = train(j / kSr, t0);
          if (v < low) {
            low = v;
            expected = j;
          }
        }
        Frame fr(p, f0, t0);
        float const d = gci.getDelay(fr.ampView(), fr.phaView(), mask(false), flat, flat, fr.window, float(kSr),
                                     float(f0), 5000.0f, 0.0f);
        long const found = std::lround(d * kSr) + c;
        EXPECT_LE(std::labs(found - expected), 1);
        ++frames;
        moved += found != expected;
      }
    }
  }
  EXPECT_LE(moved, frames / 10);
}

TEST(EstimGCIData, MethodChoiceFollowsTheHarmonicsFound) {
  struct Case {
    int method;
    bool flagged;
    float vuf;
    bool residual;
  };
  Pulse const p(1.0f);
  Frame fr(p, 110.0, 0.004);
  LorvekVectorDC<float> const flat(kBins, 0.0f);
  EstimGCIData gci;
  gci.setSize(kN);
  for (Case c : {Case{2, false, 5000.0f, true}, Case{0, false, 5000.0f, false}, Case{0, true, 5000.0f, true},
                 Case{0, true, 500.0f, false}, Case{1, true, 5000.0f, false}}) {
    SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.flagged) + " " + std::to_string(c.vuf));
    gci.mGCIMethod = c.method;
    // Only the phase method moves with the model's offset.
    float const a = gci.getDelay(fr.ampView(), fr.phaView(), mask(c.flagged), flat, flat, fr.window, float(kSr), 110.0f,
                                 c.vuf, 0.0f);
    float const b = gci.getDelay(fr.ampView(), fr.phaView(), mask(c.flagged), flat, flat, fr.window, float(kSr), 110.0f,
                                 c.vuf, 0.25f);
    if (c.residual)
      EXPECT_EQ(a, b);
    else
      EXPECT_NEAR(wrapped(b, a, 1 / 110.0), 0.25 / 110.0, 0.02 * 0.25 / 110.0);  // periods of the measured f1
  }
}

TEST(EstimGCIData, HugeOffsetsAndEdgeBinsStayBounded) {
  Pulse const p(1.0f);
  Frame fr(p, 110.0, 0.004);
  LorvekVectorDC<float> const flat(kBins, 0.0f);
  EstimGCIData gci;
  gci.setSize(kN);
  gci.mGCIMethod = 1;
  // 1e7 and 1e30 periods: reduced at once (a period at a time would take ~1e30 steps).
  for (float offset : {1e7f, -1e30f}) {
    float const d = gci.getDelay(fr.ampView(), fr.phaView(), mask(true), flat, flat, fr.window, float(kSr), 110.0f,
                                 5000.0f, offset);
    EXPECT_LE(std::fabs(d), 0.5 / 110.0 + 1e-9) << offset;
  }
  // f0 near Nyquist: the interpolation bins stay inside the envelope.
  float const high = gci.getDelay(fr.ampView(), fr.phaView(), mask(true), flat, flat, fr.window, float(kSr), 22040.0f,
                                  30000.0f, 0.0f);
  EXPECT_TRUE(std::isfinite(high));
}

TEST(EstimGCIData, SizedFramesAllocateNothingAndTakeNoGlobalPlan) {
  Pulse const p(1.0f);
  Frame fr(p, 110.0, 0.004);
  LorvekVectorDC<float> const flat(kBins, 0.0f);
  LorvekVectorDC<unsigned char> const flags = mask(true);
  EstimGCIData gci;
  gci.setSize(kN);
  long const takes = libfft::globalPlanTakes<float>();
  qln_test::AllocationCounter count;
  for (int method : {0, 1, 2, 0}) {
    gci.mGCIMethod = method;
    gci.getDelay(fr.ampView(), fr.phaView(), flags, flat, flat, fr.window, float(kSr), 110.0f, 5000.0f, 0.3f);
  }
  EXPECT_EQ(count.count(), 0);
  EXPECT_EQ(libfft::globalPlanTakes<float>(), takes);
}
