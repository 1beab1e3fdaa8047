// The synthesis module's construction from the records (remix, channel list, random
// generator), its helpers, its connection to the analysed frame with the shared tables, its
// settings report and its reset.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../test_support/ErrfileCapture.h"
#include "qln/core/transient_compensation.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "synthese_fixture.h"

using namespace QLN_NAMESPACE;
using qln_test::ErrfileCapture;

namespace {
// An engine instance whose first parameter set holds windows of the given lengths.
struct Instance {
  explicit Instance(std::vector<int> const& lengths = {1024}, char const* window = "hanning") {
    SynthFixture load(0);  // loads the catalogue once
    g.mWindows[0].resize(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
      g.mWindows[0][i].init(window, lengths[i], 0.0f);
      g.mWindowSizes[0].push_back(lengths[i]);
    }
    // The first and last lengths become the minimum and maximum, so the list must be non-empty and
    // ascending.
    g.mMinWindowSize[0] = lengths.front();
    g.mMaxWindowSize[0] = lengths.back();
    g.mPeakShapes[0].resize(lengths.size());
    g.mWindowsReady[0] = true;
    g.mNumChannels = 1;
  }
  // The module receives a pointer to g, so a test declares its Instance before the module; the
  // module is then destroyed first.
  std::unique_ptr<Module_Synthese> make(int channel = 0) {
    return std::unique_ptr<Module_Synthese>(Module_Synthese::make(&g, channel));
  }
  Globals g;
};

// The size counts floats, N + 2 for a transform of N: 1026 holds the 513 complex bins of N 1024.
std::unique_ptr<DataFrameAna> analysed(int size, int code, double rate = 44100.0) {
  auto f = std::make_unique<DataFrameAna>(size, code);
  f->fhead.mSampleRate = rate;
  return f;
}
}  // namespace

TEST(SynthConstruction, RemixTexts) {
  // Stands in the rows whose level stays unset. It is not compared there, as NaN equals nothing,
  // itself included.
  float const nan = std::nanf("");
  // One value sets the sinusoidal level and leaves the noise level at 1. An empty first field
  // leaves both unset, even with a second value given. The third field picks V or F with a number,
  // and an X there changes neither setting.
  struct Case {
    char const* text;
    bool synTr, sinSet;
    float sin;
    bool noiSet;
    float noi;
    bool belowVuf;
    float nf0;
  } const cases[] = {
      {"0.5", true, true, 0.5f, true, 1.0f, false, 0.0f},
      {"0.5,0.2,V", true, true, 0.5f, true, 0.2f, true, 0.0f},
      {"0.5,0.2,F2.5", true, true, 0.5f, true, 0.2f, false, 2.5f},
      {"0.5,0.2,X", true, true, 0.5f, true, 0.2f, false, 0.0f},
      {",0.2", true, false, nan, false, nan, false, 0.0f},
      {"0.5,0.2,V", false, false, nan, false, nan, false, 0.0f},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.synTr ? "" : " without -syntr"));
    Instance in;
    in.g.mAnalyse[0].mSynTr = c.synTr;
    in.g.mAnalyse[0].mVuRemix = c.text;
    // Set in every row, also the one without mSynTr, so the check of mUseResidual below shows that
    // this request alone does not switch the residual on.
    in.g.mAnalyse[0].mVuRes = true;
    auto s = in.make();
    EXPECT_EQ(s->mSinMix.isInitialised(), c.sinSet);
    EXPECT_EQ(s->mNoiMix.isInitialised(), c.noiSet);
    if (c.sinSet) {
      EXPECT_EQ(s->mSinMix(0.0, in.g.mRtParams), c.sin);
    }
    if (c.noiSet) {
      EXPECT_EQ(s->mNoiMix(0.0, in.g.mRtParams), c.noi);
    }
    EXPECT_EQ(s->mMixBelowVuf, c.belowVuf);
    EXPECT_EQ(s->mMixBelowNf0, c.nf0);
    EXPECT_EQ(s->mUseResidual, c.synTr);
    EXPECT_EQ(s->mEnvProc != nullptr, c.synTr);
    EXPECT_EQ(s->mPeakProc != nullptr, c.synTr);
  }
}

TEST(SynthConstruction, RemixLevelsFollowRealTimeSlots) {
  Instance in;
  in.g.mAnalyse[0].mSynTr = true;
  in.g.mAnalyse[0].mVuRemix = "@3@,@4@";
  auto s = in.make();
  // Slot 4 is the highest one named, so the array must have grown to at least five entries.
  ASSERT_GE(in.g.mRtParams.size(), 5);
  // Slots below the named ones exist but stay NaN, while the two named slots start at the neutral
  // level 1.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isnan(in.g.mRtParams[i])) << i;
  EXPECT_EQ(in.g.mRtParams[3], 1.0);
  EXPECT_EQ(in.g.mRtParams[4], 1.0);
  EXPECT_EQ(s->mSinMix.slot(), 3);
  EXPECT_EQ(s->mNoiMix.slot(), 4);
  // Written after construction: the level must be read from the array at each call, not copied
  // when the text is parsed.
  in.g.mRtParams[4] = 0.25;
  EXPECT_EQ(s->mNoiMix(0.0, in.g.mRtParams), 0.25f);
}

TEST(SynthConstruction, InterChannelListAndRegistration) {
  {
    Instance in;
    in.g.mNumChannels = 2;
    in.g.mParams.mIcpsArg = 1500.0;
    auto a = in.make(0), b = in.make(1);
    // With two channels, a frequency and no explicit list, all channels take part, counted from 0.
    EXPECT_EQ(std::vector<int>(a->mICPSChannels.begin(), a->mICPSChannels.end()), (std::vector<int>{0, 1}));
    ASSERT_EQ(in.g.mSynthModules.size(), 2u);
    EXPECT_EQ(in.g.mSynthModules[1], b.get());
    EXPECT_STREQ(a->mName, "module de synthese");
  }
  {
    Instance in;
    in.g.mParams.mIcpsArg = 1500.0;
    EXPECT_TRUE(in.make()->mICPSChannels.empty());  // mono
  }
  // A list naming channel 3 (counted from 1) of two is refused; nothing is registered.
  Instance in;
  in.g.mNumChannels = 2;
  in.g.mParams.mIcpsArg = 1500.0;
  in.g.mParams.mIcpsChannels.push_back(0);
  // The list counts from 0, so 2 is the third channel. The message counts from 1 and therefore
  // reports 3 against the range 1 to 2.
  in.g.mParams.mIcpsChannels.push_back(2);
  std::string expected;
  // Built from the same catalogue entry the module uses, so the test does not depend on the
  // wording. The search below accepts text around it.
  CreateMessageString(expected, LookupMessage("leccmd:parameterrangei"), 1, 2, "-icps channel list", 3);
  try {
    in.make();
    FAIL() << "accepted";
  } catch (ParameterError const& e) {
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  }
  // A pointer left here would refer to a module whose construction failed.
  EXPECT_TRUE(in.g.mSynthModules.empty());
}

// The generator starts at the seed 78606 and starts again after a reset.
TEST(SynthConstruction, RandomSequenceRestartsAfterReset) {
  Instance in;
  auto s = in.make();
  float const first[] = {0.04163034f, 0.45449245f, 0.83481723f};
  // The first round reads the sequence from construction, the second the one after reset, against
  // the same three values.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (float v : first) EXPECT_NEAR(s->mUniform(), v, 1e-8f);
    s->reset();
  }
}

TEST(SynthHelpers, WindowIndexLastSinBinAndMeans) {
  Instance in({512, 1024, 2048});
  auto s = in.make();
  EXPECT_EQ(getWindowIndex(s.get(), 768), 0);  // equally near 512 and 1024
  // 769 is 257 away from 512 but 255 away from 1024. At 768 both distances are 256 and the lower
  // index wins.
  EXPECT_EQ(getWindowIndex(s.get(), 769), 1);

  // b = rint(VUF / bin width + 0.5), ties to even.
  s->mBinWidth = 10.0;
  // The module is not connected here, so the bin width, the frame's VUF and its peak spectrum are
  // set by hand.
  auto f = analysed(1026, eLinAmpFreq);
  f->fhead.mPeakCplx.resize(513, cplx<float>());
  struct Case {
    double vufBins;
    int bin;
  } const cases[] = {{0.5, 1}, {1.0, 2}, {1.5, 2}, {2.5, 3}, {-1.0, 0}};
  // A VUF of 1.0 bins gives rint(1.5) = 2, and 1.5 bins gives rint(2.0) = 2 as well. A VUF of -1.0
  // gives rint(-0.5), which is zero, so no sinusoidal bin remains.
  for (Case const& c : cases) {
    f->fhead.mVUF = c.vufBins * 10.0;
    EXPECT_EQ(s->getLastSinBin(f.get(), false), c.bin) << c.vufBins;
  }
  // A plain frame of the same size and code is refused; the helper needs an analysed frame.
  DataFrame plain(1026, eLinAmpFreq, false);
  EXPECT_THROW(s->getLastSinBin(&plain, false), QLNError);

  LorvekVectorDC<double> t, v;
  EXPECT_EQ(getMeanPC(t, v), 0.0);
  for (double x : {0.0, 1.0, 3.0}) t.push_back(x);
  for (double x : {2.0, 5.0, 7.0}) v.push_back(x);
  // Each value is held until the next time: 2 for one unit, 5 for two units, and the final 7 has
  // no duration. The mean is 12 / 3 = 4.
  EXPECT_DOUBLE_EQ(getMeanPC(t, v), (1.0 * 2.0 + 2.0 * 5.0) / 3.0);
  t[1] = t[2] = 0.0;
  EXPECT_DOUBLE_EQ(getMeanPC(t, v), 14.0 / 3.0);  // no time span: the plain mean
}

// With a bin map a value lands on k + map[k]; a target outside the spectrum drops the bin.
TEST(SynthHelpers, MappedSinusoidsStayInsideTheSpectrum) {
  Instance in;
  auto s = in.make();
  // A transform of 16 has bins 0 to 8, which makes 8 the last valid target.
  s->mFFTSize = 16;
  LorvekVectorDC<cplx<float>> values;
  for (int k = 0; k < 9; ++k) values.push_back(cplx<float>(k + 1.0f, 0.0f));
  LorvekVectorDC<int> map;
  for (int k = 0; k < 9; ++k) map.push_back(k == 7 ? 5 : 1);
  // The result is a reference to the module's own buffer, not a copy. Bin k - 1 holds the value k
  // and moves up by one, so bin k ends up with k, and bin 0 receives nothing.
  LorvekVectorDC<cplx<float>> const& out = s->mappedSinCplx(map, values, 8, 8, 0.5, 1);
  ASSERT_EQ(out.size(), 9);
  EXPECT_EQ(out[0].re, 0.0f);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(out[k].re, static_cast<float>(k)) << k;
  EXPECT_EQ(out[8].re, 0.0f);  // bin 7 would go to 12 and is dropped; bin 8 to 9
  // The same frame again hits the cache, even with another map.
  map[0] = 0;
  EXPECT_EQ(&s->mappedSinCplx(map, values, 8, 8, 0.5, 0), &s->mMappedSinCplx);
  // Computing again with map[0] = 0 would have left bin 0's value 1 in place, so the 0 shows that
  // the stored result was returned.
  EXPECT_EQ(s->mMappedSinCplx[0].re, 0.0f);
  // No sinusoidal part: the values themselves, whatever their phase reference.
  EXPECT_EQ(&s->mappedSinCplx(map, values, 8, 0, 0.7, 0), &values);
  // With sinusoidal bins present and a new fifth argument the cache cannot answer, and the final
  // argument 0 is refused. The call before it returned early and must not have marked 0.7 as
  // cached.
  EXPECT_THROW(s->mappedSinCplx(map, values, 8, 8, 0.7, 0), InternalError);
}

// Without a map the values up to the last sinusoidal bin lose the linear phase of the centred
// window, the others stay as they are, and the frame's values are left alone.
TEST(SynthHelpers, UnmappedSinusoidsAreDetrendedUpToTheLastBin) {
  Instance in;
  auto s = in.make();
  int const N = 16, L = 9, last = 5;
  s->mFFTSize = N;
  LorvekVectorDC<cplx<float>> values;
  for (int k = 0; k <= N / 2; ++k) values.push_back(cplx<float>(1.0f + k, 0.5f - k));
  LorvekVectorDC<int> const none;
  LorvekVectorDC<cplx<float>> const& out = s->mappedSinCplx(none, values, L, last, 0.25, 2);
  ASSERT_EQ(out.size(), values.size());
  // The result needs its own storage, because the caller's values must survive the rotation.
  EXPECT_NE(out.data(), values.data());
  // Bin k turned by k (L - 1) pi / N, to float precision of the rotation's recurrence.
  for (int k = 0; k <= N / 2; ++k) {
    // Here (L - 1) / N is 1/2, so each bin adds a quarter turn. Bin 1 starts as (2, -0.5) and
    // becomes (0.5, 2).
    double const a = k <= last ? k * (L - 1) * M_PI / N : 0.0;
    double const re = 1.0 + k, im = 0.5 - k;
    EXPECT_NEAR(out[k].re, std::cos(a) * re - std::sin(a) * im, 2e-6 * (1 + k)) << k;
    EXPECT_NEAR(out[k].im, std::sin(a) * re + std::cos(a) * im, 2e-6 * (1 + k)) << k;
    EXPECT_EQ(values[k].re, 1.0f + k) << k;
  }
  // Bins above the last sinusoidal one are copied without arithmetic, so they are compared
  // exactly.
  for (int k = last + 1; k <= N / 2; ++k) EXPECT_EQ(out[k].im, values[k].im) << k;
}

TEST(SynthConnection, SizesFromTheAnalysedFrame) {
  for (int code : {eComplex, eLinAmpPhase, eLinAmpFreq, eLinAmpFreqPS}) {
    SCOPED_TRACE(code);
    Instance in;
    auto s = in.make();
    auto f = analysed(1026, code);
    // The return value is the analysed frame itself; the synthesised signal has a separate frame
    // in mOutput.
    EXPECT_EQ(s->connect(f.get()), f.get());
    // The two extra floats of the packed spectrum are taken off, 1026 - 2 = 1024, and the bin
    // width follows as about 43.07 Hz.
    EXPECT_EQ(s->mFFTSize, 1024);
    EXPECT_EQ(s->mBinWidth, 44100.0 / 1024);
    EXPECT_EQ(s->mOlaSum.size(), 1024);
    EXPECT_EQ(s->mWinSum.size(), 1024);
    ASSERT_NE(s->mOutput, nullptr);
    EXPECT_EQ(s->mOutput->size(), 1026);
    EXPECT_EQ(s->mOutput->mCode, eTimeSignal);
    EXPECT_EQ(s->mOutput->mWriter, s.get());
    // The new output frame must start silent over its whole length, the two floats beyond N
    // included.
    for (int i = 0; i < 1026; ++i) ASSERT_EQ(s->mOutput->mBD[i], 0.0f);
    ASSERT_EQ(s->mSqWindows.size(), 1);
    // One table per analysis window, holding the square of each window sample.
    EXPECT_FLOAT_EQ(s->mSqWindows[0][300], in.g.mWindows[0][0].window()[300] * in.g.mWindows[0][0].window()[300]);
    EXPECT_GE(s->mMapSpec.capacity(), 1026);
    EXPECT_EQ(s->mFreqInterpKernels.size(), 0);  // no shape invariance: no kernel
    EXPECT_GE(s->mOutput->fhead.origTimes.capacity(), 3 * (s->mMaxSegsPerBlock + 1));
    // A reconnection keeps the output frame.
    DataFrame* const out = s->mOutput;
    // Others may already hold the pointer to the output, so connecting again must not replace it.
    s->connect(f.get());
    EXPECT_EQ(s->mOutput, out);
  }
  // 1027 is odd and cannot hold whole complex bins, 2 would leave a transform of length 0, and 1
  // is shorter still.
  for (int size : {1026 + 1, 2, 1}) {
    SCOPED_TRACE(size);
    Instance in;
    auto s = in.make();
    auto f = analysed(size, eComplex);
    EXPECT_THROW(s->connect(f.get()), ParameterError);
  }
  Instance in;
  auto s = in.make();
  DataFrame time(1026, eTimeSignal, false);
  try {
    s->connect(&time);
    FAIL() << "a time signal was accepted";
  } catch (ParameterError const& e) {
    EXPECT_NE(std::string(e.what()).find(LookupMessage("synthese:connectformaterror")), std::string::npos);
  }
}

TEST(SynthConnection, InterChannelBinsAndSegmentsPerBlock) {
  // At 43.07 Hz a bin, 1200 Hz lies at 27.86 and gives 29 bins. 30000 Hz is above half the rate,
  // so the count stops at 1024 / 2 + 1 = 513. A single channel or a frequency of 0 gives none. An
  // overlap of 1 or 5 yields 20 segments, 10 yields 25.
  struct Case {
    double freq;
    int channels, parOver, bins, segs;
  } const cases[] = {{1200.0, 2, 1, 29, 20}, {1200.0, 1, 1, 0, 20}, {0.0, 2, 5, 0, 20},
                     {30000.0, 2, 10, 513, 25}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.freq);
    Instance in;
    in.g.mNumChannels = c.channels;
    in.g.mParams.mIcpsArg = c.freq;
    in.g.mCanal[0].mParOver = c.parOver;
    auto s = in.make();
    auto f = analysed(1026, eLinAmpFreqPS);
    s->connect(f.get());
    EXPECT_EQ(s->mICPSNumBins, c.bins);
    EXPECT_EQ(s->mMaxSegsPerBlock, c.segs);
    EXPECT_EQ(s->interChannelSyncApplies(f.get()), c.bins > 0);
  }
}

TEST(SynthConnection, ShapeInvarianceBuildsTheKernelsAndPeakShapes) {
  Instance in({700, 1024});
  in.g.mParams.mShape = 2;
  // Without this the envelope and peak processors are not created, and the checks of their
  // transform sizes would dereference null.
  in.g.mAnalyse[0].mSynTr = true;
  in.g.mAnalyse[0].mTransMode = 2;
  in.g.mAnalyse[0].mVuPeakStPow = 4;
  auto s = in.make();
  auto f = analysed(514, eLinAmpFreq);  // N 512: both windows are longer
  s->connect(f.get());
  // One kernel for each of the two windows, although both share the same transform size.
  ASSERT_EQ(s->mFreqInterpKernels.size(), 2);
  EXPECT_EQ(s->mWinAutoCorr[1].size(), 2 * 512);
  EXPECT_EQ(s->mShapeFrame.size(), 2 * 512 + 2);
  EXPECT_GE(s->mFilterState.capacity(), 28);
  EXPECT_EQ(s->mEnvProc->mFftSize, 512);
  EXPECT_EQ(s->mPeakProc->mFftSize, 512);
  // A window longer than the transform: oversampling 1.
  ASSERT_TRUE(in.g.mPeakShapes[0][1]);
  EXPECT_EQ(in.g.mPeakShapes[0][1]->mZeroPad, 1);
  // A template covers half a spectrum, so 257 bins stand for a transform of 2 * 257 - 2 = 512.
  EXPECT_EQ(2 * in.g.mPeakShapes[0][1]->mTemplates[0].size() - 2, 512);
}

// Overlap k puts samples every L/k after the window's peak H: (H^2 + 2s) / (H^2 + s).
TEST(TransientCompensation, TableFromTheLongestWindow) {
  Instance in({2048}, "hamming");
  buildTransientCompensation(in.g, in.g.mWindows[0].back());
  ASSERT_EQ(in.g.mTransCompA.size(), 24);
  ASSERT_EQ(in.g.mTransCompB.size(), 24);
  EXPECT_EQ(in.g.mTransCompA[0], 0.0f);
  EXPECT_EQ(in.g.mTransCompB[0], 1.0f);
  EXPECT_EQ(in.g.mTransCompB[1], 1.0f);  // the hop is the window: no sample after the peak
  LorvekVectorDC<float> const& w = in.g.mWindows[0][0].window();
  ASSERT_EQ(w[1023], w[1024]);  // symmetric: the first largest sample is 1023
  float const H2 = w[1023] * w[1023], s = w[2047] * w[2047];
  // Overlap 2 makes the hop 1024. From the peak at 1023 it reaches 2047, the last sample, and the
  // next hop leaves the window, so a single term s remains.
  EXPECT_FLOAT_EQ(in.g.mTransCompB[2], (2.0f * s + H2) / (H2 + s));
  for (int k = 1; k < 24; ++k) {
    EXPECT_EQ(in.g.mTransCompA[k], static_cast<float>(k));
    // The ratio equals 1 + s / (H2 + s): it is 1 when s is 0 and stays below 2 while the peak is
    // not zero.
    EXPECT_GE(in.g.mTransCompB[k], 1.0f);
    EXPECT_LE(in.g.mTransCompB[k], 2.0f);
  }
  // Filled once: a second module keeps the table.
  in.g.mTransCompB[5] = -1.0f;
  buildTransientCompensation(in.g, in.g.mWindows[0].back());
  EXPECT_EQ(in.g.mTransCompB.size(), 24);
  EXPECT_EQ(in.g.mTransCompB[5], -1.0f);

  // Windows shorter than 23 samples give hops of 0 for the large overlaps: no terms.
  Instance tiny({10});
  // From overlap 11 on, 10 / k is 0 in integers. Stepping by 0 would not leave the window, so
  // these entries must keep the neutral 1.
  buildTransientCompensation(tiny.g, tiny.g.mWindows[0].back());
  for (int k = 11; k < 24; ++k) EXPECT_EQ(tiny.g.mTransCompB[k], 1.0f) << k;
}

TEST(SynthPrint, LinesOfTheConfiguration) {
  struct Case {
    char const* name;
    int shape;
    bool rndForce;
    int channels;
    double icps;
    char const* remix;
    std::vector<char const*> present, absent;
  };
  std::string const nf0 = "(n=2.50)";
  // Each row names the message keys whose lines must appear and those that must not. Forcing the
  // randomisation brings up the shape section without its overlap line, and a level from a slot
  // uses another line than a constant one.
  Case const cases[] = {
      {"plain", 0, false, 1, 0.0, "", {"synthese:fftsize"}, {"synthese:shapeinv", "analyse-fft:icps_freq"}},
      {"forced randomisation", 0, true, 1, 0.0, "", {"synthese:shapeinv", "synthese:vuf_c", "synthese:vuf_end"},
       {"synthese:shape_overlap_met"}},
      {"shape", 2, false, 1, 0.0, "", {"synthese:shape_overlap_met", "synthese:shape_interp_corr_th"}, {}},
      {"stereo without icps", 0, false, 2, 0.0, "", {"analyse-fft:icps_freq"}, {"analyse-fft:icps_chan"}},
      {"stereo icps", 0, false, 2, 1500.0, "", {"analyse-fft:icps_chan"}, {}},
      {"remix slot", 0, false, 1, 0.0, "@3@,0.2", {"analyse-fft:vu_sinmix2", "analyse-fft:vu_noimix"}, {}},
      {"remix constant", 0, false, 1, 0.0, "0.5,0.2,F2.5", {"analyse-fft:vu_sinmix", "analyse-fft:vu_mix_below_nf0"},
       {"analyse-fft:vu_sinmix2"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Instance in;
    in.g.mParams.mShape = c.shape;
    in.g.mParams.mRndForce = c.rndForce;
    in.g.mNumChannels = c.channels;
    in.g.mParams.mIcpsArg = c.icps;
    in.g.mAnalyse[0].mSynTr = *c.remix != '\0';
    in.g.mAnalyse[0].mVuRemix = c.remix;
    auto s = in.make();
    auto f = analysed(1026, eLinAmpFreq);
    s->connect(f.get());
    // Capturing starts after the connection, so the text holds what print writes and nothing
    // reported earlier.
    ErrfileCapture out;
    s->print();
    std::string const text = out.take();
    // A line is known by its name, the format's text before the colon.
    auto head = [](char const* key) {
      std::string t = LookupMessage(key);
      t = t.substr(0, t.find(':'));
      // Blanks before the colon are cut as well, so the padding of a line plays no part in the
      // search.
      return t.substr(0, t.find_last_not_of(' ') + 1);
    };
    for (char const* k : c.present) EXPECT_NE(text.find(head(k)), std::string::npos) << k << "\n" << text;
    for (char const* k : c.absent) EXPECT_EQ(text.find(head(k)), std::string::npos) << k << "\n" << text;
    std::string const remix = c.remix;
    if (c.icps > 0) {
      // Both channels are listed, counted from 0 as they are stored.
      EXPECT_NE(text.find(": 0, 1"), std::string::npos) << text;
    }
    if (remix == "@3@,0.2") {
      EXPECT_NE(text.find("-inf / inf"), std::string::npos) << text;
    }
    if (remix == "0.5,0.2,F2.5") {
      EXPECT_NE(text.find(nf0), std::string::npos) << text;
    }
  }
}

TEST(SynthReset, BackToAFreshlyConnectedModule) {
  Instance in;
  // Creates the envelope and peak processors, whose scratch buffers are filled below.
  in.g.mAnalyse[0].mSynTr = true;
  in.g.mAnalyse[0].mVuRemix = "0.5";
  auto s = in.make();
  auto f = analysed(1026, eLinAmpFreq);
  s->connect(f.get());
  for (int i = 0; i < 3; ++i) {
    // The queues take ownership of what is pushed, so the test deletes none of it.
    s->mFrameQueue.push_back(new SynthFrame(s.get(), 1024, 1024, 1024, 44100.0));
    s->mSegQueue.push_back(new SegInfo(0.0, 1.0, 1.0, FrameHeaderBase()));
  }
  SynthFrame* const grain = s->mFrameQueue.front();
  // From here each piece of state that reset must restore is moved away from its initial value;
  // otherwise the checks would pass without a reset.
  s->mFirstRun = false;
  s->mPhases.resize(513, 1.0f);
  s->mPrevPhases.resize(513, 1.0f);
  s->mShapeDelayPending = true;
  s->mShapeDelayInfo.valid = true;
  s->mPeakProc->mShiftedCplx.resize(10);
  s->mEnvProc->mScratchA.resize(10);
  // Moves the generator past its first value, so that the first value appearing again proves the
  // restart.
  s->mUniform();
  s->reset();
  EXPECT_EQ(s->mFrameQueue.size(), 0);
  EXPECT_EQ(s->mSegQueue.size(), 0);
  // Pooled, not deleted: it comes back behind the spare grains the connection made.
  bool pooled = false;
  // The count is read once, before the loop, because each pass takes one spare out. The grain is
  // recognised by its address alone.
  for (int k = s->mFrameQueue.spare(); k > 0 && !pooled; --k) {
    SynthFrame* g = s->mFrameQueue.getRecycled();
    pooled = g == grain;
    // Handing the grain back to the live queue keeps it owned, and lets the next pass draw a
    // different spare.
    s->mFrameQueue.push_back(g);
  }
  EXPECT_TRUE(pooled);
  EXPECT_TRUE(s->mFirstRun);
  EXPECT_TRUE(s->mPhases.empty());
  EXPECT_TRUE(s->mPrevPhases.empty());
  EXPECT_FALSE(s->mShapeDelayPending);
  EXPECT_FALSE(s->mShapeDelayInfo.valid);
  EXPECT_TRUE(s->mPeakProc->mShiftedCplx.empty());
  EXPECT_TRUE(s->mEnvProc->mScratchA.empty());
  EXPECT_NEAR(s->mUniform(), 0.04163034f, 1e-8f);
  EXPECT_EQ(s->mFFTSize, 1024);  // the connection stays
}
