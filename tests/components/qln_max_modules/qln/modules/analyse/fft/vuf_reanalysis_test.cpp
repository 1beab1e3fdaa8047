// The re-analysis for the cut-off: a voiced sound with vibrato keeps its cut-off when its
// frames are pitch-flattened ("-vu_dem 1") and loses it without, raw and through the stages
// with the f0 track read from the f0 function; amplitude demodulation of a swelling tone;
// frames the re-analysis leaves alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "libfft/fft_transforms.h"
#include "voicing_test_support.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr int kN = 2048, kL = 1024, kHop = 256;
constexpr double kRate = VoicingChain::kRate;

double f0At(double t) { return 150.0 * std::exp2(std::sin(2 * kPi * 5.0 * t) / 12.0); }  // 5 Hz, +-100 cents

// Harmonics of the vibrato tone up to 4 kHz (of the mean f0), noise above 4.2 kHz.
std::vector<double> vibrato(int n) {
  std::vector<double> x = whiteNoise(n, 0.05, 3);
  if (!libfft::realfft(x.data(), x.data(), n, 1, nullptr)) return {};
  int const cut = static_cast<int>(std::ceil(4200.0 * n / kRate));
  x[0] = 0;
  for (int k = 1; k < cut; ++k) x[2 * k] = x[2 * k + 1] = 0;
  libfft::realfft(x.data(), x.data(), n, -1, nullptr);
  double phase = 0;
  for (int k = 0; k < n; ++k) {
    phase += 2 * kPi * f0At(k / kRate) / kRate;
    for (int h = 1; h * 150.0 <= 3900.0; ++h) x[k] += 0.05 * std::sin(h * phase + 0.9 * h);
  }
  return x;
}

// The raw cut-offs of the steady frames, through the classification with the f0 and its
// track over the window filled from the known f0 (nothing in the chain estimates them).
std::vector<double> rawCutOffs(int dem, std::vector<double> const& x) {
  VoicingChain c(kN, kL, kHop, [&](Globals& g) { g.mAnalyse[0].mVuDem = dem; });
  Fft& f = c.fft();
  AnaFrame a(kN + 2, f.mCode, false);
  a.fhead.reserveLike(c.out().fhead);
  std::vector<double> v;
  for (int i = 4; (i * kHop + kL) <= static_cast<int>(x.size()); ++i) {
    cutFrame(*c.time, x, i * kHop, kL, kRate, kHop);
    c.time->fhead.mInTime = i * kHop / kRate;
    c.front->run(true);
    FftFrame& spec = static_cast<FftFrame&>(*c.front->mOutput);
    f.InitProcessing(&spec, &a);
    if (f.mDemodInput) f.mDemodInput->assignTo(spec);
    a.fhead.mF0 = f0At((i * kHop + kL / 2) / kRate);
    a.mvF0Track.resize(9);
    for (int j = 0; j < 9; ++j) a.mvF0Track[j] = f0At((i * kHop + j * kL / 8.0) / kRate);
    int first = -1, first2 = -1;
    float energy = 0;
    f.classifySinusoidsNew(&a, a.mBinMask, first, energy, a.mPeakBorders);
    double aux1;
    float aux2;
    bool const re = f.reanalyseForVuf(&a, energy, first2);
    EXPECT_EQ(re, dem != 0) << i;
    v.push_back(re ? f.getVufFromSinuoids2(&f.mDemodFrame, first2, aux1, aux2) : f.getVufFromSinuoids2(&a, first, aux1, aux2));
  }
  return v;
}

}  // namespace

TEST(VufReanalysis, VibratoKeepsItsCutOffOnlyWhenFlattened) {
  std::vector<double> const x = vibrato(1 << 16);
  std::vector<double> const flat = rawCutOffs(1, x), plain = rawCutOffs(0, x);
  ASSERT_GT(flat.size(), 100u);
  auto below = [](std::vector<double> const& v, double f) {
    int n = 0;
    for (double u : v) n += u < f;
    return n;
  };
  double const band = 1507.3;  // one band of the walk and a lobe, as for the steady tone
  std::printf("raw cut-offs below %.0f Hz: %d of %zu flattened, %d of %zu plain\n", 4000.0 - band,
              below(flat, 4000.0 - band), flat.size(), below(plain, 4000.0 - band), plain.size());
  // Raw values, before the final median: flattened frames never fall; noise bands above the
  // harmonics now and then lift one frame's value, which the median over half a window removes.
  int above = 0;
  for (double u : flat) {
    EXPECT_GT(u, 4000.0 - band);
    above += u > 4000.0 + band;
  }
  EXPECT_LE(above, 0.03 * flat.size());
  EXPECT_GT(below(plain, 4000.0 - band), 0.1 * plain.size()) << "the glide pulls the plain cut-off down";
}

TEST(VufReanalysis, FramesLeftAloneAndAmplitudeDemodulation) {
  std::vector<double> const x = vibrato(1 << 13);
  struct Case {
    int dem;
    double f0;         // the frame's f0
    double glide;      // f0 track: f0 .. f0 + glide
    bool energy;       // the classification found sinusoids
    bool reanalysed;
  };
  Case const cases[] = {
      {1, 150, 5, true, true},     {1, 150, 0, true, false},  // a constant track is not flattened
      {1, 150, 900, true, false},  // a glide of four main lobes or more neither
      {1, 0, 5, true, false},      {1, 150, 5, false, false}, {2, 150, 0, true, true}, {3, 150, 900, true, true},
      {0, 150, 5, true, false},
  };
  for (Case const& cs : cases) {
    SCOPED_TRACE(testing::Message() << "dem " << cs.dem << " f0 " << cs.f0 << " glide " << cs.glide);
    VoicingChain c(kN, kL, kHop, [&](Globals& g) { g.mAnalyse[0].mVuDem = cs.dem; });
    Fft& f = c.fft();
    AnaFrame a(kN + 2, f.mCode, false);
    cutFrame(*c.time, x, 0, kL, kRate, kHop);
    c.front->run(true);
    FftFrame& spec = static_cast<FftFrame&>(*c.front->mOutput);
    f.InitProcessing(&spec, &a);
    if (f.mDemodInput) f.mDemodInput->assignTo(spec);
    a.fhead.mF0 = cs.f0;
    a.mvF0Track = LorvekVectorDC<double>{150.0, 150.0 + 0.5 * cs.glide, 150.0 + cs.glide};
    int first = -1;
    float energy = 0;
    f.classifySinusoidsNew(&a, a.mBinMask, first, energy, a.mPeakBorders);
    if (!cs.energy) energy = 0;
    int first2 = -1;
    EXPECT_EQ(f.reanalyseForVuf(&a, energy, first2), cs.reanalysed);
    if (!cs.reanalysed) continue;
    EXPECT_GE(first2, 0) << "the prepared copy has sinusoids of its own";
    EXPECT_EQ(f.mDemodFrame.mBinMask.size(), kN / 2 + 1);
    for (int k = 0; k < f.mDemodFrame.mAmp.size(); ++k) ASSERT_TRUE(std::isfinite(f.mDemodFrame.mAmp[k])) << k;
  }
}

// The f0 function as a breakpoint file of the known f0 every millisecond (linear
// interpolation is then within 0.002 Hz of it), one per test and process: the tests write files
// of different lengths and run at once in separate processes.
std::string vibratoF0File(double seconds) {
  std::string const path = testing::TempDir() + "vuf_reanalysis_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(::getpid()) + "_f0.txt";
  std::ofstream out(path);
  out.precision(12);
  for (int i = 0; i <= seconds * 1000; ++i) out << i * 0.001 << " " << f0At(i * 0.001) << "\n";
  return path;
}

// A frame's f0 track is the f0 function at nine times from its input time over one window;
// without "-vu_dem 1" (nothing reads it) or without an f0 function it stays empty.
TEST(VufReanalysis, TheF0TrackFollowsTheF0FunctionOverTheWindow) {
  std::string const path = vibratoF0File(1.0);
  for (int dem : {1, 0}) {
    for (bool file : {true, false}) {
      SCOPED_TRACE(testing::Message() << "dem " << dem << (file ? " with" : " without") << " f0 function");
      VoicingChain c(kN, kL, kHop, [&](Globals& g) {
        g.mAnalyse[0].mVuDem = dem;
        if (file) g.mMbpfA[0].initFromFileOrConst(path);
      });
      AnaFrame a(kN + 2, c.fft().mCode, false);
      a.fhead.mInTime = 0.3;
      a.fhead.mWindowSize = kL;
      c.fft().fillF0Track(&a);
      if (dem != 1 || !file) {
        EXPECT_TRUE(a.mvF0Track.empty());
        continue;
      }
      ASSERT_EQ(a.mvF0Track.size(), 9);
      for (int j = 0; j < 9; ++j) EXPECT_NEAR(a.mvF0Track[j], f0At(0.3 + j * kL / 8.0 / kRate), 0.01) << j;
    }
  }
  std::remove(path.c_str());
}

// Through the stages: each frame's f0 is the known one at its centre and its track comes from
// the f0 function. The final (smoothed) cut-offs of the steady frames stay within one band of
// the walk and a lobe of 4 kHz with "-vu_dem 1" and fall without (logged).
TEST(VufReanalysis, VibratoKeepsItsFinalCutOffThroughTheStagesWhenFlattened) {
  int const n = 1 << 16;
  std::vector<double> const x = vibrato(n);
  std::string const path = vibratoF0File(n / kRate + 0.1);
  auto finals = [&](int dem) {
    VoicingChain c(kN, kL, kHop, [&](Globals& g) {
      g.mAnalyse[0].mVuDem = dem;
      g.mMbpfA[0].initFromFileOrConst(path);
    });
    std::vector<double> v;
    for (int i = 0; (i * kHop + kL) <= n; ++i)
      c.step(
          x, i,
          [&](AnaFrame const& f) {
            double const start = f.fhead.mInTime * kRate;
            if (start >= kL / 2 && start + kL + kL / 2 <= n) v.push_back(f.fhead.mVUF);
          },
          -4.0, f0At((i * kHop + kL / 2) / kRate));
    return v;
  };
  std::vector<double> const flat = finals(1), plain = finals(0);
  ASSERT_GT(flat.size(), 100u);
  double const band = 1507.3;
  int low = 0, high = 0, plainLow = 0;
  for (double u : flat) {
    low += u < 4000.0 - band;
    high += u > 4000.0 + band;
  }
  for (double u : plain) plainLow += u < 4000.0 - band;
  std::printf("final cut-offs outside 4000 +- %.0f Hz: %d low, %d high of %zu flattened; %d of %zu low plain\n", band,
              low, high, flat.size(), plainLow, plain.size());
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  EXPECT_GT(plainLow, 0.05 * plain.size()) << "the glide pulls the plain cut-off down";
  std::remove(path.c_str());
}

