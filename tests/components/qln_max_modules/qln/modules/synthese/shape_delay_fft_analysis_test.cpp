// Shape-invariant delay estimation on frames that the FFT analysis (front module and analysis)
// made of a harmonic pulse train: running phases that continue the analysed ones give no
// correction, running phases shifted by a known delay give it back, with the frame's
// sinusoidal spectrum and cut-off completed by hand or, with "-shape 2", the analysis's own.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../analyse/fft/AnalysisChain.h"
#include "harmonic_frame.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/AnaFrame.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/parser/checkpar.h"
#include "qln/parser/leccmd.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
constexpr double kRate = 44100.0;
constexpr double kHop = 256.0;

// The analysis chain of channel 0 on the arguments of these cases, with the catalogue loaded.
// `extra` arguments follow the common ones.
struct DelayAnalysisChain : AnalysisChain {
  explicit DelayAnalysisChain(std::vector<char const*> const& extra = {}) : AnalysisChain(load(extra)) {}
  static std::vector<char const*> load(std::vector<char const*> const& extra) {
    static bool const loaded = (initLibrary(false), loadShippedCatalogue(), true);
    (void)loaded;
    std::vector<char const*> args{"-A", "-D1", "-P0", "-M1024", "-S-", "-R44100", "-Z"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Analyses the train until `wanted` frames with signal came out; the last stays in the
  // analysis' output frame.
  AnaFrame& analyse(harmonic::Train const& t, int wanted) {
    std::vector<float> x(40000, 0.0f);
    for (size_t n = 0; n < x.size(); ++n)
      for (int h = 1; h <= t.partials; ++h)
        x[n] += static_cast<float>(0.05 / h * std::cos(2.0 * M_PI * h * t.f0 * n / kRate));
    int frames = 0;
    RingFeeder feeder(g, [&]() -> bool {
      if (frames == wanted || in->run(true) == ISEOF) return false;
      front->run(true);
      shell->run(true);
      if (!in->mOutput->mIsZero) ++frames;
      return frames < wanted;
    });
    feeder.process(x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(frames, wanted);
    return static_cast<AnaFrame&>(*shell->mOutput);
  }

};
}  // namespace

// As on the hand-built frames: the residual d0 - t of the pulse position reads -delta for a
// running pulse delta samples late, on a 1/S-sample grid refined by a parabola (bound 1/S).
// The analysis' own frequencies (mFre, per bin) turn the running phases and the previous
// grain. The analysis has no sinusoid classification here, so the frame's sinusoidal spectrum
// and cut-off are completed as that stage gives them for a purely harmonic sound: the whole
// spectrum and the frequency above the last partial. The centred way needs a train whose period
// (400 samples) is longer than its search (0.3 L either side), so partials 2.6 bins apart that
// a main lobe of 4 bins cannot resolve: the classification rightly marks them noise, hence
// the completion by hand.
TEST(ShapeInvDelayOnAnalysedFrames, RecoversAKnownShiftOfTheRunningPhases) {
  struct Case {
    char const* way;
    int S, overlapMethod;
    double f0, delta;
  } const cases[] = {
      {"centred", 2, 1, 110.25, 0.0},       {"centred", 2, 1, 110.25, 3.3},
      {"centred", 1, 1, 110.25, -7.6},      {"cross-correlation", 2, 2, 220.5, 0.0},
      {"cross-correlation", 2, 2, 220.5, 3.3}, {"cross-correlation", 1, 2, 220.5, -9.7},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.way) + ", S " + std::to_string(c.S) + ", delta " + std::to_string(c.delta));
    harmonic::Train t;
    t.f0 = c.f0;
    DelayAnalysisChain chain;
    AnaFrame& f = chain.analyse(t, 12);
    FrameHeader& hd = f.fhead;
    int const L = hd.mWindowSize;
    int const bins = f.mAmp.size();
    int const N = 2 * (bins - 1);
    ASSERT_EQ(L, 1024);
    ASSERT_GT(f.mMaxPos.size(), t.partials / 2) << "the analysis lists the partials' maxima";

    hd.mVUF = (t.partials + 0.5) * t.f0;
    hd.mPeakCplxValid = 1;
    hd.mPeakCplx.resize(bins, cplx<float>());
    for (int k = 0; k < bins; ++k)
      hd.mPeakCplx[k] = cplx<float>(f.mAmp[k] * std::cos(f.mPha[k]), f.mAmp[k] * std::sin(f.mPha[k]));
    hd.mInFrameStep = 0.0;

    SynthFixture fx(L, chain.g.mAnalyse[0].mWindowName.c_str());
    Module_Synthese& s = fx.synth;
    s.mFFTSize = N;
    s.mSampleRate = kRate;
    s.mBinWidth = kRate / N;
    s.mShapeInv = c.S;
    s.mShapeOverlapMethod = c.overlapMethod;
    s.mTransMode = 0;
    s.mInFrame = &f;
    s.create_norm_vector();
    s.mShapePrevAmps.resize(bins, 0.0f);  // a stationary sound
    s.mPhases.resize(bins, 0.0f);
    s.mLastSinCplx.resize(bins, cplx<float>());
    for (int k = 0; k < bins; ++k) {
      s.mShapePrevAmps[k] = f.mAmp[k];
      double const a = 2.0 * M_PI * f.mFre[k] * (kHop + c.delta) / kRate;
      s.mPhases[k] = static_cast<float>(f.mPha[k] - a);
      cplx<float> const y = hd.mPeakCplx[k];
      float const co = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
      s.mLastSinCplx[k] = cplx<float>(y.re * co + y.im * sn, y.im * co - y.re * sn);
    }
    ASSERT_TRUE(s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true));
    EXPECT_TRUE(s.mShapeDelayInfo.found);
    EXPECT_TRUE(s.mShapeDelayInfo.valid);
    EXPECT_FALSE(s.mShapeDelayInfo.twoPeaks);
    EXPECT_NEAR(s.mShapeDelayInfo.delay, -c.delta, 1.0 / c.S);
  }
}

// With "-shape 2" the analysis (window 1024 in 2048 bins) classifies the train's partials (10.2
// bins apart, each main lobe 8 bins wide) as sinusoids and hands out the sinusoidal spectrum and the cut-off itself, on the
// window-start reference the synthesis detrends (reference -1). The previous grain is that
// spectrum on the synthesis's reference turned back by the running phase advance.
TEST(ShapeInvDelayOnAnalysedFrames, RecoversAKnownShiftFromTheAnalysisOwnSinusoidalSpectrum) {
  struct Case {
    char const* way;
    int S, overlapMethod;
    double delta;
  } const cases[] = {
      {"circular", 2, 3, 0.0},          {"circular", 2, 3, 3.3},          {"circular", 1, 3, -6.2},
      {"cross-correlation", 2, 2, 0.0}, {"cross-correlation", 2, 2, 3.3}, {"cross-correlation", 1, 2, -9.7},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.way) + ", S " + std::to_string(c.S) + ", delta " + std::to_string(c.delta));
    harmonic::Train t;
    t.f0 = 220.5;
    DelayAnalysisChain chain({"-N2048", "-shape", "2"});
    AnaFrame& f = chain.analyse(t, 12);
    FrameHeader& hd = f.fhead;
    int const L = hd.mWindowSize;
    int const bins = f.mAmp.size();
    int const N = 2 * (bins - 1);
    double const binHz = kRate / N;
    ASSERT_EQ(L, 1024);
    ASSERT_EQ(hd.mPeakCplxValid, -1);
    ASSERT_EQ(hd.mPeakCplx.size(), bins);
    // Every partial's peak is a sinusoid and lies below the cut-off; the noiseless spectrum
    // between the lobes leaves the cut-off above the last partial.
    for (int h = 1; h <= t.partials; ++h) {
      int const k = static_cast<int>(std::lround(h * t.f0 / binHz));
      int best = k;
      for (int j = k - 1; j <= k + 1; ++j)
        if (f.mAmp[j] > f.mAmp[best]) best = j;
      EXPECT_EQ(f.mBinMask[best], 63) << "partial " << h;
      EXPECT_GT(std::abs(hd.mPeakCplx[best].re) + std::abs(hd.mPeakCplx[best].im), 0.0f) << "partial " << h;
    }
    EXPECT_GT(hd.mVUF, t.partials * t.f0);
    EXPECT_LT(hd.mVUF, kRate / 2);
    hd.mInFrameStep = 0.0;

    SynthFixture fx(L, chain.g.mAnalyse[0].mWindowName.c_str());
    Module_Synthese& s = fx.synth;
    s.mFFTSize = N;
    s.mSampleRate = kRate;
    s.mBinWidth = binHz;
    s.mShapeInv = c.S;
    s.mShapeOverlapMethod = c.overlapMethod;
    s.mTransMode = 0;
    s.mInFrame = &f;
    s.create_norm_vector();
    int const B = s.getLastSinBin(&f, false);
    ASSERT_GT(B, 0);
    LorvekVectorDC<cplx<float>> const Y = s.mappedSinCplx(hd.mBinOffsets, hd.mPeakCplx, L, B, hd.mOriTime, hd.mPeakCplxValid);
    s.mShapePrevAmps.resize(bins, 0.0f);  // a stationary sound
    s.mPhases.resize(bins, 0.0f);
    s.mLastSinCplx.resize(bins, cplx<float>());
    for (int k = 0; k < bins; ++k) {
      s.mShapePrevAmps[k] = std::hypot(Y[k].re, Y[k].im);
      double const a = 2.0 * M_PI * f.mFre[k] * (kHop + c.delta) / kRate;
      s.mPhases[k] = static_cast<float>(f.mPha[k] - a);
      float const co = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
      s.mLastSinCplx[k] = cplx<float>(Y[k].re * co + Y[k].im * sn, Y[k].im * co - Y[k].re * sn);
    }
    ASSERT_TRUE(s.getShapeInvDelay(0, kHop, true, 0, 0.0, 1.0, true));
    EXPECT_TRUE(s.mShapeDelayInfo.found);
    EXPECT_TRUE(s.mShapeDelayInfo.valid);
    EXPECT_FALSE(s.mShapeDelayInfo.twoPeaks);
    EXPECT_NEAR(s.mShapeDelayInfo.delay, -c.delta, 1.0 / c.S);
  }
}
