// The analysis part of a channel's chain, built from parsed arguments and run step by step on
// a harmonic tone stored into the input ring: memory input channel, FFT front module and FFT
// analysis give frames of the direct computation; the remix takes the sinusoids out of them.
#include <gtest/gtest.h>

#include <memory>

#include "AnalysisChain.h"
#include "fft_test_support.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/parser/checkpar.h"
#include "qln/parser/leccmd.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr double kRate = 44100.0;


}  // namespace

TEST(AnalysisChain, HarmonicToneThroughInputFrontModuleAndAnalysis) {
  loadCatalogue();
  AnalysisChain c({"-A", "-D1", "-P0", "-M1024", "-S-", "-R44100", "-Z"});
  Fft& fft = c.fft();
  ASSERT_EQ(fft.mCode & 0x1f00, 0x800) << "the parser completes the code for a synthesis";
  ASSERT_FALSE(fft.mLookAhead);
  int const N = fft.mFftSize;
  int const L = c.g.mCanal[0].mWinSamples;
  ASSERT_EQ(L, 1024);

  double const f0 = 196.0;
  std::vector<float> x(8000);
  for (size_t n = 0; n < x.size(); ++n)
    for (int h = 1; h <= 6; ++h) x[n] += static_cast<float>(0.4 / h * std::sin(2 * kPi * h * f0 * n / kRate + 0.2 * h));

  int frames = 0;
  std::vector<std::complex<double>> previous;
  double previousStep = 0;
  RingFeeder feeder(c.g, [&]() -> bool {
    if (c.in->run(true) == ISEOF) return false;
    EXPECT_EQ(c.front->run(true), ISZERO);
    EXPECT_EQ(c.shell->run(true), ISZERO);
    DataFrame const& time = *c.in->mOutput;
    if (time.mIsZero) return true;
    AnaFrame const& f = c.out();
    std::vector<double> const wx = windowed(c.g.mWindows[0][c.g.getWindowIndex(0, time.fhead.mWindowSize)], time);
    auto const X = directDft(wx, N);
    double sum = 0;
    for (double v : wx) sum += std::fabs(v);
    double const tol = 1e-5 * sum;  // float transform accuracy of N points
    double maxErr = 0;
    for (int k = 0; k <= N / 2; ++k) maxErr = std::max(maxErr, std::fabs(f.mAmp[k] - std::abs(X[k])));
    EXPECT_LT(maxErr, tol) << "frame " << frames;
    double const step = time.fhead.mInFrameStep;
    for (int h = 1; h <= 6; ++h) {
      int const k = static_cast<int>(std::lround(h * f0 * N / kRate));
      double const P = std::arg(X[k]) + kPi * k * (L - 1) / N;
      EXPECT_NEAR(wrap(f.mPha[k] - P), 0.0, 1e-3) << "frame " << frames << " harmonic " << h;
      if (previous.empty() || previousStep == 0) continue;
      // The phase-vocoder frequency from the two direct transforms of consecutive frames.
      double const P0 = std::arg(previous[k]) + kPi * k * (L - 1) / N;
      double const e = 2 * kPi * k * step / N;
      double const want = (wrap(P - P0 - e) + e) * kRate / (2 * kPi * step);
      EXPECT_NEAR(f.mFre[k], want, 0.05) << "frame " << frames << " harmonic " << h;
    }
    previous = X;
    previousStep = step;
    ++frames;
    return true;
  });
  feeder.process(x.data(), static_cast<int>(x.size()));
  EXPECT_GT(frames, 20);
}

// "-vu_remix 0,1": the analysis's last stage takes the sinusoids out of the frames it emits;
// the harmonics of a pure tone are all classified as sinusoids.
TEST(AnalysisChain, SinusoidLevelZeroTakesTheHarmonicsOutOfTheFrames) {
  loadCatalogue();
  AnalysisChain c({"-A", "-D1", "-vu_remix", "0,1", "-M1024", "-S-", "-R44100", "-Z"});
  int const N = c.fft().mFftSize;
  double const f0 = 196.0;
  std::vector<float> x(16000);
  for (size_t n = 0; n < x.size(); ++n)
    for (int h = 1; h <= 6; ++h) x[n] += static_cast<float>(0.4 / h * std::sin(2 * kPi * h * f0 * n / kRate + 0.2 * h));
  int frames = 0;
  RingFeeder feeder(c.g, [&]() -> bool {
    if (c.in->run(true) == ISEOF) return false;
    c.front->run(true);
    int const rc = c.shell->run(true);
    AnaFrame const& f = c.out();
    if (rc == ISSKIP || f.mIsZero || f.fhead.mEndOfInput || f.mBinMask.empty()) return true;
    // Away from the start, where the window is only partly filled.
    if (f.fhead.mInTime < 0.05) return true;
    for (int h = 1; h <= 6; ++h) {
      int const k = static_cast<int>(std::lround(h * f0 * N / kRate));
      EXPECT_EQ(f.mAmp[k], 0.0f) << "frame " << frames << " harmonic " << h;
    }
    ++frames;
    return true;
  });
  feeder.process(x.data(), static_cast<int>(x.size()));
  EXPECT_GT(frames, 10);
}
