// Grain decoding: each encoding becomes the grain it stands for (checked against the
// windowed signal it was analysed from), phase accumulation reproduces analysed phases,
// zero frames, refusals, and the identity of analysis and synthesis at equal hops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "libfft/fft_transforms.h"
#include "libfft/polar_conversion.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/cpu_features.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/phase_wrap.h"
#include "expect_fatal.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;

namespace {
constexpr double kRate = 44100.0;

struct DecodeFixture {
  explicit DecodeFixture(int L, int N, char const* window = "hanning")
      : fx(L, window), L(L), N(N), M(N / 2 + 1), conn(N + 2, eComplex, true), grain(&fx.synth, L, L, N, kRate) {
    conn.fhead.mSampleRate = kRate;
    fx.synth.connect(&conn);
    fx.synth.mPhases.resize(M, 0.0f);  // as the run step's first step leaves them
  }
  LorvekVectorDC<float> const& win() const { return fx.globals.mWindows[0][0].window(); }

  // The packed spectrum of the L samples from x + start under the window, phase referred to
  // the window's centre, as the analysis gives it.
  std::vector<float> spectrum(std::vector<float> const& x, long start) const {
    std::vector<float> b(N + 2, 0.0f);
    for (int i = 0; i < L; ++i) {
      long const j = start + i;
      b[i] = (j >= 0 && j < static_cast<long>(x.size()) ? x[j] : 0.0f) * win()[i];
    }
    EXPECT_TRUE(libfft::realfft(b.data(), b.data(), N, 1, nullptr));
    libfft::phdetrendc(b.data(), b.data() + N, b.data(), L, N, 1);
    return b;
  }

  // An analysed frame of code `code` from the packed spectrum b.
  std::unique_ptr<DataFrame> frame(std::vector<float> const& b, int code, double step) const {
    auto f = std::make_unique<DataFrame>(N + 2, code, true);
    f->fhead.mSampleRate = kRate;
    f->fhead.mWinLength = L;
    f->fhead.mFrameStep = f->fhead.mInFrameStep = step;
    f->fhead.mVUF = -1.0;
    if (code == eComplex) {
      for (int i = 0; i < N + 2; ++i) f->mBD[i] = b[i];
    } else {
      libfft::carpactopol(b.data(), b.data() + N, f->mBD.data());
    }
    if (code & kFrequencyCodes) f->mFre.resize(M, 0.0f);
    return f;
  }

  SynthFixture fx;
  int L, N, M;
  DataFrame conn;
  SynthFrame grain;
};

std::vector<float> noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = d(gen);
  return x;
}

}  // namespace

// The three encodings that carry the whole spectrum give back the windowed input samples
// under the synthesis window, from sample 0. A float transform pair of size 1024 on values
// below 1 errs by some log2(N) ulps of the largest value, under 2e-5; the polar route adds
// the centring angle k (L - 1) pi / N accumulated in float, which errs by at most k half
// ulps of 2 pi (k 2^-22) at bin k, so each sample may err by a further (2/N) sum |X_k| k 2^-22.
TEST(GrainDecoding, WholeSpectrumEncodingsGiveTheWindowedSignal) {
  struct Case { int L, N, code; bool forceOrig; };
  Case const cases[] = {{512, 1024, eComplex, false},  {511, 1024, eComplex, false},
                        {512, 1024, eLinAmpPhase, false}, {1024, 1024, eLinAmpPhase, false},
                        {512, 1024, eLinAmpFreqPS, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE("L " + std::to_string(c.L) + " code " + std::to_string(c.code));
    DecodeFixture f(c.L, c.N);
    f.fx.synth.mForceOrigPhases = c.forceOrig;
    std::vector<float> const x = noise(c.L, 3);
    auto in = f.frame(f.spectrum(x, 0), c.code, c.L / 4.0);
    double tol = 2e-5;
    if (c.code != eComplex)
      for (int k = 1; k < f.M; ++k) tol += 2.0 / c.N * std::fabs(in->mAmp[k]) * k * std::ldexp(1.0, -22);
    f.grain.decode(&f.fx.synth, in.get(), 100, false, true, c.L / 4.0);
    EXPECT_EQ(f.grain.mCode, eTimeSignal);
    EXPECT_EQ(f.grain.mStartPos, 100);
    EXPECT_EQ(f.grain.mModuleType, 1024);
    for (int i = 0; i < c.N; ++i) {
      float const want = i < c.L ? x[i] * f.win()[i] * f.win()[i] : 0.0f;
      ASSERT_NEAR(f.grain.mBD[i], want, tol) << "sample " << i;
    }
    if (c.code != eComplex) {
      for (int k = 0; k < f.M; ++k) ASSERT_EQ(f.fx.synth.mPhases[k], in->mPha[k]) << "bin " << k;
    }
  }
}

// Phase accumulation: every inner bin advances by 2 pi f hop / sr, wrapped; DC and Nyquist
// are 0 or pi. The product, the sum and the wrap are float roundings of values up to
// |phase| + |f c| + pi, each within 2^-24 of that; the scalar and four-lane forms round
// halves differently, which random values never meet.
TEST(GrainDecoding, FrequenciesAdvanceThePhases) {
  for (bool simd : {false, true}) {
    SCOPED_TRACE(simd ? "four lanes" : "scalar");
    DecodeFixture f(512, 1024);
    f.fx.globals.mSseSimple = simd;
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> ph(-3.1f, 3.1f), fr(0.0f, 22050.0f);
    std::vector<float> before(f.M);
    for (int k = 0; k < f.M; ++k) f.fx.synth.mPhases[k] = before[k] = ph(gen);
    auto in = f.frame(std::vector<float>(f.N + 2, 0.0f), eLinAmpFreq, 128.0);
    for (int k = 0; k < f.M; ++k) {
      in->mAmp[k] = 1.0f;
      in->mPha[k] = ph(gen);
      in->mFre[k] = fr(gen);
    }
    in->mPha[0] = 3.0f;  // a negative DC value
    double const hop = 300.0;
    f.grain.decode(&f.fx.synth, in.get(), 0, true, true, hop);
    EXPECT_EQ(f.grain.mCode, eLinAmpPhase);
    LorvekVector<float> const& p = f.fx.synth.mPhases;
    EXPECT_FLOAT_EQ(p[0], 3.1415927f);
    EXPECT_TRUE(p[f.M - 1] == 0.0f || p[f.M - 1] == 3.1415927f);
    for (int k = 1; k < f.M - 1; ++k) {
      double const want = std::remainder(before[k] + 2 * M_PI * in->mFre[k] * hop / kRate, 2 * M_PI);
      double const tol = 4 * std::ldexp(1.0, -24) * (std::fabs(before[k]) + in->mFre[k] * 2 * M_PI * hop / kRate + M_PI);
      ASSERT_NEAR(std::remainder(p[k] - want, 2 * M_PI), 0.0, tol) << "bin " << k;
      ASSERT_LE(std::fabs(p[k]), 3.1415930f);
    }
    // Phase-only: the grain keeps a copy of the input's buffer.
    for (int i = 0; i < f.N + 2; ++i) ASSERT_EQ(f.grain.mBD[i], in->mBD[i]);
  }
}

// Phases whose turn count y / 2 pi is exactly n + 1/2 in float: the scalar decoding wraps
// them with ties to even, the four-lane decoding and Wr away from zero, so the two forms
// part by a whole turn where the even neighbour is the one nearer zero (1/2, 5/2, -1/2 ..)
// and agree at the others (3/2, -3/2).
TEST(GrainDecoding, PhaseWrapsRoundTiesAsSpecified) {
  std::vector<float> ties;
  std::vector<int> halves;  // 2 n + 1 for a tie at n + 1/2
  for (int h : {1, 3, 5, -1, -3, -5}) {
    float y = static_cast<float>(h * M_PI);
    for (int i = 0; i < 64; ++i) y = std::nextafter(y, -1e9f);
    for (int i = 0; i < 128; ++i, y = std::nextafter(y, 1e9f))
      if (y * kInvTwoPiF == 0.5f * h) {
        ties.push_back(y);
        halves.push_back(h);
        break;
      }
  }
  ASSERT_GE(ties.size(), 4u);
  for (size_t i = 0; i < ties.size(); ++i) {
    int const h = halves[i];
    float const even = std::nearbyint(0.5f * h), away = h > 0 ? (h + 1) / 2.0f : (h - 1) / 2.0f;
    SCOPED_TRACE(h);
    EXPECT_EQ(even == away, h == 3 || h == -3);
    EXPECT_EQ(wrapPhase(ties[i]), ties[i] - kTwoPiF * even);
    EXPECT_EQ(wrapPhaseAway(ties[i]), ties[i] - kTwoPiF * away);
  }
  // The same values through the decoding of code 1024, at zero frequency.
  for (bool simd : {false, true}) {
    SCOPED_TRACE(simd ? "four lanes" : "scalar");
    DecodeFixture f(512, 1024);
    f.fx.globals.mSseSimple = simd;
    auto in = f.frame(std::vector<float>(f.N + 2, 0.0f), eLinAmpFreq, 128.0);
    for (int k = 0; k < f.M; ++k) in->mAmp[k] = 1.0f;
    for (int k = 1; k < f.M - 1; ++k) f.fx.synth.mPhases[k] = ties[k % ties.size()];
    f.grain.decode(&f.fx.synth, in.get(), 0, true, true, 128.0);
    for (int k = 1; k < f.M - 1; ++k) {
      float const y = ties[k % ties.size()];
      ASSERT_EQ(f.fx.synth.mPhases[k], simd ? wrapPhaseAway(y) : wrapPhase(y)) << "bin " << k;
    }
  }
}

// The eight-lane advance (where the processor has AVX) is the four-lane one bit for bit: random
// phases with turn counts at exact halves among them, over a spectrum whose inner bins leave a
// group of four after the groups of eight.
TEST(GrainDecoding, EightLanesAdvanceAsFour) {
  if (!cpu_features::avx()) GTEST_SKIP() << "no AVX";
  float tie = static_cast<float>(M_PI);
  while (tie * kInvTwoPiF < 0.5f) tie = std::nextafter(tie, 4.0f);
  std::vector<float> result[2];
  for (bool avx : {false, true}) {
    DecodeFixture f(512, 1048);
    ASSERT_EQ((f.M - 1) % 8, 4);
    f.fx.globals.mSseSimple = true;
    f.fx.synth.mAvx = avx;
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> ph(-40.0f, 40.0f), fr(0.0f, 22050.0f);
    auto in = f.frame(std::vector<float>(f.N + 2, 0.0f), eLinAmpFreq, 128.0);
    for (int k = 0; k < f.M; ++k) {
      f.fx.synth.mPhases[k] = k % 5 == 0 ? (k % 2 ? tie : -tie) : ph(gen);
      in->mAmp[k] = 1.0f;
      in->mFre[k] = k % 5 == 0 ? 0.0f : fr(gen);
    }
    f.grain.decode(&f.fx.synth, in.get(), 0, true, true, 300.0);
    result[avx].assign(f.fx.synth.mPhases.begin(), f.fx.synth.mPhases.end());
  }
  for (size_t k = 0; k < result[0].size(); ++k) ASSERT_EQ(result[0][k], result[1][k]) << "bin " << k;
}

TEST(GrainDecoding, ZeroFramesAreSilentAndClearThePhases) {
  DecodeFixture f(512, 1024);
  for (int code : {eComplex, eLinAmpPhase, eLinAmpFreq, eLinAmpFreqPS}) {
    for (bool phaseOnly : {false, true}) {
      if (phaseOnly && (code == eComplex || code == eLinAmpPhase)) continue;
      SCOPED_TRACE("code " + std::to_string(code) + (phaseOnly ? " phase only" : ""));
      f.fx.synth.mPhases.fill(1.0f);
      auto in = f.frame(std::vector<float>(f.N + 2, 1.0f), code, 128.0);
      in->mIsZero = true;
      in->mInterChannelMarks.resize(4, 1);
      f.grain.mInterChannelMarks.resize(4, 1);
      f.grain.decode(&f.fx.synth, in.get(), 0, phaseOnly, true, 128.0);
      EXPECT_TRUE(f.grain.mIsZero);
      EXPECT_EQ(f.grain.mCode, phaseOnly ? eLinAmpPhase : eTimeSignal);
      for (int i = 0; i < f.N + 2; ++i) ASSERT_EQ(f.grain.mBD[i], 0.0f);
      for (int k = 0; k < f.M; ++k) ASSERT_EQ(f.fx.synth.mPhases[k], 0.0f);
      EXPECT_EQ(f.grain.mInterChannelMarks.empty(), code == eLinAmpFreqPS);
    }
  }
}

TEST(GrainDecoding, RefusalsCarryTheirTexts) {
  DecodeFixture f(512, 1024);
  std::vector<float> const b(f.N + 2, 0.5f);
  auto cplxIn = f.frame(b, eComplex, 128.0);
  expectFatal([&] { f.grain.decode(&f.fx.synth, cplxIn.get(), 0, true, true, 128.0); },
              "<<SynthFrame::decode()>>\ncannot use phase only decoding for QLN_COMPLEX encoded input spectrum\n");
  auto polIn = f.frame(b, eLinAmpPhase, 128.0);
  // A grain that is not overlap-added is decoded phase only.
  expectFatal([&] { f.grain.decode(&f.fx.synth, polIn.get(), 0, false, false, 128.0); },
              "<<SynthFrame::decode()>>\ncannot use phase only decoding for AMPPHASE encoded input spectrum\n");
  auto time = f.frame(b, eTimeSignal, 128.0);
  expectFatal([&] { f.grain.decode(&f.fx.synth, time.get(), 0, false, true, 128.0); },
              LookupMessage("synthese:badffttype"));
  DataFrame small(f.N, eComplex, true);
  expectFatal([&] { f.grain.decode(&f.fx.synth, &small, 0, false, true, 128.0); },
              "synthese-util:: newframe size mismatch \n");
}

// A complex input with a cut-off leaves its phases, not its amplitudes, as running phases;
// a grain placed before the output block start is counted as partly added.
TEST(GrainDecoding, ComplexInputWithCutOffStoresPhases) {
  DecodeFixture f(512, 1024);
  std::vector<float> b = f.spectrum(noise(512, 9), 0);
  auto in = f.frame(b, eComplex, 128.0);
  in->fhead.mVUF = 2000.0;
  f.fx.synth.mOutStart = 300;
  f.grain.decode(&f.fx.synth, in.get(), 200, false, true, 128.0);
  EXPECT_EQ(f.grain.mAddedCount, 100);
  EXPECT_EQ(f.grain.mVuf, 2000.0);
  std::vector<float> pol(f.N + 2);
  libfft::carpactopol(b.data(), b.data() + f.N, pol.data());
  for (int k = 0; k < f.M; ++k) ASSERT_EQ(f.fx.synth.mPhases[k], pol[2 * k + 1]) << "bin " << k;
}

// The first grain of a module leaves the last sinusoidal values alone; later ones turn
// them to the synthesis phases.
TEST(GrainDecoding, FirstGrainDoesNotTurnTheLastSinusoids) {
  for (bool first : {true, false}) {
    DecodeFixture f(512, 1024);
    Module_Synthese& s = f.fx.synth;
    s.mShapeInv = 1;
    s.mShapeOverlapMethod = 0;
    s.mFirstRun = first;
    s.mLastSinCplx.resize(4, cplx<float>(0.0f, 2.0f));
    auto in = f.frame(f.spectrum(noise(512, 1), 0), eLinAmpPhase, 128.0);
    s.mInFrame = in.get();
    f.grain.decode(&s, in.get(), 0, false, true, 128.0);
    EXPECT_EQ(s.mLastSinCplx[0].imag(), first ? 2.0f : 0.0f);
    for (int k = 1; k < 4; ++k) {
      float const re = first ? 0.0f : 2.0f * std::cos(s.mPhases[k]), im = first ? 2.0f : 2.0f * std::sin(s.mPhases[k]);
      EXPECT_NEAR(s.mLastSinCplx[k].real(), re, 1e-6f) << "bin " << k;
      EXPECT_NEAR(s.mLastSinCplx[k].imag(), im, 1e-6f) << "bin " << k;
    }
  }
}

// Analysis (hanning 1024, step 256, code 2048 with frequencies from the phase advance over
// the step) and decoding at hop = step, overlap-added: the output is the input.
//
// Rounding analysis. Decoding bin k adds phi = 2 pi f hop / sr (about 2 pi k hop / N, up to
// 804 rad at Nyquist) to the previous phase. The frequency, the constant c, the product and
// the wrap are each rounded to float, every one by at most 2^-24 of |phi| + pi, so one step
// errs by at most d_k = 4 2^-24 (2 pi k hop / N + pi). The phases are a running sum and c
// is rounded once for all frames, so the errors add up: frame j (from 0) errs by at most
// (j + 1) d_k. A phase error d is a relative spectral error d, so the predicted SNR floor is
// -10 log10(sum A_k^2 ((j + 1) d_k)^2 / sum A_k^2) over the measured frames. The float
// transforms and the polar conversion add relative errors near 1e-6 (about 120 dB), which
// the 1 dB margin covers. For white noise over these 20 frames the floor is near 57 dB (a
// tenth of a degree at the top bins), the tone, whose energy lies in low bins, has a
// higher one; both measure some 10 dB better, as not every rounding is a worst case.
TEST(GrainDecoding, AnalysisAndDecodingAtEqualHopsAreTheIdentity) {
  int const L = 1024, N = 1024, step = 256;
  std::vector<float> tone(24 * step);
  for (size_t i = 0; i < tone.size(); ++i)
    for (int h = 1; h <= 8; ++h) tone[i] += 0.1f * std::sin(2 * M_PI * 220.0 * h * i / kRate + h);
  struct Case { char const* name; std::vector<float> x; };
  Case const cases[] = {{"noise", noise(24 * step, 11)}, {"tone", tone}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeFixture f(L, N);
    std::vector<float> const& x = c.x;
    int const frames = static_cast<int>(x.size()) / step;
    std::vector<double> out(x.size() + L, 0.0), wsum(x.size() + L, 0.0);
    // The module starts from zero phases; the first frame's frequencies carry its phases
    // from there over its own step.
    std::vector<float> prevPol(N + 2, 0.0f);
    double errBound = 0.0, energy = 0.0;
    for (int j = 0; j < frames; ++j) {
      long const start = static_cast<long>(j) * step - L / 2;
      auto in = f.frame(f.spectrum(x, start), eLinAmpFreqPS, step);
      for (int k = 0; k < f.M; ++k) {
        double const nominal = 2 * M_PI * k * step / N;
        double dphi = std::remainder(in->mPha[k] - prevPol[2 * k + 1] - nominal, 2 * M_PI);
        // A half turn of the Nyquist bin is told by a frequency below half the rate.
        if (k == f.M - 1) dphi = std::fabs(dphi) > M_PI / 2 ? -M_PI : 0.0;
        in->mFre[k] = static_cast<float>((nominal + dphi) * kRate / (2 * M_PI * step));
        double const d = 4 * std::ldexp(1.0, -24) * (nominal + M_PI);
        if (j < 4 || j >= frames - 4) continue;  // the frames around the measured samples
        errBound += double(in->mAmp[k]) * in->mAmp[k] * (j + 1) * (j + 1) * d * d;
        energy += double(in->mAmp[k]) * in->mAmp[k];
      }
      for (int i = 0; i < N + 2; ++i) prevPol[i] = in->mBD[i];
      f.grain.decode(&f.fx.synth, in.get(), start, false, true, step);
      ASSERT_EQ(f.grain.mCode, eTimeSignal);
      for (int i = 0; i < L; ++i) {
        long const n = start + i;
        if (n < 0) continue;
        out[n] += f.grain.mBD[i];
        wsum[n] += double(f.win()[i]) * f.win()[i];
      }
    }
    double se = 0.0, sx = 0.0;
    for (long n = L; n < (frames - 4) * step; ++n) {
      double const e = out[n] / wsum[n] - x[n];
      se += e * e;
      sx += double(x[n]) * x[n];
    }
    double const snr = 10 * std::log10(sx / se), floor = -10 * std::log10(errBound / energy);
    std::printf("%s: SNR %.1f dB, predicted floor %.1f dB\n", c.name, snr, floor);
    EXPECT_GE(snr, floor - 1.0);
  }
}

namespace {
// A steady sine between bin centres analysed (hanning 1024, step 256) and decoded at `hop`,
// overlap-added: THD+N (the residual of a least-squares sine fit at the input frequency, dB)
// and the spread of the block energies over whole hops (dB), which shows modulation. The
// analysis starts inside the steady part and the module continues from the phases of the
// frame before (an onset would give each bin its own phase offset, which only phase locking
// repairs).
struct SineResult { double thdn, modulation; };
SineResult stretchedSine(int hop) {
  int const L = 1024, N = 1024, step = 256, frames = 40;
  double const freq = 43.5 * kRate / N;  // between bin centres
  std::vector<float> x((frames + 8) * step);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * freq * i / kRate));
  DecodeFixture f(L, N);
  long const first = 2 * L;  // input sample of the first frame's centre
  auto pre = f.frame(f.spectrum(x, first - step - L / 2), eLinAmpFreqPS, step);
  std::vector<float> prevPol(pre->mBD.begin(), pre->mBD.end());
  for (int k = 0; k < f.M; ++k) f.fx.synth.mPhases[k] = pre->mPha[k];
  std::vector<double> out(frames * hop + L, 0.0), wsum(frames * hop + L, 0.0);
  for (int j = 0; j < frames; ++j) {
    auto in = f.frame(f.spectrum(x, first + static_cast<long>(j) * step - L / 2), eLinAmpFreqPS, step);
    for (int k = 0; k < f.M; ++k) {
      double const nominal = 2 * M_PI * k * step / N;
      double dphi = std::remainder(in->mPha[k] - prevPol[2 * k + 1] - nominal, 2 * M_PI);
      if (k == f.M - 1) dphi = std::fabs(dphi) > M_PI / 2 ? -M_PI : 0.0;
      in->mFre[k] = static_cast<float>((nominal + dphi) * kRate / (2 * M_PI * step));
    }
    for (int i = 0; i < N + 2; ++i) prevPol[i] = in->mBD[i];
    long const start = static_cast<long>(j) * hop;
    f.grain.decode(&f.fx.synth, in.get(), start, false, true, j == 0 ? step : hop);
    for (int i = 0; i < L; ++i) {
      out[start + i] += f.grain.mBD[i];
      wsum[start + i] += double(f.win()[i]) * f.win()[i];
    }
  }
  long const b = L, e = (frames - 2) * hop;
  double scc = 0, sss = 0, scs = 0, syc = 0, sys = 0;
  std::vector<double> y(e - b);
  for (long n = b; n < e; ++n) {
    y[n - b] = out[n] / wsum[n];
    double const c = std::cos(2 * M_PI * freq * n / kRate), s = std::sin(2 * M_PI * freq * n / kRate);
    scc += c * c;
    sss += s * s;
    scs += c * s;
    syc += y[n - b] * c;
    sys += y[n - b] * s;
  }
  double const det = scc * sss - scs * scs;
  double const a = (syc * sss - sys * scs) / det, bb = (sys * scc - syc * scs) / det;
  double res = 0, sig = 0;
  for (long n = b; n < e; ++n) {
    double const fit = a * std::cos(2 * M_PI * freq * n / kRate) + bb * std::sin(2 * M_PI * freq * n / kRate);
    res += (y[n - b] - fit) * (y[n - b] - fit);
    sig += fit * fit;
  }
  double lo = 1e300, hi = 0;
  for (long s0 = b; s0 + hop <= e; s0 += hop) {
    double acc = 0;
    for (long n = s0; n < s0 + hop; ++n) acc += y[n - b] * y[n - b];
    lo = std::min(lo, acc);
    hi = std::max(hi, acc);
  }
  return {10 * std::log10(res / sig), 10 * std::log10(hi / lo)};
}
}  // namespace

// At hop = 2 x step the sine stays a sine: frequencies aliased by a multiple of sr/step
// (side-lobe bins) advance by whole turns over two steps, so every bin keeps its phase
// relation to the peak.
TEST(GrainDecoding, SineStaysASineAtTwiceTheStep) {
  SineResult const r = stretchedSine(512);
  std::printf("sine at 2 x step: THD+N %.1f dB\n", r.thdn);
  EXPECT_LE(r.thdn, -60.0);
  EXPECT_LE(r.modulation, 0.1);
}

// At 1.5 x step the side-lobe bins further than N / (2 step) bins from the peak carry
// frequencies aliased by sr/step, which over 1.5 steps turn them by an odd number of half
// turns against the peak, until phase locking ties them to it: logged, not gated.
TEST(GrainDecoding, SineAtOneAndAHalfStepsIsLogged) {
  SineResult const r = stretchedSine(384);
  std::printf("sine at 1.5 x step: THD+N %.1f dB, block energies within %.2f dB\n", r.thdn, r.modulation);
  SUCCEED();
}
