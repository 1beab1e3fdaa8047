// The FFT analysis method: its settings from the analysis parameters, its connection (sizes,
// orders, bins, look-ahead, shared tables, requests), the refusal of settings whose stages are
// not built, and the window-dependent main-lobe width against an independent search.
#include <gtest/gtest.h>

#include <memory>

#include "../../../test_support/ErrfileCapture.h"
#include "fft_test_support.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/transient_compensation.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/Fft_Module.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/FftFrame.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/peaks/PeakSLInfo2.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {

// The tests set fields of Globals and of the first ParametresAnalyseur, build an Fft from them,
// and read back the members it derived. make() covers what construction settles; connect() also
// installs windows and attaches an input frame, which settles what depends on the sample rate and
// the window length. Parameters are read when the analysis is made, so a changed parameter needs a
// new make() or connect(). Either call replaces the shell, so a reference from an earlier call
// should not be used afterwards. Requests and shared tables live in Globals and outlast a single
// analysis.
constexpr double kRate = 44100.0;

struct Analysis : ::testing::Test {
  void SetUp() override {
    loadCatalogue();
    g = std::make_unique<Globals>();
    g->mNumChannels = 1;
    g->mAnalyse[0].mFftSize = 2048;
  }
  ParametresAnalyseur& pa() { return g->mAnalyse[0]; }
  // A new analysis of channel 0 of input 0 from the parameters as they stand.
  Fft& make() {
    // The new analysis is built before reset destroys the old shell, so the two exist together for
    // a moment.
    shell.reset(new_fft(&pa(), g.get(), 0, 0));
    return *static_cast<Fft*>(shell->mMethod);
  }
  // Connects through the shell, with the windows of the given lengths built.
  Fft& connect(std::initializer_list<int> lengths, bool refuse = true) {
    // The windows must be in Globals before the analysis connects, because the connection derives
    // sizes from the window length.
    installWindows(*g, 0, lengths);
    Fft& f = make();
    in = std::make_unique<FftFrame>(f.mFftSize + 2);
    in->fhead.mSampleRate = kRate;
    shell->mRate = kRate;
    // With refuse false the method's own connectStream is called directly, so the shell's connect
    // does not take part.
    if (refuse) shell->connect(in.get());
    else
      f.connectStream(shell.get(), in.get());
    return f;
  }
  // Members are destroyed in reverse order, so Globals outlives the shell that was built with a
  // pointer to it.
  std::unique_ptr<Globals> g;
  std::unique_ptr<Module_Analyseur> shell;
  std::unique_ptr<FftFrame> in;
};

}  // namespace

TEST_F(Analysis, FftSizeIsRoundedUpToAPowerOfTwoWithOneWarning) {
  struct Case {
    int requested, n;
    bool warned;
  };
  // The smallest size is 2: a request of 1 is a power of two in itself, but is still raised and
  // warned about.
  for (Case c : {Case{1000, 1024, true}, Case{1024, 1024, false}, Case{0, 2, true}, Case{1, 2, true}}) {
    SCOPED_TRACE(c.requested);
    pa().mFftSize = c.requested;
    ErrfileCapture out;
    Fft& f = make();
    EXPECT_EQ(f.mFftSize, c.n);
    std::string const s = out.take();
    size_t const at = s.find("is not a power of two");
    EXPECT_EQ(at != std::string::npos, c.warned) << s;
    if (c.warned) {
      // The second search starts one character after the first hit, so it finds a repeated warning
      // but not the same one.
      EXPECT_EQ(s.find("is not a power of two", at + 1), std::string::npos) << "one warning";
    }
  }
}

TEST_F(Analysis, SettingsTakenFromTheParameters) {
  pa().mTdG = 2.0f;
  pa().mTdHarmThresh = 0.0f;
  pa().mTdThresh = 1.7f;
  pa().mEnvOrder = 5000;
  pa().mVuErrLev = "0.2";
  Fft& f = make();
  // The confidence is stored squared: 2 gives 4, and a negative setting falls back to 2.5, which
  // gives 6.25.
  EXPECT_FLOAT_EQ(f.mTdConfidence, 4.0f);
  EXPECT_FLOAT_EQ(f.mTdHarmThreshFac, 1.7f) << "not positive: the threshold factor";
  EXPECT_EQ(f.mTEnvOrder, 2047) << "clipped to N - 1";
  EXPECT_FLOAT_EQ(f.mNoiseErrLevel.constant(), 0.2f);
  EXPECT_FALSE(f.mNoiseErrLevelFade.isInitialised());
  EXPECT_EQ(f.mEnvProc, nullptr) << "nothing to transform: no envelope processor";
  EXPECT_EQ(f.mTrueEnv, nullptr);
  EXPECT_EQ(f.mLastTransTime, -4611686018427387904.0);

  pa().mTdG = -1.0f;
  EXPECT_FLOAT_EQ(make().mTdConfidence, 6.25f) << "not given";
}

TEST_F(Analysis, RemixTextsAndTheirThirdPart) {
  struct Case {
    char const* text;
    bool noiseActive, belowVuf;
    float belowN;
  };
  // The first part sets the sinusoidal mix and a second part switches the noise mix on. The third
  // is either V, which sets the flag, or F with a number, so F3 gives 3.
  for (Case c : {Case{"0.5", false, false, 0.0f}, Case{"0.5,0.7,V", true, true, 0.0f},
                 Case{"0.5,0.7,F3", true, false, 3.0f}, Case{"0.5,0.7", true, false, 0.0f}}) {
    SCOPED_TRACE(c.text);
    pa().mVuRemix = c.text;
    Fft& f = make();
    EXPECT_TRUE(f.mSinMix.isInitialised());
    EXPECT_FLOAT_EQ(f.mSinMix.constant(), 0.5f);
    EXPECT_EQ(f.mNoiseMix.isInitialised(), c.noiseActive);
    EXPECT_EQ(f.mMixBelowVuf, c.belowVuf);
    EXPECT_FLOAT_EQ(f.mMixBelowN, c.belowN);
  }
}

TEST_F(Analysis, InterChannelListFilledOrChecked) {
  g->mNumChannels = 2;
  g->mParams.mIcpsArg = 1500.0;
  Fft& f = make();
  ASSERT_EQ(f.mIcpsChannels.size(), 2);
  EXPECT_EQ(f.mIcpsChannels[0], 0);
  EXPECT_EQ(f.mIcpsChannels[1], 1);
  EXPECT_EQ(f.mCode, 0x800) << "synchronised channels need phase-locking frames";

  // The list now holds the single channel 2, while two channels allow indices 0 and 1. The message
  // counts from one and therefore names 3.
  g->mParams.mIcpsChannels.resize(1, 2);
  try {
    make();
    ADD_FAILURE() << "channel 2 of 2";
  } catch (ParameterError const& e) {
    EXPECT_NE(std::string(e.what()).find("-icps channel list 3"), std::string::npos) << e.what();
  }
}

TEST_F(Analysis, DataCodeRaisedByShapeInvarianceAndKeptOtherwise) {
  EXPECT_EQ(make().mCode, 256);
  pa().mAnaCode = 0x400;
  EXPECT_EQ(make().mCode, 0x400);
  // The shape setting raises the code above the 0x400 still set in the parameters.
  g->mParams.mShape = 2;
  Fft& f = make();
  EXPECT_TRUE(f.mVufOn);
  EXPECT_EQ(f.mCode, 0x800);
}

TEST_F(Analysis, EnvelopeProcessorOnlyWhenItHasWork) {
  pa().mEnvScalPar = "1.2";
  Fft& kept = make();
  ASSERT_NE(kept.mEnvProc, nullptr) << "a scaling is configured";
  EXPECT_FALSE(kept.mEnvProcForced);
  // The settings add up through this test: the scaling stays configured while the voicing output
  // suppresses the processor, and the modulation then brings it back although the voicing output
  // is still on.
  pa().mVufOut = true;
  EXPECT_EQ(make().mEnvProc, nullptr) << "voicing output takes no envelope";
  g->mParams.mModulation1.mFreqHigh = 5.0;
  Fft& forced = make();
  ASSERT_NE(forced.mEnvProc, nullptr) << "the modulation asks for it";
  EXPECT_TRUE(forced.mEnvProcForced);
}

TEST_F(Analysis, ConnectionAtTheSampleRate) {
  pa().mEnvOrderF0 = 110.0;
  Fft& f = connect({1024});
  EXPECT_FLOAT_EQ(f.mBinWidth, 21.533203f);
  // The order follows from the highest f0 as rate / (2 f0): 44100 / 220 = 200.45, cut to 200.
  // Further down the relation runs the other way, and order 30 gives 44100 / 60 = 735 Hz.
  EXPECT_EQ(f.mTEnvOrder, 200);
  EXPECT_FLOAT_EQ(f.mTdBandHigh, 1024.0f) << "no band given: up to N/2";
  EXPECT_FLOAT_EQ(f.mTdBandLow, 0.0f);
  EXPECT_EQ(f.mIcpsBins, 0);
  EXPECT_NE(dynamic_cast<AnaFrame*>(shell->mOutput), nullptr);
  EXPECT_EQ(shell->mOutput->size(), 2050);

  pa().mEnvOrderF0 = -1.0;
  pa().mEnvOrder = 30;
  EXPECT_DOUBLE_EQ(connect({1024}).mTEnvOrderF0, 735.0);
}

TEST_F(Analysis, InterChannelBinsAtConnection) {
  g->mNumChannels = 2;
  g->mParams.mIcpsArg = 1500.0;
  // 1500 * 2048 / 44100 is 69.66, which rounds to 70, and one more bin makes 71.
  EXPECT_EQ(connect({1024}).mIcpsBins, 71);  // nearest(1500 * 2048 / 44100) + 1
  g->mCanal[0].mChanSelected = true;
  EXPECT_EQ(connect({1024}, false).mIcpsBins, 0);
}

TEST_F(Analysis, RequestBitsOfEachSpectrumForm) {
  struct Case {
    int code, bits;
  };
  for (Case c : {Case{0x100, eReqComplex}, Case{0x200, eReqAmp | eReqPhase | eReqSignalIfEnv},
                 Case{0x400, eReqAmp | eReqPhase | eReqFreq | eReqSignalIfEnv},
                 Case{0x800, eReqAmp | eReqPhase | eReqFreq | eReqSignalIfEnv}}) {
    SCOPED_TRACE(c.code);
    pa().mAnaCode = c.code;
    // Connections add their bits to the input's mask, so it must be cleared for each case to show
    // its own request.
    g->mRawFftMode[0] = 0;
    connect({1024});
    EXPECT_EQ(g->mRawFftMode[0], c.bits);
  }
  // The code is still 0x800 from the last case. With the plain signal request already present, the
  // conditional eReqSignalIfEnv is not added.
  g->mRawFftMode[0] = eReqSignal;  // another analysis of the input needs the signal
  connect({1024});
  EXPECT_EQ(g->mRawFftMode[0], eReqSignal | eReqAmp | eReqPhase | eReqFreq);
}

TEST_F(Analysis, LookAheadStoreStartsWithOnePastFrame) {
  Fft& direct = connect({1024});
  EXPECT_FALSE(direct.mLookAhead);
  EXPECT_TRUE(direct.store().empty());
  EXPECT_FALSE(direct.store().owns());

  // Random phases need look-ahead.
  g->mParams.mRndForce = true;
  // The past frame carries -2^62 in its times, so it lies before any real frame, and the store has
  // a predecessor to offer from the start.
  Fft& ahead = connect({1024});
  EXPECT_TRUE(ahead.mLookAhead);
  EXPECT_TRUE(ahead.store().owns());
  ASSERT_EQ(ahead.store().size(), 1);
  AnaFrame const* past = ahead.store().front();
  EXPECT_EQ(past->fhead.mInTime, -4611686018427387904.0);
  EXPECT_EQ(past->fhead.mOriTime, -4611686018427387904.0);
  ASSERT_EQ(past->fhead.origTimes.size(), 1);
  EXPECT_EQ(past->fhead.origTimes[0], -4611686018427387904.0);
}

// The all-pole envelopes connect: the discrete all-pole model, and a stabilisation table,
// whose radians the connection fills from the record's Hz values.
TEST_F(Analysis, AllPoleEnvelopeSetUpsConnect) {
  struct Case {
    int method;
    bool table;
  };
  for (Case c : {Case{269, false}, Case{269, true}, Case{260, true}}) {
    SCOPED_TRACE(testing::Message() << c.method << (c.table ? " with a table" : ""));
    // Running SetUp again gives each case fresh Globals, so it has to come before the parameters
    // are set.
    SetUp();
    g->mAnalyse[0].mEnvCode = c.method;
    g->mAnalyse[0].mOutputEnv = true;
    if (c.table) {
      g->mAnalyse[0].mStabAr.resize(2, 2);
      for (int j = 0; j < 2; ++j) {
        // Row 0 holds the frequencies 0 and 4000 Hz, row 1 the value 50 Hz for both columns.
        g->mAnalyse[0].mStabAr(0, j) = 4000.0f * j;
        g->mAnalyse[0].mStabAr(1, j) = 50.0f;
      }
    }
    Fft* f = nullptr;
    // The reference is taken inside the lambda so that a fatal error during connection shows up as
    // text; an empty text means there was none.
    EXPECT_EQ(fatalText([&] { f = &connect({1024}); }), "");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->mStabRadians.cols(), c.table ? 2 : 0);
    if (c.table) {
      // Hz become radians per sample: 4000 Hz at 44100 gives about 0.57.
      EXPECT_FLOAT_EQ(f->mStabRadians(0, 1), static_cast<float>(2 * M_PI * 4000.0 / kRate));
      EXPECT_FLOAT_EQ(f->mStabRadians(1, 0), static_cast<float>(2 * M_PI * 50.0 / kRate));
    }
  }
}

TEST_F(Analysis, CompensationTableOfARectangularWindow) {
  // For a rectangular window P = 1 and S counts the samples at multiples of q = L/i after the
  // peak (the first sample): S = floor((L-1)/q), no terms once q is 0.
  int const L = 16;
  SWindow w;
  w.init("rectangular", L, 0.0f);
  buildTransientCompensation(*g, w);
  ASSERT_EQ(g->mTransCompA.size(), 24);
  ASSERT_EQ(g->mTransCompB.size(), 24);
  EXPECT_EQ(g->mTransCompA[0], 0.0f);
  EXPECT_EQ(g->mTransCompB[0], 1.0f);
  for (int i = 1; i < 24; ++i) {
    // The integer division matters. For i = 3, q is 5, S is 15 / 5 = 3 and the entry is 7 / 4 =
    // 1.75; from i = 17 on, q is 0, S is 0 and the entry is 1.
    int const q = L / i;
    double const S = q == 0 ? 0 : (L - 1) / q;
    EXPECT_EQ(g->mTransCompA[i], float(i));
    EXPECT_FLOAT_EQ(g->mTransCompB[i], float((2 * S + 1) / (1 + S))) << i;
  }
  SWindow hann;
  hann.init("hanning", 64, 0.0f);
  // The second call finds the table filled and leaves it as the rectangular window made it.
  buildTransientCompensation(*g, hann);
  EXPECT_FLOAT_EQ(g->mTransCompB[1], float((2 * 0.0 + 1) / 1)) << "built once";
}

TEST_F(Analysis, MainLobeWidthAgainstAFinelyPaddedWindowSpectrum) {
  struct Case {
    int N, L;
  };
  for (Case c : {Case{1024, 1024}, Case{2048, 1024}, Case{4096, 1000}}) {
    SCOPED_TRACE(testing::Message() << "N " << c.N << " L " << c.L);
    pa().mFftSize = c.N;
    Fft& f = connect({c.L});
    // A transform shorter than twice the window is measured on a spectrum of 2N points. N = 2048
    // with L = 1024 is just long enough and keeps M = N.
    bool const shortFft = c.N < 2 * c.L;
    int const M = shortFft ? 2 * c.N : c.N;
    // The first minimum of |W| found on a 16 times finer grid, in bins of the M-point spectrum.
    SWindow const& w = g->mWindows[0].back();
    int const fine = 16 * c.L;
    std::vector<double> mag;
    for (int k = 0; k < fine / 2; ++k) {
      std::complex<double> s = 0;
      for (int n = 0; n < c.L; ++n) s += double(w.window()[n]) * std::polar(1.0, -2 * kPi * k * n / fine);
      mag.push_back(std::abs(s));
      // The loop stops one step after the minimum, once the magnitude no longer falls. The minimum
      // is therefore the last but one entry, which is why size() - 2 is used below.
      if (k >= 2 && mag[k - 1] < mag[k - 2] && mag[k - 1] <= mag[k]) break;
    }
    double const firstMin = (mag.size() - 2) * double(M) / fine;
    // This undoes the width formula to get back the bin index j: a width of 10 with a long
    // transform gives j = 3, so the minimum is expected near bin 4.
    int const j = shortFft ? int(f.mtdBWSing) - 2 : (int(f.mtdBWSing) - 4) / 2;
    EXPECT_NEAR(j + 1, firstMin, 1.0);
    // The line above truncates to integers, so this check makes sure that the width has exactly
    // the form assumed there.
    EXPECT_FLOAT_EQ(f.mtdBWSing, shortFft ? j + 2 : 2 * j + 4);
  }
}

TEST_F(Analysis, MinimaAdjustmentGivesTheSharedBinToOnePeak) {
  Fft& f = connect({1024});
  AnaFrame frame(2050, 0x400, false);
  frame.mMaxPos.resize(2);
  frame.mMaxPos[0] = 10;
  frame.mMaxPos[1] = 20;
  frame.mMinPos.resize(3);
  frame.mMinPos[0] = 5;
  frame.mMinPos[1] = 15;
  frame.mMinPos[2] = 30;
  struct Case {
    double binsAt15;
    int adjusted;
  };
  // Bin 15 is the minimum shared by the peaks at 10 and 20. A frequency of 14.7 bins lies below
  // the bin, so it goes to the lower peak and the border moves to 16; at 15.2 it goes to the upper
  // peak and the border stays at 15.
  for (Case c : {Case{14.7, 16}, Case{15.2, 15}}) {
    frame.mFre.resize(1025);
    frame.mFre[15] = static_cast<float>(c.binsAt15 * kRate / 2048);
    f.adjustMinPos(&frame);
    ASSERT_EQ(frame.mPeakBorders.size(), 3);
    EXPECT_EQ(frame.mPeakBorders[1], c.adjusted) << c.binsAt15;
    EXPECT_EQ(frame.mPeakBorders[2], 31) << "the last entry is always moved";
  }
  // Without frequencies the amplitudes of the two peaks decide: the stronger lower peak takes the
  // bin, and a tie leaves it with the upper one.
  frame.mFre.clear();
  struct AmpCase {
    float at10, at20;
    int adjusted;
  };
  for (AmpCase c : {AmpCase{2.0f, 1.0f, 16}, AmpCase{1.0f, 1.0f, 15}}) {
    frame.mAmp[10] = c.at10;
    frame.mAmp[20] = c.at20;
    f.adjustMinPos(&frame);
    EXPECT_EQ(frame.mPeakBorders[1], c.adjusted);
  }
}

TEST_F(Analysis, CodeNames) {
  struct Case {
    int code;
    char const* text;
  };
  // A name needs exactly one known form bit: 0x0a00 combines 0x800 with 0x200, and 0x1100 adds
  // 0x1000 to 0x100, so both are unknown.
  for (Case c : {Case{0x100, "complex spectrum"}, Case{0x200, "linear amplitude and phase"},
                 Case{0x400, "linear amplitude and frequency"},
                 Case{0x800, "linear amplitude, frequency and phase locking"}, Case{0x1f00, "unknown"},
                 Case{0x1100, "unknown"}, Case{0x0a00, "unknown"}})
    EXPECT_STREQ(getCodeName(c.code), c.text) << c.code;
}

namespace {
// The labels in the order printed; each must follow the one before.
void expectSequence(std::string const& printed, std::vector<std::string> const& labels) {
  size_t at = 0;
  for (std::string const& l : labels) {
    size_t const next = printed.find(l, at);
    // The assertion leaves this helper but not the calling test, whose later checks still run.
    ASSERT_NE(next, std::string::npos) << "\"" << l << "\" missing after offset " << at << " in\n" << printed;
    // Searching on from the end of the label keeps a short one such as "band" from matching inside
    // the "band width" found before it.
    at = next + l.size();
  }
}
}  // namespace

TEST_F(Analysis, ReportOfAPlainAnalysis) {
  Fft& f = connect({1024});
  ErrfileCapture out;
  f.fct_print(shell.get());
  std::string const s = out.take();
  expectSequence(s, {"FFT analysis", "window type", "FFT size", "bins", "bin spacing", "main lobe width",
                     "transients", "voicing analysis", "envelope kept", "data", ": complex spectrum"});
  EXPECT_EQ(s.find("detection algorithm"), std::string::npos);
  EXPECT_EQ(s.find("stereo phase"), std::string::npos) << "one channel";
  EXPECT_EQ(s.find("LPC order"), std::string::npos);
}

TEST_F(Analysis, ReportOfTwoChannelsKeepingTheEnvelope) {
  g->mNumChannels = 2;
  // This flag alone is enough to keep the envelope; the report then adds its method, order and
  // stabilisation.
  g->flag.mEnvTranspGiven = true;
  pa().mAnaCode = 0x400;
  Fft& f = connect({1024});
  ErrfileCapture out;
  f.fct_print(shell.get());
  std::string const s = out.take();
  expectSequence(s, {"transients", "stereo phase", "voicing analysis", "envelope kept", "discrete all-pole",
                     "LPC order", ": 30", "stabilisation", "data", ": linear amplitude and frequency"});
}

TEST_F(Analysis, ReportOfTransientDetection) {
  // Printed from the settings alone: the detection stages are not needed for the report.
  pa().mPhaseModeOn = true;
  pa().mTdHarmBd = 3;
  pa().mTdMinA = "0.01";
  installWindows(*g, 0, {1024});
  Fft& f = make();
  // connect() is not used here, so the rate it would have set on the shell is set by hand.
  shell->mRate = kRate;
  ErrfileCapture out;
  f.fct_print(shell.get());
  std::string const s = out.take();
  expectSequence(s, {"transients", "preserved", "transient detection", "band width", "main lobe", "history bands",
                     "confidence", "threshold factor", "strength evaluation", "band", "min/max factor",
                     "starts with a transient", "minimal amplitude", "minimal relative level", "minimal offset",
                     "evaluation exponent", "average transient time", "activation time",
                     "history time", "harmonic bands", "harmonic criterion", "harmonic band parts",
                     "harmonic band width", "harmonic threshold", "harmonic coverage limit", "transient amplitude",
                     "detection algorithm", ": 5", "voicing analysis", "envelope kept", "data", ": linear amplitude, frequency and phase locking"});
  // The report shows the chance of a normal value lying more than 2.5 sigmas from the mean on
  // either side, not the sigmas themselves.
  EXPECT_NE(s.find("confidence                     : 0.012419"), std::string::npos)
      << "1 - erf(2.5 / sqrt 2) for the default 2.5 sigmas";
}

TEST_F(Analysis, BeatPositionFileIsHeldOpenOrReported) {
  pa().mPhaseModeOn = true;
  pa().mTdBeatPos = ::testing::TempDir() + "no_such_beat_file.txt";
  // The path is tried when the analysis is made, so a missing file is reported before any
  // connection.
  EXPECT_NE(fatalText([&] { make(); }).find("cannot open parameter file"), std::string::npos);
  std::string const path = ::testing::TempDir() + "beats.txt";
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("0.5\n1.0\n", f);
  std::fclose(f);
  pa().mTdBeatPos = path;
  EXPECT_TRUE(make().mBeatPosStream.is_open()) << "closed with the analysis";
  // The path stays set, so a closed stream can only come from the phase mode being off.
  pa().mPhaseModeOn = false;
  EXPECT_FALSE(make().mBeatPosStream.is_open()) << "only read for transient detection";
  // The file is removed after the last make() has replaced the analysis that held it open.
  std::remove(path.c_str());
}

TEST_F(Analysis, DemodulationPathIsMadeAndConnected) {
  pa().mVuDem = 1;
  Fft& f = connect({1024});
  ASSERT_NE(f.mDemodResampler, nullptr) << "made at init, set up at connection";
  ASSERT_NE(f.mDemodInput, nullptr);
  // The demodulated signal has N samples, while the re-analysis frame needs N + 2 values, like the
  // output frame.
  EXPECT_EQ(f.mDemodInput->size(), 2048);
  EXPECT_EQ(f.mDemodInput->mCode, eTimeSignal);
  EXPECT_EQ(f.mDemodInput->mWriter, shell.get());
  EXPECT_EQ(f.mDemodSignal.size(), 2048);
  EXPECT_EQ(f.mDemodFrame.mBD.size(), 2050) << "the re-analysis frame, sized at connection";
  EXPECT_NE(f.mDemodFftList, nullptr);
  // The mask is tested for one bit because the analysis requests other data as well.
  EXPECT_TRUE(g->mRawFftMode[0] & eReqSignal) << "the demodulation reads the signal";
  pa().mVuDem = 0x8;
  EXPECT_EQ(make().mDemodResampler, nullptr) << "bit 0x8 is no demodulation";
}

TEST_F(Analysis, NegativeHistorySpanReservesNoHistory) {
  // A negative threshold factor makes the average transient time exceed a sample period, and
  // with a small activity factor the history span turns negative.
  pa().mPhaseModeOn = true;
  pa().mTdThresh = -5.0f;
  pa().mTdAct = 0.1f;
  Fft& f = connect({1024}, false);
  // The sum of both times is what would size the history; a negative sum must reserve nothing
  // instead of being turned into a size.
  EXPECT_LT(f.mActTime + f.mHistTime, 0.0);
  EXPECT_EQ(f.mTdState.mHistory.capacity(), 0);
  EXPECT_EQ(f.mTdState.mHistory.size(), 0);
  pa().mTdThresh = 1.4f;
  pa().mTdAct = 2.0f;
  EXPECT_GT(connect({1024}, false).mTdState.mHistory.capacity(), 0) << "the default settings keep a history";
}

TEST_F(Analysis, PeakShapeModelsMadeOnceForTheInput) {
  // The residual remix needs the models; m = oversampling / (N / L), at least 1.
  pa().mVuRemix = "0.5,1";
  pa().mVuRes = true;
  pa().mFftSize = 4096;
  struct Case {
    int L, oversampling, m;
  };
  // A window longer than the transform gets 1, not a division by zero.
  for (Case c : {Case{2048, 2, 1}, Case{1024, 2, 1}, Case{4096, 4, 4}, Case{5000, 2, 1}}) {
    SCOPED_TRACE(c.L);
    pa().mVuPeakStPow = c.oversampling;
    connect({c.L}, false);
    ASSERT_EQ(g->mPeakShapes[0].size(), 1u);
    ASSERT_NE(g->mPeakShapes[0][0], nullptr);
    PeakSLInfo2<float> const& model = *g->mPeakShapes[0][0];
    EXPECT_EQ(model.mZeroPad, c.m);
    ASSERT_EQ(model.mTemplates.size(), 200u);
    // A template covers half a spectrum of N m points with both ends, N m / 2 + 1 values: for m =
    // 4 these are 8193, and 2 * 8193 - 2 = 16384.
    EXPECT_EQ(2 * model.mTemplates[0].size() - 2, 4096 * c.m);
    EXPECT_EQ(model.mWindowSize, c.L);
    PeakSLInfo2<float> const* first = g->mPeakShapes[0][0].get();
    // make() replaces the shell but keeps Globals and the input frame, so the second analysis
    // connects to the same input.
    Fft& second = make();
    second.connectStream(shell.get(), in.get());
    EXPECT_EQ(g->mPeakShapes[0][0].get(), first) << "the second channel finds them made";
  }
}
