// The FFT front module against direct computations: the complex, amplitude and phase forms,
// frequency by phase difference and by reassignment, time reassignment, and the request
// word, zero-frame, end-of-stream and partial paths with their errors, and frames that
// allocate nothing (header copies included) and keep their plan off the global lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "../../../test_support/CountingAllocator.h"
#include "../../../test_support/ErrfileCapture.h"
#include "libfft/fft_plan_cache.h"
#include "fft_test_support.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/frames/FftFrame.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

constexpr double kRate = 44100.0;

// Holds one module with its globals and its input frame. g is declared first because the module is
// built on its address: members are destroyed in reverse order, so g goes last.
struct FrontModule : ::testing::Test {
  void SetUp() override { loadCatalogue(); }

  // A connected module of FFT size N behind time frames of the window lengths given.
  Fft_Module& make(int N, std::initializer_list<int> lengths, int request, bool partial = false) {
    // The windows are installed before the module is built and connected, while the request word
    // is written last. The module reads that word on each run, so a test may change it between
    // frames without connecting again.
    installWindows(g, 0, lengths);
    ParametresAnalyseur pa;
    pa.mFftSize = N;
    mod.reset(new_raw_fft(&g, 0, 0, pa, partial));
    // A partial module takes spectra, so its input is an FftFrame with room for N / 2 + 1 pairs,
    // that is N + 2 floats. Otherwise the input is a time frame sized by the first window length
    // in the list.
    in.reset(partial ? new FftFrame(N + 2) : new DataFrame(*lengths.begin(), eTimeSignal, true));
    in->fhead.mSampleRate = kRate;
    reservePoints(in->fhead);
    mod->connect(in.get());
    g.mRawFftMode[0] = request;
    return *mod;
  }
  FftFrame& out() { return static_cast<FftFrame&>(*mod->mOutput); }
  SWindow const& window(int i = 0) { return g.mWindows[0][i]; }

  Globals g;
  std::unique_ptr<Fft_Module> mod;
  std::unique_ptr<DataFrame> in;
};

// The float transform of N points of O(1) samples is accurate to a few N-scaled epsilons of
// the spectrum's largest value; 1e-5 of the sum of |w x| (the bound of any |X[k]|) holds that.
double spectrumTolerance(std::vector<double> const& wx) {
  double s = 0;
  for (double v : wx) s += std::fabs(v);
  return 1e-5 * s;
}

// A float's bits, so that equal values compare equal whatever they are, NaN included.
std::uint32_t bitsOf(float v) {
  // Copying the bytes is the well-defined way to read a float's representation; a pointer cast
  // would break the aliasing rules.
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

TEST_F(FrontModule, ComplexFormIsTheWindowedDftReferredToTheWindowCentre) {
  struct Case {
    int N, L;
  };
  // The cases cover a window that fills the FFT, a zero-padded one, and an odd length whose
  // centre, (33 - 1) / 2 = 16, falls on a sample. For even lengths the centre lies between two
  // samples, 499.5 for L = 1000.
  for (Case c : {Case{1024, 1024}, Case{2048, 1000}, Case{64, 33}}) {
    SCOPED_TRACE(testing::Message() << "N " << c.N << " L " << c.L);
    make(c.N, {c.L}, eReqComplex);
    std::vector<double> x = sine(3000.0, kRate, c.L, 0.8);
    for (int n = 0; n < c.L; ++n) x[n] += 0.1 * std::cos(0.37 * n * n);  // broadband, every bin matters
    cutFrame(*in, x, 0, c.L, kRate, c.L / 4.0);
    ASSERT_EQ(mod->run(true), ISZERO);

    std::vector<double> const wx = windowed(window(), *in);
    auto const X = directDft(wx, c.N);
    double const tol = spectrumTolerance(wx);
    FftFrame& f = out();
    ASSERT_EQ(f.mCplx.size(), c.N / 2);
    // The spectrum is packed: the DC and Nyquist values of a real signal are both real, so slot 0
    // carries DC in re and Nyquist in im. That is how N / 2 slots hold N / 2 + 1 bins, for example
    // 32 slots for bins 0 to 32 at N = 64.
    EXPECT_NEAR(f.mCplx[0].re, X[0].real(), tol);
    EXPECT_NEAR(f.mCplx[0].im, X[c.N / 2].real(), tol);
    double maxErr = 0;
    for (int k = 1; k < c.N / 2; ++k) {
      // The transform counts time from the first sample, and this factor moves the origin to the
      // window centre (L - 1) / 2. With N = 64 and L = 33, bin 2 turns by pi * 2 * 32 / 64 = pi,
      // which flips its sign.
      std::complex<double> const want = X[k] * std::polar(1.0, kPi * k * (c.L - 1) / c.N);
      maxErr = std::max(maxErr, std::abs(std::complex<double>(f.mCplx[k].re, f.mCplx[k].im) - want));
    }
    EXPECT_LT(maxErr, tol);
    // A form that was not asked for must be left empty, since a consumer can tell from its size
    // whether it is there.
    EXPECT_TRUE(f.mAmpPhaStore.empty() && f.mFre.empty() && f.mFreqReass.empty() && f.mTimeReass.empty() &&
                f.mDD.empty() && f.mTrendStore.empty() && f.mBD.empty());
    EXPECT_EQ(f.mAmp.size(), 0);
    EXPECT_EQ(f.mCode, eMULTI_REP);
    EXPECT_EQ(f.fhead.mWindowSize, c.L);
    EXPECT_FLOAT_EQ(f.fhead.mWinNormFact, window().normfact());
    EXPECT_FLOAT_EQ(f.mEnergyNormFact, window().normfactEnergy());
  }
}

TEST_F(FrontModule, AmplitudeAndPhaseAreCentredUnlessTheTrendIsKept) {
  struct Case {
    int request;
    bool sse;
    bool centred;  // with the trend form kept, the phases are those of the unrotated transform
  };
  int const N = 512, L = 400;
  // The same bounds apply with mSseSimple on and off, so the two settings must agree on amplitude
  // and phase. The trend bit alone decides whether the phases are rotated to the centre.
  for (Case c : {Case{eReqAmp | eReqPhase, false, true}, Case{eReqAmp | eReqPhase | eReqComplex, true, true},
                 Case{eReqAmp | eReqPhase | eReqComplex, false, true},
                 Case{eReqAmp | eReqPhase | eReqComplex | eReqComplexTrend, false, false},
                 Case{eReqAmp | eReqPhase | eReqComplex | eReqComplexTrend, true, false}}) {
    SCOPED_TRACE(testing::Message() << "request " << c.request << " sse " << c.sse);
    make(N, {L}, c.request);
    g.mSseSimple = c.sse;
    std::vector<double> x = sine(1234.5, kRate, L);
    for (int n = 0; n < L; ++n) x[n] += 0.05 * std::sin(0.9 * n * n);
    cutFrame(*in, x, 0, L, kRate, 100);
    mod->run(true);

    std::vector<double> const wx = windowed(window(), *in);
    auto const X = directDft(wx, N);
    double const tol = spectrumTolerance(wx);
    FftFrame& f = out();
    ASSERT_EQ(f.mAmp.size(), N / 2 + 1);
    ASSERT_EQ(f.mPha.size(), N / 2 + 1);
    for (int k = 0; k <= N / 2; ++k) {
      EXPECT_NEAR(f.mAmp[k], std::abs(X[k]), tol) << k;
      // The phase of a bin is settled to within tol/|X| radians.
      if (std::abs(X[k]) < 100 * tol) continue;
      // DC and Nyquist are real: 0 or pi by their sign, never rotated.
      bool const real = k == 0 || k == N / 2;
      // The rotation can amount to many turns: at k = 255 it is 255 * 399 / 512, or about 198.7
      // times pi. The comparison therefore wraps the difference instead of comparing the phases
      // themselves.
      double const want =
          real ? (X[k].real() < 0 ? kPi : 0.0) : std::arg(X[k]) + (c.centred ? kPi * k * (L - 1) / N : 0.0);
      // An error of tol in the complex value turns the phase by about tol / |X|. Bins below 100 *
      // tol were skipped, so 0.01 rad bounds the rest.
      EXPECT_NEAR(wrap(f.mPha[k] - want), 0.0, 0.01) << k;
    }
    EXPECT_EQ(f.mTrendStore.size(), (c.request & eReqComplexTrend) ? N / 2 : 0);
  }
}

TEST_F(FrontModule, SteadySineFrequencyByPhaseDifferenceThenByReassignment) {
  // 1 kHz with a 2048-point Hann window: in the main-lobe bins both estimators are exact for a
  // steady sinusoid up to the leakage of the negative frequency, far below 0.01 Hz.
  int const N = 2048, L = 2048, hop = 512;
  // The last cut starts at 2 * hop = 1024 and needs 2048 samples, which fits in the 4096 made
  // here.
  std::vector<double> const x = sine(1000.0, kRate, L + 4 * hop);
  // 1000 * 2048 / 44100 = 46.4, so the peak is bin 46 and the checks cover bins 45 to 47.
  int const peak = static_cast<int>(std::lround(1000.0 * N / kRate));
  for (bool sse : {false, true}) {
    SCOPED_TRACE(testing::Message() << "sse " << sse);
    make(N, {L}, eReqAmp | eReqFreq);
    g.mSseSimple = sse;
    cutFrame(*in, x, 0, L, kRate, hop);
    mod->run(true);
    EXPECT_FALSE(out().fhead.mReassignedFreqs);
    // The second frame really starts one hop after the first, so the phase advance between them
    // matches the step given to cutFrame. Phase difference needs that match to find 1000 Hz.
    cutFrame(*in, x, hop, L, kRate, hop);
    mod->run(true);
    EXPECT_FALSE(out().fhead.mReassignedFreqs);
    for (int k = peak - 1; k <= peak + 1; ++k) EXPECT_NEAR(out().mFre[k], 1000.0, 0.01) << "bin " << k;

    struct Step {
      double step;
      bool reass;
    };
    // Steps of 0.5 and 1 call for reassignment, as does 1025, just above half the window. Exactly
    // half, 1024, still uses phase difference, so the upper limit is inclusive.
    for (Step s : {Step{0.5, true}, Step{L / 2.0 + 1, true}, Step{L / 2.0, false}, Step{1.0, true}}) {
      SCOPED_TRACE(testing::Message() << "step " << s.step);
      // These frames are all cut from the same place whatever step they state. Reassignment works
      // within one frame and still finds 1000 Hz, but a phase difference would see an advance that
      // does not belong to the stated step. That is why the case without reassignment checks the
      // flag and skips the frequencies.
      cutFrame(*in, x, 2 * hop, L, kRate, s.step);
      mod->run(true);
      EXPECT_EQ(out().fhead.mReassignedFreqs, s.reass);
      if (!s.reass) continue;
      for (int k = peak - 1; k <= peak + 1; ++k) EXPECT_NEAR(out().mFre[k], 1000.0, 0.01) << "bin " << k;
      EXPECT_TRUE(out().mFreqReass.empty()) << "kept only when asked for";
    }
  }
}

TEST_F(FrontModule, FirstFrameAfterResetUsesPhaseDifferenceAgainstZeroPhases) {
  int const N = 256, L = 256;
  make(N, {L}, eReqFreq);
  std::vector<double> const x = sine(2000.0, kRate, 2 * L);
  // Two frames run before the flag is read, so that the check does not depend on how a new module
  // treats its first frame. It also proves that this step leads to reassignment when there has
  // been no reset.
  for (int i = 0; i < 2; ++i) {
    cutFrame(*in, x, 0, L, kRate, 0.5);  // a step that would call for reassignment
    mod->run(true);
  }
  EXPECT_TRUE(out().fhead.mReassignedFreqs);
  mod->reset();
  EXPECT_TRUE(std::all_of(mod->mPrevPhase.begin(), mod->mPrevPhase.end(), [](float p) { return p == 0.0f; }));
  cutFrame(*in, x, 0, L, kRate, 0.5);
  mod->run(true);
  EXPECT_FALSE(out().fhead.mReassignedFreqs);
  EXPECT_EQ(out().mFre.size(), N / 2 + 1);
  EXPECT_TRUE(out().mAmpPhaStore.empty()) << "amplitudes of the conversion are dropped when not asked for";
  // Against zero previous phases, bin k reads (wrap(P[k] - e[k]) + e[k]) sr / (2 pi step).
  std::vector<double> const wx = windowed(window(), *in);
  auto const X = directDft(wx, N);
  // 2000 * 256 / 44100 = 11.6, so bin 12 is the strongest and its phase is well defined.
  int const k = 12;
  double const P = std::arg(X[k]) + kPi * k * (L - 1) / N;
  // This is the advance expected of bin k over the step, 2 pi * 12 * 0.5 / 256 = 0.147 rad. It is
  // removed before wrapping and added back afterwards, as in the phase-difference method.
  double const e = 2 * kPi * k * 0.5 / N;
  // At a step of 0.5 one radian is worth 44100 / pi, about 14037 Hz, so small float errors in the
  // phase become several hertz. The bound has to be this wide.
  EXPECT_NEAR(out().mFre[k], (wrap(P - e) + e) * kRate / (2 * kPi * 0.5), 50.0);  // 1e-3 rad of phase
}

TEST_F(FrontModule, TimeReassignmentOfAnImpulseGivesItsOffsetFromTheCentre) {
  int const N = 1024, L = 1024;
  for (int m : {300, 511, 700}) {
    SCOPED_TRACE(testing::Message() << "impulse at " << m);
    make(N, {L}, eReqAmp | eReqTimeReass);
    std::vector<double> x(L, 0.0);
    x[m] = 1.0;
    cutFrame(*in, x, 0, L, kRate, 256);
    mod->run(true);
    FftFrame& f = out();
    ASSERT_EQ(f.mTimeReass.size(), N / 2 + 1);
    EXPECT_TRUE(f.mDD.empty());
    // The centre is 511.5, so the impulses at 300, 511 and 700 give -211.5, -0.5 and 188.5
    // samples. A single sample has the same offset in each bin, which lets the loop use one
    // expected value.
    double const want = m - (L - 1) / 2.0;
    for (int k = 1; k < N / 2; ++k) {
      // mTimeReass is not normalised: it has to be divided by the squared amplitude to give
      // samples, and bins of zero amplitude are skipped because they have no quotient.
      double const A = f.mAmp[k];
      if (A <= 0) continue;
      // R/A^2 = sum (n-c) w^2 x^2 / sum w^2 x^2 for a single sample, exactly; float rounding.
      EXPECT_NEAR(f.mTimeReass[k] / (A * A), want, 1e-3 * std::fabs(want) + 1e-3) << k;
    }
  }
}

TEST_F(FrontModule, CrossPowerAloneStartsWithHalfTheWindow) {
  make(256, {200}, eReqTimeReassD);
  cutFrame(*in, sine(500, kRate, 200), 0, 200, kRate, 50);
  mod->run(true);
  ASSERT_EQ(out().mDD.size(), 129);
  // The first value is half the window length, 200 / 2, and not half the FFT size, 128. Both end
  // values are compared exactly, while the bins between them are not checked here.
  EXPECT_EQ(out().mDD[0], 100.0f);
  EXPECT_EQ(out().mDD[128], 0.0f);
  EXPECT_TRUE(out().mTimeReass.empty());
}

TEST_F(FrontModule, RequestWordZeroWritesOnlyTheHeader) {
  make(512, {512}, 0);
  cutFrame(*in, sine(500, kRate, 512), 0, 512, kRate, 128);
  in->fhead.mInTime = 1.25;
  EXPECT_EQ(mod->run(true), ISZERO);
  // Even with no form requested, the header is still carried over from the input and completed
  // with the window's length and factors, so later modules can rely on it.
  FftFrame& f = out();
  EXPECT_EQ(f.fhead.mInTime, 1.25);
  EXPECT_EQ(f.mCode, eMULTI_REP);
  EXPECT_EQ(f.mModuleType, eRaw);
  EXPECT_EQ(f.fhead.mWindowSize, 512);
  EXPECT_FLOAT_EQ(f.fhead.mWinNormFact, window().normfact());
  EXPECT_TRUE(f.mBD.empty() && f.mCplxStore.empty() && f.mAmpPhaStore.empty() && f.mFre.empty() &&
              f.mTrendStore.empty() && f.mFreqReass.empty() && f.mTimeReass.empty() && f.mDD.empty());
}

TEST_F(FrontModule, FramesFromTheFirstOnAllocateNothingAndKeepTheirPlan) {
  // The request word is set after the module connects, as the analyses behind it do, so the
  // connection has to make room for any form. Envelope factors switch the signal copy,
  // steps switch between phase difference and reassignment, and zero frames come between.
  int const N = 512, L = 256;
  int const all = eReqSignalIfEnv | eReqComplex | eReqComplexTrend | eReqAmp | eReqPhase | eReqFreq | eReqFreqReass |
                  eReqTimeReass | eReqTimeReassD;
  std::vector<double> const x = sine(1000, kRate, 40 * L);
  for (int request : {all, int(eReqComplex), eReqAmp | eReqPhase | eReqFreq, eReqSignal | eReqTimeReass}) {
    SCOPED_TRACE(request);
    make(N, {L}, request);
    // Read after make(), so the count already includes the plan this module holds. The drop by one
    // at the end is measured against it.
    long const holders = libfft::globalPlanStats<float>(N).useCount;
    // The input's real-time slots are filled only once frames run, as the host sets them.
    in->fhead.mRtParamIndex.reserve(3);
    long const takes = libfft::globalPlanTakes<float>();
    // Counting starts once the module is connected and the input has its room. The test's own
    // cutFrame and fillHeader calls fall inside the count as well, so they must not allocate
    // either.
    qln_test::AllocationCounter counter;
    for (int i = 0; i < 24; ++i) {
      // Odd frames state a step of 64 and even ones a step of 1. Factor 1.5 comes at multiples of
      // three and a zero frame at 4, 9, 14 and 19, so the forms change from frame to frame within
      // one run.
      cutFrame(*in, x, i * 64, L, kRate, i % 2 ? 64.0 : 1.0);
      fillHeader(in->fhead, i);
      in->fhead.mEnvTransFactor = i % 3 ? 1.0 : 1.5;
      in->mIsZero = i % 5 == 4;
      ASSERT_EQ(mod->run(true), ISZERO);
      ASSERT_EQ(out().fhead.origTimes.size(), in->fhead.origTimes.size());
      ASSERT_EQ(out().fhead.mRtParamIndex.size(), in->fhead.mRtParamIndex.size());
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(libfft::globalPlanTakes<float>(), takes) << "no frame took a plan from the locked global list";
    mod.reset();
    EXPECT_EQ(libfft::globalPlanStats<float>(N).useCount, holders - 1)
        << "the module held its plan from connection to its end";
  }
}

TEST_F(FrontModule, SignalCopyOnlyForTransposedEnvelopesUnderBit0x200) {
  struct Case {
    int request;
    double envFactor;
    bool copied;
  };
  // A factor of 1 + 1e-7 counts as no transposition, so the comparison with 1 has a tolerance.
  // eReqSignal copies the signal whatever the factor is.
  for (Case c : {Case{eReqSignalIfEnv, 1.5, true}, Case{eReqSignalIfEnv, 1.0, false},
                 Case{eReqSignalIfEnv, 1.0 + 1e-7, false}, Case{eReqSignal, 1.0, true}}) {
    SCOPED_TRACE(testing::Message() << "request " << c.request << " factor " << c.envFactor);
    make(128, {100}, c.request);
    std::vector<double> const x = sine(700, kRate, 100);
    cutFrame(*in, x, 0, 100, kRate, 25);
    in->fhead.mEnvTransFactor = c.envFactor;
    mod->run(true);
    // The copy has the window's 100 samples, not the 128 of the FFT: the zero padding is not part
    // of it.
    ASSERT_EQ(out().mBD.size(), c.copied ? 100 : 0);
    for (int n = 0; n < out().mBD.size(); ++n) EXPECT_FLOAT_EQ(out().mBD[n], window().window()[n] * float(x[n]));
  }
}

TEST_F(FrontModule, ZeroFrameSizesEveryWantedFormWithZeros) {
  int const N = 256;
  int const all = eReqSignal | eReqComplex | eReqComplexTrend | eReqAmp | eReqFreq | eReqFreqReass | eReqTimeReass |
                  eReqTimeReassD;
  make(N, {200}, all);
  cutFrame(*in, sine(900, kRate, 200), 0, 200, kRate, 50);
  mod->run(true);
  // The normal frame comes first to leave nonzero previous phases. Without this check, finding
  // zeros at the end would prove nothing about the zero frame.
  ASSERT_TRUE(std::any_of(mod->mPrevPhase.begin(), mod->mPrevPhase.end(), [](float p) { return p != 0.0f; }));
  in->mIsZero = true;
  EXPECT_EQ(mod->run(true), ISZERO);
  FftFrame& f = out();
  EXPECT_TRUE(f.mIsZero);
  auto allZero = [](auto const& v) { return std::all_of(v.begin(), v.end(), [](auto e) { return e == decltype(e)(); }); };
  EXPECT_EQ(f.mBD.size(), 200);
  EXPECT_EQ(f.mCplx.size(), N / 2);
  EXPECT_EQ(f.mTrendStore.size(), N / 2);
  // The store holds N / 2 + 1 pairs of amplitude and phase, hence 258 floats here. It keeps that
  // size when only the amplitude is wanted.
  EXPECT_EQ(f.mAmpPhaStore.size(), N + 2);
  EXPECT_EQ(f.mAmp.size(), N / 2 + 1);
  EXPECT_EQ(f.mPha.size(), 0) << "only the amplitude was asked for";
  EXPECT_EQ(f.mFre.size(), N / 2 + 1);
  EXPECT_TRUE(f.mFreAllocated);
  for (auto const* v : {&f.mFreqReass, &f.mTimeReass, &f.mDD}) EXPECT_EQ(v->size(), N / 2 + 1);
  EXPECT_TRUE(allZero(f.mBD) && allZero(f.mCplxStore) && allZero(f.mTrendStore) && allZero(f.mAmpPhaStore) &&
              allZero(f.mFre) && allZero(f.mFreqReass) && allZero(f.mTimeReass) && allZero(f.mDD));
  // The zero frame also clears the previous phases, so the next phase difference starts from
  // zeros, as it does after reset().
  EXPECT_TRUE(allZero(mod->mPrevPhase));
}

// The analysis behind the module may take the pairs' block and hand back another frame's: the
// next frame must write every pair, so that nothing the store held shows through.
TEST_F(FrontModule, EveryFrameWritesEveryPairWhateverTheStoreHeld) {
  struct Case {
    char const* what;
    int request;
    double step;  // below 1 the second frame's frequencies come from reassignment
    bool zero;    // the second frame is a zero frame
  };
  Case const cases[] = {
      {"amplitude and phase in place", eReqAmp | eReqPhase, 64, false},
      {"from the complex form", eReqAmp | eReqPhase | eReqComplex, 64, false},
      {"with the trend kept", eReqAmp | eReqPhase | eReqComplex | eReqComplexTrend, 64, false},
      {"frequencies by phase difference", eReqAmp | eReqPhase | eReqFreq | eReqComplexTrend, 64, false},
      {"frequencies by reassignment", eReqAmp | eReqPhase | eReqFreq, 0.5, false},
      {"a zero frame", eReqAmp | eReqPhase | eReqFreq, 64, true},
  };
  int const N = 256, L = 200;
  std::vector<double> x = sine(1700.0, kRate, 2 * L);
  for (int n = 0; n < 2 * L; ++n) x[n] += 0.05 * std::sin(0.7 * n * n);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> pairs[2];
    for (bool poisoned : {false, true}) {
      // A new module for each round gives both rounds the same history. The poisoned store is then
      // the one difference between them.
      make(N, {L}, c.request);
      cutFrame(*in, x, 0, L, kRate, 64);
      mod->run(true);
      // A pair the second frame fails to write, or derives from the old contents, stays NaN and
      // differs in its bits from the clean round.
      if (poisoned) std::fill(out().mAmpPhaStore.begin(), out().mAmpPhaStore.end(), std::nanf(""));
      cutFrame(*in, x, 64, L, kRate, c.step);
      in->mIsZero = c.zero;
      mod->run(true);
      pairs[poisoned].assign(out().mAmpPhaStore.begin(), out().mAmpPhaStore.end());
    }
    ASSERT_EQ(pairs[0].size(), static_cast<size_t>(N + 2));
    ASSERT_EQ(pairs[1].size(), pairs[0].size());
    // Stops at the first differing value, so one unwritten store does not print 258 failures.
    for (int i = 0; i < N + 2; ++i) ASSERT_EQ(bitsOf(pairs[1][i]), bitsOf(pairs[0][i])) << i;
  }
}

TEST_F(FrontModule, EndOfStreamKeepsThePreviousForms) {
  make(256, {256}, eReqAmp);
  cutFrame(*in, sine(900, kRate, 256), 0, 256, kRate, 64);
  mod->run(true);
  float const a5 = out().mAmp[5];
  in->fhead.mEndOfInput = true;
  in->fhead.mWindowSize = 0;
  // The frame is marked both as zero and as the end. The end must win: a zero frame would clear
  // the amplitudes, but here bin 5 keeps the value saved above.
  in->mIsZero = true;
  EXPECT_EQ(mod->run(true), ISEOF);
  EXPECT_EQ(out().mCode, eMULTI_REP);
  EXPECT_EQ(out().fhead.mWinNormFact, 1.0f);
  EXPECT_TRUE(out().mIsZero);
  EXPECT_EQ(out().mAmp[5], a5);
}

TEST_F(FrontModule, WindowAsLongAsTheFftIsAcceptedOneSampleMoreIsNot) {
  // Connecting succeeds even though one installed window is longer than the FFT. The length is
  // checked on each run against the frame at hand.
  make(256, {256, 257}, eReqAmp);
  cutFrame(*in, sine(900, kRate, 257), 0, 256, kRate, 64);
  EXPECT_EQ(fatalText([&] { mod->run(true); }), "");
  cutFrame(*in, sine(900, kRate, 257), 0, 257, kRate, 64);
  std::string const text = fatalText([&] { mod->run(true); });
  EXPECT_NE(text.find("257 samples is longer than the FFT size 256"), std::string::npos) << text;
}

TEST_F(FrontModule, FftSizeIsTheNextPowerOfTwoWithAWarningOtherwise) {
  struct Case {
    int requested, n;
    bool warned;
  };
  // The smallest size is 2, so requests of 0 and 1 both end there with a warning.
  for (Case c : {Case{1000, 1024, true}, Case{1024, 1024, false}, Case{1, 2, true}, Case{2, 2, false},
                 Case{0, 2, true}}) {
    SCOPED_TRACE(c.requested);
    // The constructor prints the warning, so the capture must be in place before the module is
    // made.
    ErrfileCapture capture;
    ParametresAnalyseur pa;
    pa.mFftSize = c.requested;
    std::unique_ptr<Fft_Module> m(new_raw_fft(&g, 3, 1, pa, false));
    EXPECT_EQ(m->mFftSize, c.n);
    // Track 3 and channel 1 are given different numbers on purpose: the size must be stored under
    // the channel.
    EXPECT_EQ(g.mTrackFftSize[1], c.n);
    EXPECT_EQ(m->mTrack, 3);
    EXPECT_EQ(m->mCanal, 1);
    EXPECT_EQ(m->mOutCode, 0x1F00);
    std::string const printed = capture.take();
    EXPECT_EQ(printed.find("FFT size " + std::to_string(c.requested) + " is not a power of two; " +
                           std::to_string(c.n) + " is used") != std::string::npos,
              c.warned)
        << printed;
  }
}

TEST_F(FrontModule, PartialModeAndInputCodeMustAgree) {
  struct Case {
    bool partial;
    int inputCode;
    char const* mode;
  };
  // Both mismatches are tried: a partial module given a time signal, and a normal module given
  // spectra. Each must fail at connect(), before a frame runs.
  for (Case c : {Case{true, eTimeSignal, "on"}, Case{false, eMULTI_REP, "off"}}) {
    installWindows(g, 0, {256});
    ParametresAnalyseur pa;
    pa.mFftSize = 256;
    std::unique_ptr<Fft_Module> m(new_raw_fft(&g, 0, 0, pa, c.partial));
    DataFrame input(256, c.inputCode, true);
    std::string const text = fatalText([&] { m->connect(&input); });
    EXPECT_NE(text.find("partial spectra " + std::string(c.mode)), std::string::npos) << text;
  }
}

TEST_F(FrontModule, PartialPathRebuildsTheSignalFromTheZeroPhaseSpectrum) {
  int const N = 512, L = 400;
  // A normal-mode module makes the caller's frame.
  make(N, {L}, eReqComplex);
  std::vector<double> const x = sine(1500, kRate, L);
  cutFrame(*in, x, 0, L, kRate, 100);
  mod->run(true);
  FftFrame given(N + 2);
  given.assignTo(out());
  given.fhead.mWindowSize = L;

  // Both modules use track 0 and would share one request word in the same globals. The second set
  // keeps their requests apart.
  Globals g2;
  installWindows(g2, 0, {L});
  ParametresAnalyseur pa;
  pa.mFftSize = N;
  std::unique_ptr<Fft_Module> partial(new_raw_fft(&g2, 0, 0, pa, true));
  partial->connect(&given);
  g2.mRawFftMode[0] = eReqSignal | eReqComplex | eReqAmp;
  long const takes = libfft::globalPlanTakes<float>();
  EXPECT_EQ(partial->run(true), ISZERO);
  EXPECT_EQ(libfft::globalPlanTakes<float>(), takes) << "the inverse transform used the plan held from connection";
  FftFrame& f = static_cast<FftFrame&>(*partial->mOutput);
  // The inverse transform gives N points, but the rebuilt signal is cut to the window length in
  // the header. It is still multiplied by the window, which is why the expected values below
  // contain it.
  ASSERT_EQ(f.mBD.size(), L);
  // Forward float transform, then inverse: a few epsilons of the frame's peak.
  for (int n = 0; n < L; ++n) EXPECT_NEAR(f.mBD[n], window().window()[n] * x[n], 1e-5) << n;
  ASSERT_EQ(f.mCplx.size(), N / 2);
  // The complex form is passed on unchanged, so equality is exact. Amplitudes are computed from it
  // and need a tolerance.
  EXPECT_EQ(f.mCplx[7].re, given.mCplx[7].re);
  ASSERT_EQ(f.mAmp.size(), N / 2 + 1);
  ASSERT_EQ(f.mPha.size(), N / 2 + 1);
  EXPECT_NEAR(f.mAmp[7], std::hypot(given.mCplx[7].re, given.mCplx[7].im), 1e-4);

  struct Missing {
    int request;
    char const* text;
  };
  // The input was made from a request for the complex form alone. Signal and amplitude can be
  // rebuilt from that, but these three forms cannot, so the run must stop with an error that names
  // what is missing.
  for (Missing m : {Missing{eReqFreq, "no freq form to take or rebuild from (freq missing)"},
                    Missing{eReqTimeReass, "no TR form"}, Missing{eReqComplexTrend, "no trend form"}}) {
    g2.mRawFftMode[0] = m.request;
    std::string const text = fatalText([&] { partial->run(true); });
    EXPECT_NE(text.find(m.text), std::string::npos) << text;
  }
}

TEST_F(FrontModule, PartialFrameLongerThanThisFftSizeIsRefused) {
  int const N = 256;
  make(N, {N}, eReqFreq, true);
  // The cast is valid because make() creates an FftFrame when partial is true.
  FftFrame& given = static_cast<FftFrame&>(*in);
  given.fhead.mWindowSize = N;
  given.mFre.resize(N + 1);  // made for a larger FFT
  std::string const text = fatalText([&] { mod->run(true); });
  EXPECT_NE(text.find("freq form holds 257 values, more than the 129"), std::string::npos) << text;

  // The frequency form goes back to its permitted 129 values so that the complex form is the one
  // refused next. mCplx is a view, so it has to be pointed at the store again after the resize.
  given.mFre.resize(N / 2 + 1);
  given.mCplxStore.resize(N);
  given.mCplx.rebind(given.mCplxStore.data(), N, false);
  g.mRawFftMode[0] = eReqComplex;
  EXPECT_NE(fatalText([&] { mod->run(true); }).find("complex form holds"), std::string::npos);
}

TEST_F(FrontModule, WindowIndexIsTheNearestLengthTheFirstOfEquals) {
  installWindows(g, 1, {512, 1024, 2048});
  struct Case {
    int size, index;
  };
  // 768 lies 256 from both 512 and 1024, and the first entry wins; 769 is nearer to 1024. In the
  // same way 1536 ties between 1024 and 2048 and gives index 1. Sizes beyond either end take the
  // end entry.
  for (Case c : {Case{768, 0}, Case{769, 1}, Case{10, 0}, Case{100000, 2}, Case{1536, 1}})
    EXPECT_EQ(g.getWindowIndex(1, c.size), c.index) << c.size;
  installWindows(g, 0, {300});
  EXPECT_EQ(g.getWindowIndex(0, 5000), 0);
  g.mWindowSizes[0].clear();
  try {
    g.getWindowIndex(0, 100);
    ADD_FAILURE() << "an empty list has no nearest entry";
  } catch (lorvek::error const& e) {
    EXPECT_NE(std::string(e.what()).find("min/max_elem called for empty expression \n"), std::string::npos);
  }
}

TEST_F(FrontModule, ReportListsEveryFormWithItsState) {
  make(1024, {1000}, eReqSignalIfEnv | eReqAmp | eReqTimeReassD);
  ErrfileCapture capture;
  mod->print();
  std::string const s = capture.take();
  std::vector<std::string> const lines = {"FFT preprocessing",
                                          "window type",
                                          "FFT size",
                                          "bin spacing",
                                          "windowed signal",
                                          "when the envelope is transposed",
                                          "complex spectrum",
                                          "complex with phase trend",
                                          "amplitude",
                                          "phase",
                                          "instantaneous frequency",
                                          "frequency reassignment",
                                          "time reassignment",
                                          "time reassignment cross power"};
  // Each search starts where the last match ended, which enforces the order of the lines. It also
  // keeps "phase" from matching inside "complex with phase trend", which is printed earlier.
  size_t at = 0;
  for (std::string const& l : lines) {
    size_t const next = s.find(l, at);
    ASSERT_NE(next, std::string::npos) << l << " after " << at << " in\n" << s;
    at = next + l.size();
  }
  EXPECT_NE(s.find("43.06640"), std::string::npos) << "44100 / 1024 Hz";
  EXPECT_NE(s.find(": hanning"), std::string::npos);
}
