// Phases of the bins without sinusoids: when they pass through, which bins may be
// randomised, one offset per region with its compensated amplitudes, the compensation curve
// per overlap, and noise resynthesised at twice the analysis hop keeping its level.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "libfft/fft_transforms.h"
#include "libfft/polar_conversion.h"
#include "lorvek/lorvek_random.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/phase_wrap.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;

// A connected module, one grain and an analysed frame of code 2048, set up so that the
// randomisation runs: forced, a cut-off, past the first step, overlap 4.
struct RndFixture {
  RndFixture(int L = 1024, int N = 1024)
      : fx(L), L(L), N(N), M(N / 2 + 1), conn(N + 2, eComplex, true), grain(&fx.synth, L, L, N, kRate),
        in(N + 2, eLinAmpFreqPS, true) {
    conn.fhead.mSampleRate = kRate;
    fx.synth.connect(&conn);
    Module_Synthese& s = fx.synth;
    s.mPhases.resize(M, 0.0f);  // as the run step's first step leaves them
    s.mFirstRun = false;
    s.mRndForce = true;
    s.mGrainHop = L / 4.0;
    in.fhead.mSampleRate = kRate;
    in.fhead.mWinLength = in.fhead.mWindowSize = L;
    in.fhead.mFrameStep = in.fhead.mInFrameStep = L / 4.0;
    in.fhead.mVUF = 0.0;
    in.mFre.resize(M, 100.0f);
    in.mBinMask.resize(M, 0);
    grain.mVuf = 0.0;
    phases.resize(M);
    for (int k = 0; k < M; ++k) phases[k] = std::sin(0.37f * k) * 3.0f;
  }
  // The amplitudes `a` (repeated last value to the end) and the phases, then the step; with
  // `strided` the phases are the odd floats of an interleaved buffer (the slice instance),
  // copied back to the module's phases afterwards.
  void run(std::vector<float> const& a) {
    for (int k = 0; k < M; ++k) grain.mAmp[k] = a[std::min<size_t>(k, a.size() - 1)];
    for (int k = 0; k < M; ++k) fx.synth.mPhases[k] = phases[k];
    if (!strided) {
      grain.post_process_unmapped_phases(in, fx.synth.mPhases, fx.synth.mShapePhases, fx.synth.mOutPhases);
      return;
    }
    LorvekVector<float> interleaved(2 * M, 7.0f);
    for (int k = 0; k < M; ++k) interleaved[2 * k + 1] = phases[k];
    VectorSlice<float> slice(interleaved.data() + 1, M, 2);
    grain.post_process_unmapped_phases(in, slice, fx.synth.mShapePhases, fx.synth.mOutPhases);
    for (int k = 0; k < M; ++k) {
      fx.synth.mPhases[k] = slice[k];
      ASSERT_EQ(interleaved[2 * k], 7.0f) << k;
    }
  }
  float binFreq(double bins) const { return static_cast<float>(bins * kRate / N); }

  SynthFixture fx;
  int L, N, M;
  DataFrame conn;
  SynthFrame grain;
  DataFrame in;
  std::vector<float> phases;
  bool strided = false;
};

// Three regions: rise-fall [0, 3), rise-fall-flat [3, 8), then one flat region to the end.
std::vector<float> const kRegions = {1, 2, 1, 3, 5, 4, 2, 2, 6};

// The generator's draws as the module makes them, one per randomised region.
std::vector<float> draws(int n) {
  lorvek::random::rand48 g(78606);
  lorvek::random::uniform_01<lorvek::random::rand48> u(g);
  std::vector<float> d;
  for (int i = 0; i < n; ++i) d.push_back(u());
  return d;
}
}  // namespace

// Each condition of the pass-through: the phases are copied, the amplitudes stay, the
// previous phases follow, and nothing is drawn.
TEST(UnmappedPhases, PassThroughWhenRandomisationDoesNotApply) {
  struct Case { char const* name; void (*set)(RndFixture&); };
  Case const cases[] = {
      {"no frequencies", [](RndFixture& f) { f.in.mFre.resize(0); }},
      {"no cut-off", [](RndFixture& f) { f.grain.mVuf = -1.0; }},
      {"first step", [](RndFixture& f) { f.fx.synth.mFirstRun = true; }},
      {"not needed", [](RndFixture& f) { f.fx.synth.mRndForce = false; }},
  };
  for (Case const& c : cases) {
    for (bool strided : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strided ? ", strided" : ""));
      RndFixture f;
      f.strided = strided;
      c.set(f);
      uint64_t const state = f.fx.synth.mRand.state();
      f.run(kRegions);
      Module_Synthese const& s = f.fx.synth;
      ASSERT_EQ(s.mOutPhases.size(), f.M);
      for (int k = 0; k < f.M; ++k) {
        ASSERT_EQ(s.mOutPhases[k], f.phases[k]) << k;
        ASSERT_EQ(s.mPrevPhases[k], f.phases[k]) << k;
        ASSERT_EQ(f.grain.mAmp[k], kRegions[std::min<size_t>(k, kRegions.size() - 1)]) << k;
      }
      EXPECT_EQ(s.mRand.state(), state);
    }
  }
}

TEST(UnmappedPhases, RandomisationIsNeededWhenForcedOrWhenShapeInvarianceStretches) {
  struct Case { char const* name; bool force; int shape; double dilation, inStep, factor; bool need; };
  Case const cases[] = {
      {"forced", true, 0, 1.0, 256, 1.0, true},
      {"plain", false, 0, 2.0, 512, 2.0, false},
      {"shape, unstretched", false, 1, 1.1, 270, 1.1, false},
      {"shape, dilation", false, 1, 1.11, 256, 1.0, true},
      {"shape, input step", false, 1, 1.0, 256 * 1.11, 1.0, true},
      {"shape, frequency factor", false, 1, 1.0, 256, 1.11, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    RndFixture f;
    f.fx.synth.mRndForce = c.force;
    f.fx.synth.mShapeInv = c.shape;
    f.in.fhead.mFrameStep = 256;
    f.in.fhead.mInFrameStep = c.inStep;
    f.in.fhead.mEnvTransFactor = c.factor;
    EXPECT_EQ(f.grain.needPhaseRandomization(c.dilation, f.in), c.need);
  }
}

// Bin 0 is never randomised; up to the last sinusoidal bin sinusoidal and transient bins
// are kept, above it only transient bins.
TEST(UnmappedPhases, MaskKeepsSinusoidsBelowTheCutOffAndTransientsEverywhere) {
  for (double cutBins : {0.0, 20.0}) {
    for (bool strided : {false, true}) {
      SCOPED_TRACE(testing::Message() << cutBins << (strided ? ", strided" : ""));
      RndFixture f;
      f.strided = strided;
      f.in.fhead.mVUF = f.grain.mVuf = f.binFreq(cutBins);
      f.in.fhead.mPeakCplx.resize(f.M);
      for (int k : {0, 5, 25}) f.in.mBinMask[k] = 1;
      f.in.mTransientBins.resize(f.M, 0);
      for (int k : {7, 30}) f.in.mTransientBins[k] = 1;
      f.run(kRegions);
      LorvekVector<unsigned char> const& m = f.fx.synth.mRndMask;
      ASSERT_EQ(m.size(), f.M);
      EXPECT_EQ(m[0], 0);
      EXPECT_EQ(m[5], cutBins > 0 ? 0 : 1);
      EXPECT_EQ(m[25], 1);
      EXPECT_EQ(m[7], 0);
      EXPECT_EQ(m[30], 0);
      EXPECT_EQ(m[6], 1);
      EXPECT_EQ(m[f.M - 1], 1);
    }
  }
  // Short lists: the mask has the classification's length, and transient flags missing
  // count as not transient.
  RndFixture f;
  f.in.fhead.mVUF = f.grain.mVuf = f.binFreq(20.0);
  f.in.fhead.mPeakCplx.resize(f.M);
  for (int k : {0, 5, 25}) f.in.mBinMask[k] = 1;
  f.in.mBinMask.resize(26);
  f.in.mTransientBins.resize(8, 0);
  f.in.mTransientBins[7] = 1;
  f.run(kRegions);
  LorvekVector<unsigned char> const& m = f.fx.synth.mRndMask;
  ASSERT_EQ(m.size(), 26);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[5], 0);
  EXPECT_EQ(m[6], 1);
  EXPECT_EQ(m[7], 0);
  EXPECT_EQ(m[8], 1);
  EXPECT_EQ(m[25], 1);
}

// One draw per region whose alpha is above the threshold, shared by all its bins, and the
// region's amplitudes scaled by the curve at that alpha; a region at alpha 0 is left as it
// is and draws nothing. Noise regions at the cut-off take -rnd_voi (0 here), in the rising
// zone an alpha proportional to the distance of their middle bin from the cut-off bin,
// beyond it 1; sinusoidal regions take -rnd_sin.
TEST(UnmappedPhases, OneOffsetPerRegionWithCompensatedAmplitudes) {
  struct Case { char const* name; float maxFreqBins; bool sinusoidal; float rndSin; std::vector<float> alpha; };
  // Regions' middle bins: 1, 5, 260; cut-off bin 1; E = max(1 + 2N / L, X) = 3 or X.
  Case const cases[] = {
      {"noise, short rising zone", 0.0f, false, 0.0f, {0.0f, 1.0f, 1.0f}},
      {"noise, long rising zone", 21.0f, false, 0.0f, {0.0f, 0.3f + 4.0f * (1.0f - 0.3f) / 20.0f, 1.0f}},
      {"sinusoidal, alpha 0", 0.0f, true, 0.0f, {0.0f, 0.0f, 0.0f}},
      {"sinusoidal, alpha 0.5", 0.0f, true, 0.5f, {0.5f, 0.5f, 0.5f}},
  };
  int const begin[] = {0, 3, 8};
  for (Case const& c : cases) {
    for (bool strided : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strided ? ", strided" : ""));
      RndFixture f;
      f.strided = strided;
      Module_Synthese& s = f.fx.synth;
      s.mRndMaxFreq = f.binFreq(c.maxFreqBins);
      s.mRndSin = c.rndSin;
      if (c.sinusoidal) {
        // Every bin below a high cut-off is sinusoidal, and they dominate every region.
        f.in.fhead.mVUF = f.grain.mVuf = f.binFreq(400);
        f.in.fhead.mPeakCplx.resize(f.M);
        for (int k = 0; k < f.M; ++k) f.in.mBinMask[k] = 1;
      }
      f.run(kRegions);
      int drawn = 0;
      for (float a : c.alpha) drawn += a > 0.0f;
      std::vector<float> const u = draws(drawn);
      int d = 0;
      for (int r = 0; r < 3; ++r) {
        int const end = r < 2 ? begin[r + 1] : f.M;
        float const alpha = c.alpha[r];
        float const offset = alpha > 0.0f ? 2.0f * alpha * kPiF * (u[d++] - 0.5f) : 0.0f;
        float const gain = alpha > 0.0f ? s.mVufCompCurve[static_cast<int>(std::nearbyint(alpha / 0.01f))] : 1.0f;
        for (int k = begin[r]; k < end; ++k) {
          // Noise regions also bring their phases into [-pi, pi]; sinusoidal ones keep them.
          float const p = alpha > 0.0f && !c.sinusoidal ? wrapPhase(f.phases[k]) : f.phases[k];
          ASSERT_EQ(s.mOutPhases[k], p + offset) << "bin " << k;
          ASSERT_EQ(f.grain.mAmp[k], kRegions[std::min<size_t>(k, kRegions.size() - 1)] * gain) << "bin " << k;
          ASSERT_EQ(s.mPrevPhases[k], s.mPhases[k]);
        }
      }
      lorvek::random::rand48 g(78606);
      for (int i = 0; i < drawn; ++i) g();
      EXPECT_EQ(s.mRand.state(), g.state());
      // After a reset the generator starts again at 0x1330E: the same offsets.
      std::vector<float> const first(s.mOutPhases.begin(), s.mOutPhases.end());
      s.reset();
      s.mPhases.resize(f.M, 0.0f);
      s.mFirstRun = false;
      f.run(kRegions);
      EXPECT_EQ(std::vector<float>(s.mOutPhases.begin(), s.mOutPhases.end()), first);
    }
  }
}

// The curve for overlap Q = min(2L, rint(L / hop)): the first tabulated overlap above 0.95 Q,
// interpolated from the one below when more than 5 % above Q; beyond the tabulated columns
// the last column rescaled to the window ratio of Q's own entry. An unchanged Q keeps it.
TEST(UnmappedPhases, CompensationCurveFollowsTheOverlap) {
  RndFixture f;
  Globals& g = f.fx.globals;
  int const rows = 101, cols = 5;
  g.mVufCompTable.resize(rows, cols);
  for (int a = 0; a < rows; ++a)
    for (int j = 0; j < cols; ++j) g.mVufCompTable(a, j) = 1.0f + 0.01f * a * (j + 1);
  g.mVufCompLengths.clear();
  g.mVufCompRatios.clear();
  for (int j = 0; j < 10; ++j) {
    g.mVufCompLengths.push_back(static_cast<float>(2 << j));
    g.mVufCompRatios.push_back(10.0f + j);
  }
  g.mVufCompReady = true;
  auto col = [&](int a, int j) { return g.mVufCompTable(a, j); };
  struct Case { double hop; float Q; float (*want)(decltype(col)&, int, Globals&); };
  Case const cases[] = {
      {256.0, 4.0f, [](decltype(col)& c, int a, Globals&) { return c(a, 1); }},
      {1024.0 / 6, 6.0f, [](decltype(col)& c, int a, Globals&) { return (c(a, 1) * 2.0f + c(a, 2) * 2.0f) / 4.0f; }},
      {1024.0 / 5, 5.0f, [](decltype(col)& c, int a, Globals&) { return (c(a, 1) * 3.0f + c(a, 2) * 1.0f) / 4.0f; }},
      {1024.0 / 33, 33.0f, [](decltype(col)& c, int a, Globals&) { return c(a, 4); }},
      {1024.0 / 40, 40.0f, [](decltype(col)& c, int a, Globals&) { return c(a, 4) * 15.0f / c(100, 4); }},
      {1024.0 / 130, 130.0f, [](decltype(col)& c, int a, Globals&) { return c(a, 4) * 16.0f / c(100, 4); }},
      {0.25, 2048.0f, [](decltype(col)& c, int a, Globals&) { return c(a, 4) * 19.0f / c(100, 4); }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.Q);
    f.fx.synth.mGrainHop = c.hop;
    f.run(kRegions);
    EXPECT_EQ(f.fx.synth.mVufCompOverlap, c.Q);
    ASSERT_EQ(f.fx.synth.mVufCompCurve.size(), rows);
    for (int a = 0; a < rows; a += 25) EXPECT_FLOAT_EQ(f.fx.synth.mVufCompCurve[a], c.want(col, a, g)) << a;
  }
  // Same overlap: the cached curve, even though the tables changed.
  float const kept = f.fx.synth.mVufCompCurve[50];
  g.mVufCompTable(50, 4) = 99.0f;
  f.run(kRegions);
  EXPECT_EQ(f.fx.synth.mVufCompCurve[50], kept);
  f.fx.synth.mGrainHop = 256.0;
  f.run(kRegions);
  EXPECT_EQ(f.fx.synth.mVufCompCurve[50], col(50, 1));
}

// Without tables the region pass builds them first, for the grain's window.
TEST(UnmappedPhases, RegionPassBuildsTheTablesOnFirstNeed) {
  RndFixture f;
  ASSERT_FALSE(f.fx.globals.mVufCompReady);
  f.fx.synth.mGrainHop = f.L / 2.0;
  f.run(kRegions);
  EXPECT_TRUE(f.fx.globals.mVufCompReady);
  EXPECT_NEAR(f.fx.synth.mVufCompCurve[0], 1.000137f, 1e-6f);  // overlap 2, hanning, alpha 0
}

// An alpha beyond the table's axis takes the last entry and says so once per process.
TEST(UnmappedPhases, CompensationOverflowIsReportedOnce) {
  RndFixture f;
  f.fx.synth.mRndSin = 1.5f;
  f.in.fhead.mVUF = f.grain.mVuf = f.binFreq(400);
  f.in.fhead.mPeakCplx.resize(f.M);
  for (int k = 0; k < f.M; ++k) f.in.mBinMask[k] = 1;
  testing::internal::CaptureStderr();
  f.run(kRegions);
  f.run(kRegions);
  std::string const said = testing::internal::GetCapturedStderr();
  std::string const text = "ampcompensation overflow alpha = 1.500000 alind 150 \n";
  ASSERT_NE(said.find(text), std::string::npos) << said;
  EXPECT_EQ(said.find(text, said.find(text) + 1), std::string::npos) << said;
  EXPECT_EQ(f.grain.mAmp[4], 5.0f * f.fx.synth.mVufCompCurve[100]);
}

// Both refusals, for contiguous and strided input phases.
TEST(UnmappedPhases, Refusals) {
  RndFixture f;
  Module_Synthese& s = f.fx.synth;
  for (int k = 0; k < f.M; ++k) s.mPhases[k] = f.phases[k];
  LorvekVector<float> interleaved(2 * f.M, 0.0f);
  VectorSlice<float> strided(interleaved.data(), f.M, 2);
  DataFrame bare(f.N + 2, eLinAmpFreqPS, false);
  bare.fhead.mFrameStep = bare.fhead.mInFrameStep = 256;
  auto refusal = [](auto&& call) {
    try {
      call();
    } catch (QLNError const& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  std::string const sameVector[] = {
      refusal([&] { f.grain.post_process_unmapped_phases(f.in, s.mPhases, s.mShapePhases, s.mTmpPhases); }),
      refusal([&] { f.grain.post_process_unmapped_phases(f.in, strided, s.mShapePhases, s.mTmpPhases); })};
  for (std::string const& what : sameVector)
    EXPECT_NE(what.find("outPhase and tmp phhase vectors cannot be the same"), std::string::npos) << what;
  std::string const noHeader[] = {
      refusal([&] { f.grain.post_process_unmapped_phases(bare, s.mPhases, s.mShapePhases, s.mOutPhases); }),
      refusal([&] { f.grain.post_process_unmapped_phases(bare, strided, s.mShapePhases, s.mOutPhases); })};
  for (std::string const& what : noHeader) {
    EXPECT_NE(what.find("Module_Synthese::postProcessVUFShape"), std::string::npos) << what;
    EXPECT_NE(what.find("cannot retrieve extended header info"), std::string::npos) << what;
  }
}

// White noise analysed (hanning 1024, step 256), every bin marked as noise with a cut-off at
// 0 and randomisation forced, decoded at twice the step and overlap-added: the grains are
// then incoherent, the overlap-add loses power to the window overlap, and the compensation
// brings it back. The RMS over 40 hops stays within 1 dB of the input's.
TEST(UnmappedPhases, RandomisedNoiseAtTwiceTheStepKeepsItsLevel) {
  int const L = 1024, N = 1024, step = 256, hop = 2 * step, frames = 48;
  RndFixture f(L, N);
  Module_Synthese& s = f.fx.synth;
  s.mGrainHop = hop;
  LorvekVectorDC<float> const& w = f.fx.globals.mWindows[0][0].window();
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x((frames + 8) * step);
  for (float& v : x) v = dist(gen);
  for (int k = 0; k < f.M; ++k) s.mPhases[k] = 0.0f;
  std::vector<double> out(frames * hop + L, 0.0), wsum(frames * hop + L, 0.0);
  std::vector<float> prev(f.M, 0.0f), b(N + 2);
  for (int j = 0; j < frames; ++j) {
    long const start = static_cast<long>(j) * step;
    for (int i = 0; i < L; ++i) b[i] = x[start + i] * w[i];
    for (int i = L; i < N + 2; ++i) b[i] = 0.0f;
    ASSERT_TRUE(libfft::realfft(b.data(), b.data(), N, 1, nullptr));
    libfft::phdetrendc(b.data(), b.data() + N, b.data(), L, N, 1);
    DataFrame& in = f.in;
    libfft::carpactopol(b.data(), b.data() + N, in.mBD.data());
    for (int k = 0; k < f.M; ++k) {
      double const nominal = 2 * M_PI * k * step / N;
      double const dphi = std::remainder(in.mPha[k] - prev[k] - nominal, 2 * M_PI);
      in.mFre[k] = static_cast<float>((nominal + dphi) * kRate / (2 * M_PI * step));
      prev[k] = in.mPha[k];
    }
    in.mFre[f.M - 1] = static_cast<float>(kRate / 2);
    long const at = static_cast<long>(j) * hop;
    f.grain.decode(&s, &in, at, false, true, hop);
    ASSERT_EQ(f.grain.mCode, eTimeSignal);
    for (int i = 0; i < L; ++i) {
      out[at + i] += f.grain.mBD[i];
      wsum[at + i] += double(w[i]) * w[i];
    }
  }
  double so = 0.0, sx = 0.0;
  long const b0 = 2 * L, e0 = (frames - 2) * hop;
  for (long n = b0; n < e0; ++n) so += (out[n] / wsum[n]) * (out[n] / wsum[n]);
  for (float v : x) sx += double(v) * v;
  double const level = 10 * std::log10((so / (e0 - b0)) / (sx / x.size()));
  std::printf("randomised noise at 2 x step: level %+.2f dB\n", level);
  EXPECT_LE(std::fabs(level), 1.0);
}

// Strided input phases (the odd floats of an interleaved buffer) run the same body as the
// contiguous ones: same output phases, amplitudes, Y, previous phases and draws, and the
// slice's phases changed in place as the vector's are.
TEST(UnmappedPhases, StridedInputPhasesEqualTheContiguousInstance) {
  std::vector<float> const amps = {1, 2, 1, 3, 5, 4, 2, 2, 6, 1, 0.5f, 3, 0.2f};
  for (int shape : {0, 1}) {
    SCOPED_TRACE(shape);
    RndFixture a, b;
    for (RndFixture* f : {&a, &b}) {
      f->fx.synth.mShapeInv = shape;
      f->fx.synth.mRndSin = 0.4f;
      f->fx.synth.mRndMaxFreq = f->binFreq(30);
      f->fx.synth.mShapePhases.resize(200, 0.5f);
      for (int k = 0; k < f->M; k += 3) f->in.mBinMask[k] = 1;
      f->fx.synth.mPrevPhases.resize(f->M, 0.25f);
    }
    a.run(amps);

    for (int k = 0; k < b.M; ++k) b.grain.mAmp[k] = amps[std::min<size_t>(k, amps.size() - 1)];
    LorvekVector<float> interleaved(2 * b.M, 7.0f);
    for (int k = 0; k < b.M; ++k) interleaved[2 * k + 1] = b.phases[k];
    VectorSlice<float> strided(interleaved.data() + 1, b.M, 2);
    Module_Synthese& s = b.fx.synth;
    b.grain.post_process_unmapped_phases(b.in, strided, s.mShapePhases, s.mOutPhases);

    Module_Synthese const& r = a.fx.synth;
    ASSERT_EQ(s.mOutPhases.size(), r.mOutPhases.size());
    for (int k = 0; k < b.M; ++k) {
      ASSERT_EQ(s.mOutPhases[k], r.mOutPhases[k]) << k;
      ASSERT_EQ(strided[k], r.mPhases[k]) << k;
      ASSERT_EQ(interleaved[2 * k], 7.0f) << k;
      ASSERT_EQ(s.mPrevPhases[k], r.mPrevPhases[k]) << k;
      ASSERT_EQ(b.grain.mAmp[k], a.grain.mAmp[k]) << k;
    }
    for (int k = 0; k < 200; ++k) ASSERT_EQ(s.mShapePhases[k], r.mShapePhases[k]) << k;
    EXPECT_EQ(s.mRand.state(), r.mRand.state());
    EXPECT_NE(s.mRand.state(), lorvek::random::rand48(78606).state());
  }
}

// The copy path with strided phases: output and previous phases are the slice's values.
TEST(UnmappedPhases, StridedInputPhasesPassThrough) {
  RndFixture f;
  f.fx.synth.mRndForce = false;  // shape invariance off: nothing to randomise
  f.fx.synth.mShapeInv = 0;
  LorvekVector<float> interleaved(2 * f.M, 0.0f);
  for (int k = 0; k < f.M; ++k) interleaved[2 * k] = f.phases[k];
  VectorSlice<float> strided(interleaved.data(), f.M, 2);
  Module_Synthese& s = f.fx.synth;
  f.grain.post_process_unmapped_phases(f.in, strided, s.mShapePhases, s.mOutPhases);
  ASSERT_EQ(s.mOutPhases.size(), f.M);
  ASSERT_EQ(s.mPrevPhases.size(), f.M);
  for (int k = 0; k < f.M; ++k) {
    ASSERT_EQ(s.mOutPhases[k], f.phases[k]) << k;
    ASSERT_EQ(s.mPrevPhases[k], f.phases[k]) << k;
  }
}
