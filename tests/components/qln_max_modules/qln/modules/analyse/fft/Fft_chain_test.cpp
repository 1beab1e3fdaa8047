// The analysis part of a channel's chain, built from parsed arguments and run step by step on
// a harmonic tone stored into the input ring: memory input channel, FFT front module and FFT
// analysis give frames of the direct computation; a setting that needs a stage still to come
// is refused with its text.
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

TEST(AnalysisChain, SettingThatNeedsAStageToComeIsRefusedWithItsText) {
  loadCatalogue();
  try {
    AnalysisChain c({"-A", "-D1", "-vu_remix", "0.5,1", "-M1024", "-S-", "-R44100", "-Z"});
    ADD_FAILURE() << "the remix accepted";
  } catch (KernelExitError const& e) {
    EXPECT_NE(std::string(e.what()).find("this analysis cannot yet do the remix of sinusoids and noise"),
              std::string::npos)
        << e.what();
  }
}
