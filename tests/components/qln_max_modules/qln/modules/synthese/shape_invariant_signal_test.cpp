// Shape-invariant synthesis on signals, through the module's own run step and overlap-add:
// at stretch 1 a harmonic tone and a click train come back, and a stretched pulse train
// keeps its wave form better than the plain phase vocoder keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../../test_support/WaveFormMatch.h"
#include "insertion_fixture.h"
#include "libfft/fft_transforms.h"
#include "libfft/polar_conversion.h"
#include "qln/modules/module/RunStatus.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr int kL = 1024, kN = 1024, kM = kN / 2 + 1;
constexpr int kOffset = 8192;  // input sample of the first frame's centre: the signal is steady there

using Signal = std::function<double(long)>;

// Frames of x analysed with the module's window (hanning 1024), centred every `step` input
// samples from kOffset on, as the analysis delivers them with code 2048: amplitudes, phases
// referred to the window centre, frequencies from the phase advance over the step, every
// bin sinusoidal up to a cut-off near Nyquist, and the sinusoidal spectrum with its saved
// phases and frequencies in the extended header. They are fed to the module's run step at
// `stretch`; returns the output samples.
std::vector<float> synthesise(Signal const& x, double step, double stretch, int shape, int frames) {
  InsertFixture f(kL, kN);
  Module_Synthese& s = f.synth();
  s.mShapeInv = shape;
  s.mShapeOverlapMethod = 1;  // as the transformation set-up asks for shape invariance
  s.connect(&f.conn);  // again, for the shape-invariant tables
  s.mInput = s.mInFrame = &f.in;
  LorvekVectorDC<float> const& w = f.fx.globals.mWindows[0][0].window();
  DataFrameAna& in = f.in;
  in.mIsZero = false;
  in.mCode = eLinAmpFreqPS;
  in.mBinMask.resize(kM, 1);
  FrameHeader& h = in.fhead;
  h.mVUF = (kM - 2) * kRate / kN;
  h.mPeakCplxValid = 1;
  h.mPeakCplx.resize(kM);
  h.mSavedPha.resize(kM);
  h.mSavedFre.resize(kM);
  in.mFre.resize(kM);
  std::vector<float> b(kN + 2), prev(kM, 0.0f), out;
  auto analyse = [&](double centre) {
    // An even grain's centre lies half a sample after its place: so does the window's.
    long const first = std::lrint(centre) - kL / 2 + 1;
    for (int i = 0; i < kL; ++i) b[i] = static_cast<float>(x(first + i)) * w[i];
    std::fill(b.begin() + kL, b.end(), 0.0f);
    ASSERT_TRUE(libfft::realfft(b.data(), b.data(), kN, 1, nullptr));
    libfft::phdetrendc(b.data(), b.data() + kN, b.data(), kL, kN, 1);
    libfft::carpactopol(b.data(), b.data() + kN, in.mBD.data());
  };
  // The module starts from zero phases, and the first frame's frequencies carry them to its
  // own (the previous frame's phases stay zero).
  for (int j = 0; j < frames; ++j) {
    analyse(kOffset + j * step);
    for (int k = 0; k < kM; ++k) {
      double const nominal = 2 * M_PI * k * step / kN;
      double dphi = std::remainder(in.mPha[k] - prev[k] - nominal, 2 * M_PI);
      if (k == kM - 1) dphi = std::fabs(dphi) > M_PI / 2 ? -M_PI : 0.0;
      in.mFre[k] = static_cast<float>((nominal + dphi) * kRate / (2 * M_PI * step));
      prev[k] = in.mPha[k];
      // The packed transform holds the Nyquist value in float 1.
      h.mPeakCplx[k] = k == 0 ? cplx<float>(b[0], 0.0f)
                       : k == kM - 1 ? cplx<float>(b[1], 0.0f)
                                     : cplx<float>(b[2 * k], b[2 * k + 1]);
      h.mSavedPha[k] = in.mPha[k];
      h.mSavedFre[k] = in.mFre[k];
    }
    // The spectral maxima with the bins each owns, up to the minimum before the next.
    in.mMaxPos.resize(0);
    in.mMinPos.resize(0);
    in.mMinPos.push_back(0);
    for (int k = 1; k + 1 < kM; ++k) {
      if (!(in.mAmp[k] > in.mAmp[k - 1] && in.mAmp[k] >= in.mAmp[k + 1])) continue;
      if (!in.mMaxPos.empty()) {
        int lo = in.mMaxPos[in.mMaxPos.size() - 1];
        for (int i = lo; i < k; ++i)
          if (in.mAmp[i] < in.mAmp[lo]) lo = i;
        in.mMinPos.push_back(lo);
      }
      in.mMaxPos.push_back(k);
    }
    in.mMinPos.push_back(kM);
    double const virt = (j * step) / kRate;
    f.frame(virt, step, {virt - step / kRate, virt}, {1.0, 1.0}, {stretch});
    int const status = s.Module_Synthese::run(true);
    EXPECT_NE(status, ISSYNC);
    for (int i = 0; i < s.mOutput->size(); ++i) out.push_back(s.mOutput->mBD[i]);
  }
  return out;
}

double snr(Signal const& x, std::vector<float> const& y, long from, long to) {
  double e = 0.0, p = 0.0;
  for (long n = from; n < to; ++n) {
    double const v = x(kOffset + n);
    e += (y[n] - v) * (y[n] - v);
    p += v * v;
  }
  return 10 * std::log10(p / e);
}

// Ten partials of f0 220 Hz with the phases of the end-to-end tone.
double tone(long n) {
  double v = 0.0;
  for (int k = 1; k <= 10; ++k) v += 0.05 * std::sin(2.0 * M_PI * 220.0 * k * n / kRate + k);
  return v;
}

// A band-limited pulse every 400 samples: 20 cosine partials of 110.25 Hz in phase, 2.56
// bins apart, so that each partial has bins of its own.
constexpr int kPeriod = 400;
double pulses(long n) {
  double v = 0.0;
  for (int k = 1; k <= 20; ++k) v += 0.04 * std::cos(2.0 * M_PI * k * n / kPeriod);
  return v;
}

// The wave form match of one output period against the input's period.
double waveFormMatch(std::vector<float> const& y, long from, long to) {
  std::vector<double> ref(kPeriod);
  for (int i = 0; i < kPeriod; ++i) ref[i] = pulses(i);
  return qln_test::waveFormMatch(y, from, to, ref);
}
}  // namespace

// At stretch 1, with and without shape invariance, the output is the input. The plain
// vocoder continues the analysed phases (float rounding of the phase sums, two transforms:
// measured 72.7 dB on the tone, 53.9 dB on the clicks). With shape invariance the delay
// search finds the running pulse where the analysed phases put it (residuals near 1e-4
// samples), so every grain restarts from the analysed phases: 80 dB on the tone. The clicks
// reach Nyquist, whose phase the frequency decoding rebuilds from the half turn the frame's
// step implies; advanced by the small delay instead of a step, frames that carry that half
// turn flip their Nyquist value (measured 37.3 dB; 59.6 dB when the frames' Nyquist
// frequency carries no half turn).
// Gates: 60 dB for the tone, 30 dB for the clicks.
TEST(ShapeInvariantSignal, StretchOneGivesTheInputBack) {
  struct Case { char const* name; Signal x; double minSnr; };
  auto clicks = [](long n) { return n % 441 == 0 ? 0.5 : 0.0; };
  Case const cases[] = {{"tone", tone, 60.0}, {"clicks", clicks, 30.0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    for (int shape : {0, 1}) {
      std::vector<float> const y = synthesise(c.x, 256.0, 1.0, shape, 120);
      ASSERT_GT(y.size(), 28000u);
      double const r = snr(c.x, y, 2048, 28000);
      std::printf("%s, shape %d: SNR %.1f dB\n", c.name, shape, r);
      EXPECT_GE(r, c.minSnr);
    }
  }
}

// Stretched, the plain vocoder advances every bin by its own frequency estimate, and the
// side-lobe bins further than N / (2 step) bins from their partial carry aliased ones, so
// the pulse slowly loses its form; the shape-invariant preparation restarts every grain from
// the analysed phases at the delay that continues the previous pulse. Measured mismatch
// (1 - match) at stretch 2 and 2.5: about 0.022 and 0.041 plain, 0.016 and 0.029 with shape
// invariance; gated at 0.8 of the plain mismatch. (With partials closer than the main lobe,
// whose per-bin frequencies beat, neither keeps the form: both near 0.83 at 1.5.)
TEST(ShapeInvariantSignal, StretchedPulseTrainKeepsItsWaveForm) {
  for (double st : {2.0, 2.5}) {
    SCOPED_TRACE(st);
    std::vector<float> const plain = synthesise(pulses, 256.0, st, 0, 120);
    std::vector<float> const shaped = synthesise(pulses, 256.0, st, 1, 120);
    ASSERT_GT(std::min(plain.size(), shaped.size()), 28000u);
    double const p = waveFormMatch(plain, 8000, 28000), q = waveFormMatch(shaped, 8000, 28000);
    std::printf("pulse train at stretch %.1f: wave form match %.4f plain, %.4f shape-invariant\n", st, p, q);
    EXPECT_LT(1.0 - q, 0.8 * (1.0 - p));
  }
}
