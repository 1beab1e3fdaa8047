// Harmonic extraction: harmonics of a tone found at their frequencies, amplitudes and phases,
// and the rules of the peak search, the sieve, the valid run and the nominal-bin fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "qln/modules/analyse/glott/EstimHarmonicsData.h"

using namespace QLN_NAMESPACE;

namespace {

LorvekVectorDC<float> vec(std::vector<float> const& v) {
  LorvekVectorDC<float> out;
  out.resize(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) out[static_cast<int>(i)] = v[i];
  return out;
}

VectorSlice<float> view(LorvekVectorDC<float>& v) { return VectorSlice<float>(v.data(), v.size(), 1); }

// A flat floor with a three-bin peak (0.5, 1, 0.5) centred on each given bin.
std::vector<float> peaksAt(int bins, std::vector<int> const& centres, float floor = 0.01f) {
  std::vector<float> a(static_cast<size_t>(bins), floor);
  for (int c : centres) {
    a[static_cast<size_t>(c - 1)] = 0.5f;
    a[static_cast<size_t>(c)] = 1.0f;
    a[static_cast<size_t>(c + 1)] = 0.5f;
  }
  return a;
}

// bins values exp(-(b - centre)^2 / 2): a parabola in the log domain, which the peak's
// interpolation fits exactly.
std::vector<float> gaussian(int bins, float centre) {
  std::vector<float> a(static_cast<size_t>(bins));
  for (int b = 0; b < bins; ++b) a[static_cast<size_t>(b)] = std::exp(-0.5f * (b - centre) * (b - centre));
  return a;
}

}  // namespace

// A tone of 20 partials near the harmonics of 220 Hz (each detuned by up to 0.3 bin, with its
// own phase; partial 5 absent) under a Gaussian window centred on sample 0 of a zero-phase
// DFT. The log magnitude of a Gaussian lobe is a parabola, which the four-point cubic in the
// log domain fits exactly; what remains is the other lobes' leakage: the window is cut at
// 4 sigma (edge 3.4e-4 of the centre) and the lobes lie 10 bins (7.9 lobe widths) apart, so
// their share at a peak is below 1e-3 of it. Limits: amplitude 1e-3 relative, frequency
// 0.01 bin, phase 2e-3 rad.
TEST(EstimHarmonicsData, HarmonicsOfAToneAtTheirFrequenciesAmplitudesAndPhases) {
  int const N = 2048;
  float const sr = 44100.f, f0 = 220.f;
  double const B = sr / N, sigma = N / 8.0;
  int const K = 20;
  std::vector<double> A(K + 1), F(K + 1), Ph(K + 1);
  for (int k = 1; k <= K; ++k) {
    A[static_cast<size_t>(k)] = k == 5 ? 0.0 : 1.0 / k;
    F[static_cast<size_t>(k)] = k * f0 + 0.3 * B * std::sin(1.7 * k);
    Ph[static_cast<size_t>(k)] = std::remainder(0.9 * k * k, 2 * M_PI);
  }
  std::vector<double> x(N);
  double wsum = 0;
  for (int n = 0; n < N; ++n) {
    double const m = n - N / 2, w = std::exp(-m * m / (2 * sigma * sigma));
    wsum += w;
    double s = 0;
    for (int k = 1; k <= K; ++k)
      s += A[static_cast<size_t>(k)] * std::cos(2 * M_PI * F[static_cast<size_t>(k)] * m / sr + Ph[static_cast<size_t>(k)]);
    x[static_cast<size_t>(n)] = w * s;
  }
  LorvekVectorDC<float> amp, pha;
  amp.resize(N / 2 + 1);
  pha.resize(N / 2 + 1);
  for (int b = 0; b <= N / 2; ++b) {
    double re = 0, im = 0;
    for (int n = 0; n < N; ++n) {
      double const ang = -2 * M_PI * b * (n - N / 2) / N;
      re += x[static_cast<size_t>(n)] * std::cos(ang);
      im += x[static_cast<size_t>(n)] * std::sin(ang);
    }
    amp[b] = static_cast<float>(std::hypot(re, im));
    pha[b] = static_cast<float>(std::atan2(im, re));
  }

  EstimHarmonicsData h;
  h.reserve(N / 2 + 1);
  LorvekVector<double> amps, freqs;
  int const count = h.getHarmonics(amp, sr, f0, amps, freqs);
  int const L = static_cast<int>(std::floor((0.5f * sr - sr / N) / f0));
  ASSERT_EQ(count, L + 1);
  ASSERT_EQ(amps.size(), count);
  EXPECT_EQ(freqs[0], 0.0);
  EXPECT_EQ(amps[0], amp[0]);
  double const peak = 0.5 * wsum;  // a unit cosine's lobe peak
  for (int k = 1; k <= K; ++k) {
    SCOPED_TRACE(k);
    if (k == 5) {
      EXPECT_LT(amps[k], 1e-3 * peak);
      continue;
    }
    EXPECT_NEAR(amps[k], A[static_cast<size_t>(k)] * peak, 1e-3 * A[static_cast<size_t>(k)] * peak);
    EXPECT_NEAR(freqs[k], F[static_cast<size_t>(k)], 0.01 * B);
  }
  EXPECT_NEAR(h.getBinFreqF0(f0, N / sr), F[1] / B, 0.01);

  // The strided and the phase-aware forms find the same partials; the phase is the tone's.
  VectorSlice<float> const a = view(amp), p = view(pha);
  LorvekVector<double> amps2, freqs2;
  ASSERT_EQ(h.getHarmonics(a, sr, f0, amps2, freqs2), count);
  LorvekVector<cplx<float>> out;
  LorvekVectorDC<unsigned char> mask;
  int run = -1;
  ASSERT_EQ(h.getHarmonics(a, p, mask, sr, f0, run, out), count);
  EXPECT_EQ(run, 0);  // no mask: no flagged peak
  for (int k = 1; k <= K; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(amps2[k], amps[k]);
    EXPECT_EQ(freqs2[k], freqs[k]);
    if (k == 5) continue;
    EXPECT_NEAR(std::hypot(out[k].re, out[k].im), amps[k], 1e-6 * amps[k]);
    EXPECT_NEAR(std::remainder(std::atan2(out[k].im, out[k].re) - Ph[static_cast<size_t>(k)], 2 * M_PI), 0.0, 2e-3);
  }
}

// Which spectra have peaks at all, and what every slot then holds. The candidates are bins
// 3 .. N/2 - 5: below N = 16 there is none and every slot takes its nominal bin.
TEST(EstimHarmonicsData, PeakSearchBoundsPlateausAndNominalBins) {
  struct Case {
    char const* what;
    std::vector<float> a;
    int peaks;
    float firstPeakBin;  // frequency in bins of the first peak (sr = N)
  };
  std::vector<Case> const cases = {
      {"N 6", {0.1f, 0.2f, 1.f, 0.2f}, 0, 0},
      {"N 10", {0.1f, 0.2f, 0.3f, 1.f, 0.3f, 0.1f}, 0, 0},
      {"N 14", {0.1f, 0.1f, 0.2f, 1.f, 0.3f, 0.1f, 0.1f, 0.1f}, 0, 0},
      {"N 16, peak at the only candidate", gaussian(9, 3.f), 1, 3.f},
      {"N 16, peak one bin too high", gaussian(9, 4.f), 0, 0},
      {"N 16, peak between candidates 3 and 4", gaussian(9, 3.3f), 1, 3.3f},
      {"two equal bins: one peak between them", gaussian(17, 6.5f), 1, 6.5f},
      {"three equal bins: no peak",
       {.1f, .1f, .1f, .1f, .1f, .3f, 1.f, 1.f, 1.f, .3f, .1f, .1f, .1f, .1f, .1f, .1f, .1f}, 0, 0},
      {"NaN beside a maximum: no peak",
       {.1f, .1f, .1f, .1f, .1f, std::nanf(""), 1.f, .3f, .1f, .1f, .1f, .1f, .1f, .1f, .1f, .1f, .1f}, 0, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LorvekVectorDC<float> amp = vec(c.a);
    int const N = 2 * (amp.size() - 1);
    float const sr = static_cast<float>(N), f0 = 1.f;  // one bin per Hz, a harmonic per bin
    EstimHarmonicsData h;
    LorvekVector<double> amps, freqs;
    int const count = h.getHarmonics(amp, sr, f0, amps, freqs);
    ASSERT_EQ(count, N / 2);  // harmonics 0 .. N/2 - 1
    ASSERT_EQ(h.mPeakAmps.size(), c.peaks);
    if (c.peaks > 0) {
      EXPECT_NEAR(h.mPeakFreqs[0], c.firstPeakBin, 1e-3f);
    }
    for (int k = 0; k < count; ++k) {
      if (k > 0 && h.mHarmToPeak[k] != -1) continue;
      EXPECT_TRUE(std::isnan(amp[k]) ? std::isnan(amps[k]) : amps[k] == amp[k]) << k;
      EXPECT_EQ(freqs[k], k) << k;
    }
  }
}

TEST(EstimHarmonicsData, HarmonicCount) {
  LorvekVectorDC<float> amp = vec(peaksAt(513, {}));  // N 1024
  float const sr = 1024.f;
  struct Case {
    float f0;
    int maxHarm;
    int count;
  };
  float const inf = std::numeric_limits<float>::infinity();
  std::vector<Case> const cases = {
      {10.f, -1, 52},   // floor((512 - 1) / 10) + 1
      {511.f, -1, 2},   // the highest harmonic one bin below Nyquist
      {511.5f, -1, 1},  // only DC
      {2.f, 7, 8},
      {2.f, 0, 1},
      {0.f, -1, 0},
      {-100.f, -1, 0},
      {std::nanf(""), -1, 0},
      {inf, -1, 0},
      {1e-30f, -1, 1025},  // capped at N harmonics
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.f0);
    EstimHarmonicsData h;
    h.mMaxHarm = c.maxHarm;
    LorvekVector<double> amps, freqs;
    amps.resize(3);
    EXPECT_EQ(h.getHarmonics(amp, sr, c.f0, amps, freqs), c.count);
    EXPECT_EQ(amps.size(), c.count);
    EXPECT_EQ(freqs.size(), c.count);
    if (c.count == 1) {
      EXPECT_EQ(amps[0], amp[0]);
    }
    // No peak anywhere: the fallback.
    if (std::isnan(c.f0)) {
      EXPECT_TRUE(std::isnan(h.getBinFreqF0(c.f0, 2.f)));
    } else {
      EXPECT_EQ(h.getBinFreqF0(c.f0, 2.f), c.f0 * 2.f);
    }
  }
}

// The sieve on peaks placed by hand (f0 = 100 Hz): each harmonic gets the strongest peak that
// rounds to it, the first of equal ones; a peak exactly halfway below, or below f0/2, none.
TEST(EstimHarmonicsData, SieveTable) {
  struct Case {
    char const* what;
    std::vector<float> freqs, amps;
    int count;
    std::vector<int> map;  // expected mHarmToPeak
  };
  std::vector<Case> const cases = {
      {"one peak per harmonic", {101, 198, 305}, {1, 1, 1}, 4, {-1, 0, 1, 2}},
      {"equal peaks of one harmonic: the lower", {190, 210}, {1, 1}, 4, {-1, -1, 0, -1}},
      {"the stronger wins", {190, 210}, {1, 2}, 4, {-1, -1, 1, -1}},
      {"halfway below harmonic 2: none", {150}, {1}, 4, {-1, -1, -1, -1}},
      {"just above halfway: harmonic 2", {150.01f}, {1}, 4, {-1, -1, 0, -1}},
      {"below f0/2: none", {30, 100}, {5, 1}, 3, {-1, 1, -1}},
      {"harmonics beyond the count ignored", {100, 700}, {1, 1}, 3, {-1, 0, -1}},
      {"a gap, then a later harmonic", {100, 400}, {1, 1}, 6, {-1, 0, -1, -1, 1, -1}},
      {"count 1: nothing", {100}, {1}, 1, {-1}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    EstimHarmonicsData h;
    for (size_t i = 0; i < c.freqs.size(); ++i) {
      h.mPeakFreqs.push_back(c.freqs[i]);
      h.mPeakAmps.push_back(c.amps[i]);
    }
    int found = 0;
    for (int m : c.map) found += m != -1;
    EXPECT_EQ(h.seeve(100.f, 50.f, c.count), found);
    ASSERT_EQ(h.mHarmToPeak.size(), c.count);
    for (int j = 0; j < c.count; ++j) EXPECT_EQ(h.mHarmToPeak[j], c.map[static_cast<size_t>(j)]) << j;
  }
}

// sr = N = 64 (one bin per Hz), f0 4 Hz: harmonics 0 .. 7 at bins 0, 4, .., 28.
TEST(EstimHarmonicsData, ValidRunAndNominalSlotsOfThePhaseAwareForm) {
  struct Case {
    char const* what;
    std::vector<int> peakBins, flaggedBins;
    int run;
  };
  std::vector<Case> const cases = {
      {"1-3 flagged, 4 no peak, 5 flagged", {4, 8, 12, 20}, {4, 8, 12, 20}, 3},
      {"2 not flagged", {4, 8, 12}, {4, 12}, 1},
      {"no peak at harmonic 1", {8, 12}, {8, 12}, 0},
      {"all seven flagged", {4, 8, 12, 16, 20, 24}, {4, 8, 12, 16, 20, 24}, 6},
      {"no mask", {4, 8}, {}, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    LorvekVectorDC<float> amp = vec(peaksAt(33, c.peakBins)), pha;
    pha.resize(33);
    for (int b = 0; b < 33; ++b) pha[b] = 0.1f * b - 1.5f;
    LorvekVectorDC<unsigned char> mask;
    if (!c.flaggedBins.empty()) {
      mask.resize(33);
      // The byte that counts is at the first bin of the peak's window (here the bin below).
      for (int b : c.flaggedBins) mask[b - 1] = 1;
    }
    EstimHarmonicsData h;
    LorvekVector<cplx<float>> out;
    int run = -1;
    ASSERT_EQ(h.getHarmonics(view(amp), view(pha), mask, 64.f, 4.f, run, out), 8);
    EXPECT_EQ(run, c.run);
    // A harmonic without a peak takes its nominal bin, magnitude and phase.
    for (int k = 0; k < 8; ++k) {
      if (h.mHarmToPeak[k] != -1) continue;
      int const b = 4 * k;
      EXPECT_FLOAT_EQ(out[k].re, amp[b] * std::cos(pha[b])) << k;
      EXPECT_FLOAT_EQ(out[k].im, amp[b] * std::sin(pha[b])) << k;
    }
    bool const firstFound = h.mHarmToPeak[1] != -1;
    EXPECT_EQ(firstFound, c.peakBins[0] == 4);
    EXPECT_NEAR(h.getBinFreqF0(4.f, 0.5f), firstFound ? 0.5f * h.mPeakFreqs[h.mHarmToPeak[1]] : 2.f, 1e-6f);
  }
}

// Peaks never reallocate once the extractor is reserved for the frame size.
TEST(EstimHarmonicsData, ReservedVectorsKeepTheirStorage) {
  LorvekVectorDC<float> amp = vec(peaksAt(513, {20, 40, 60, 80}));
  EstimHarmonicsData h;
  h.reserve(513);
  LorvekVector<double> amps, freqs;
  h.getHarmonics(amp, 1024.f, 20.f, amps, freqs);
  float const* peaks = h.mPeakAmps.data();
  int const* map = h.mHarmToPeak.data();
  for (float f0 : {10.f, 3.f, 20.f}) h.getHarmonics(amp, 1024.f, f0, amps, freqs);
  EXPECT_EQ(h.mPeakAmps.data(), peaks);
  EXPECT_EQ(h.mHarmToPeak.data(), map);
  EXPECT_EQ(h.mPeakAmps.size(), 4);
}

namespace {

// Magnitude spectrum (bins 0..N/2) of a unit cosine at `bin` + offset under the window w,
// by a direct DFT in double precision.
std::vector<float> windowedToneSpectrum(std::vector<double> const& w, double bin) {
  int const N = static_cast<int>(w.size());
  std::vector<float> a(static_cast<size_t>(N / 2 + 1));
  for (int b = 0; b <= N / 2; ++b) {
    double re = 0, im = 0;
    for (int n = 0; n < N; ++n) {
      double const x = w[static_cast<size_t>(n)] * std::cos(2 * M_PI * bin * n / N);
      re += x * std::cos(2 * M_PI * b * n / N);
      im -= x * std::sin(2 * M_PI * b * n / N);
    }
    a[static_cast<size_t>(b)] = static_cast<float>(std::hypot(re, im));
  }
  return a;
}

std::vector<double> cosineWindow(int N, std::vector<double> const& c) {
  std::vector<double> w(static_cast<size_t>(N));
  for (int n = 0; n < N; ++n) {
    double v = 0;
    for (size_t k = 0; k < c.size(); ++k) v += (k % 2 ? -1 : 1) * c[k] * std::cos(2 * M_PI * k * n / N);
    w[static_cast<size_t>(n)] = v;
  }
  return w;
}

}  // namespace

// A unit cosine under the usual analysis windows, on a bin and a quarter or half a bin off:
// the interpolated peak must beat the nearest bin by at least half, i.e. lie within half the
// window's scallop loss 1 - |W(1/2)|/W(0) (7-9 %, 5.5 % for Blackman) of the lobe's peak
// sum(w)/2, and within 0.1 bin of the tone. Hann and Hamming within a fraction of a bin of a
// bin have three strong bins, the fourth lying on the lobe's zero flank: the rows near a bin
// (0.001 bin gives a spectrum on the bin with its rounding) catch a fit that follows it
// (0.39 bin and +25 % there with the four-point cubic).
TEST(EstimHarmonicsData, WindowedTonesOnAndBetweenBins) {
  int const N = 256;
  double const centre = 40;
  struct Case {
    char const* window;
    std::vector<double> coefs;
    std::vector<double> offsets;
  };
  std::vector<double> const near = {-0.5, -0.25, -0.1, -0.01, 0.001, 0.01, 0.05, 0.1, 0.15, 0.25, 0.5};
  for (Case const& c : {Case{"hann", {0.5, 0.5}, near},
                        Case{"hamming", {0.54, 0.46}, near},
                        Case{"blackman", {0.42, 0.5, 0.08}, {-0.5, -0.25, 0.0, 0.25, 0.5}}}) {
    std::vector<double> const w = cosineWindow(N, c.coefs);
    double sum = 0;
    std::complex<double> half = 0;
    for (int n = 0; n < N; ++n) {
      sum += w[static_cast<size_t>(n)];
      half += w[static_cast<size_t>(n)] * std::polar(1.0, -M_PI * n / N);
    }
    double const ampLimit = 0.5 * (1 - std::abs(half) / sum);
    for (double off : c.offsets) {
      SCOPED_TRACE(testing::Message() << c.window << " offset " << off);
      LorvekVectorDC<float> amp = vec(windowedToneSpectrum(w, centre + off));
      EstimHarmonicsData h;
      // Sample rate N: frequencies in bins.
      h.findPicsL(view(amp), LorvekVectorDC<unsigned char>(), float(N), 2, N / 2 - 2, N, 0.f);
      int best = -1;
      for (int i = 0; i < h.mPeakAmps.size(); ++i)
        if (best < 0 || h.mPeakAmps[i] > h.mPeakAmps[best]) best = i;
      ASSERT_GE(best, 0);
      EXPECT_NEAR(h.mPeakAmps[best] / (sum / 2), 1.0, ampLimit);
      EXPECT_NEAR(h.mPeakFreqs[best], centre + off, 0.1);
    }
  }
}
