// The multi-analysis set-up: its vectors with one slot numbering across the analyses, the
// handles it makes (a single analysis of its kind, a collector with post-processors), the
// refusals and real-time merges, and the setters and frame queries of such handles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/core/HandleInterface.h"
#include "qln/core/MultiAnalysisInterface.h"
#include "qln/core/MultiAnalysisSetup.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/RecordReaders.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;
using Words = std::vector<std::string>;

namespace {

// Registered during static initialisation, so its SetUp runs before the first test: library
// started, catalogue loaded, plans only estimated. GoogleTest owns and deletes the object.
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new qln_test::InterfaceEnvironment);

// The settings that prefix() spells out as words; a value changed here must be changed there too.
// The stereo tests pass 2 channels and do not compare words.
AnaSyntCommonParams common(int channels = 1) {
  AnaSyntCommonParams c;
  c.mWindowSize = 1024;
  c.mNp = 3;
  c.mSoundRate = 44100;
  c.mIcps.mNumChannels = channels;
  return c;
}

// The prefix of every vector of common(), read directly or from the collector.
Words prefix(bool direct, int window = 1024, int rate = 44100) {
  // Eleven words, and the tests index into them: 4 is the window, 6 the rate, 10 the input source,
  // and the analysis's own options start at 11.
  return {"qln", "-nmt", "-numC", "1", "-M" + std::to_string(window), "-Np3", "-R" + std::to_string(rate),
          "-oversamp", "4.000000", "-Whanning", direct ? "-Imem" : "-memfullfft"};
}

// The left operand is taken by value, so the caller's vector stays as it was.
Words operator+(Words a, Words const& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A vector's words from `from` on.
Words tail(ArgumentVector const& a, size_t from) {
  // The start is clamped to the size, so a vector shorter than the prefix gives no words instead
  // of an iterator past the end.
  Words w = a.words();
  return Words(w.begin() + static_cast<long>(std::min(from, w.size())), w.end());
}

// The fixed values appear literally in the expected texts of the format test, and the range 60 to
// 900 must contain the 300 Hz tone analysed further down.
F0Params f0Settings(int smooth, int histogram, bool confidence) {
  F0Params f;
  f.mF0Min = 60;
  f.mF0Max = 900;
  f.mUpperFreq = 4000;
  f.mThreshold = -50;
  f.mSpectralMatch = 0.5;
  f.mEnvelopeWeight = 0.25;
  f.mCentroidNorm = 2;
  f.mSmooth = smooth;
  f.mHistogram = histogram;
  f.mConfidence = confidence;
  return f;
}

// Lets a test leave at a failed ASSERT without losing the instances held by the handle. unique_ptr
// does not call it for a null handle.
struct HandleDeleter {
  void operator()(QLNConfigInfo* h) const { qln_deinit(h); }
};
using Handle = std::unique_ptr<QLNConfigInfo, HandleDeleter>;

// Builds a handle without a pool, the last argument being 0. A refused envelope type or analysis
// gives a null handle, with the reason left for errorText().
Handle make(AnaSyntCommonParams const& c, SpectrumParams const* sp, TransDetectParams const* td, F0Params const* f0,
            VufParams const* vp, MA_EnvelopeParams const* ep) {
  return Handle(initMultiAnalyses(c, 4.0, sp, td, f0, vp, ep, 0));
}

}  // namespace

TEST(MultiAnalysisPlan, F0TextsInTheirTwoFormats) {
  // A nonzero histogram drops the M, E and cgn fields but keeps the comma after the smoothing.
  // Hence ",,C" with confidence and a trailing comma without it.
  struct Case {
    int histogram;
    bool confidence;
    char const* text;
  } const cases[] = {
      {0, true, "fm60.000000,fM900.000000,F4000.000000,sn-50.000000,smooth5,M0.500000,E0.250000,cgn2.000000,C"},
      {0, false, "fm60.000000,fM900.000000,F4000.000000,sn-50.000000,smooth5,M0.500000,E0.250000,cgn2.000000"},
      {1, true, "fm60.000000,fM900.000000,F4000.000000,sn-50.000000,smooth5,,C"},
      {1, false, "fm60.000000,fM900.000000,F4000.000000,sn-50.000000,smooth5,"},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.text);
    F0Params const f = f0Settings(5, k.histogram, k.confidence);
    MultiAnalysisPlan const p = planMultiAnalyses(common(), 4.0, nullptr, nullptr, &f, nullptr, nullptr);
    EXPECT_EQ(p.analyses, 1);
    EXPECT_EQ(p.f0.words(), prefix(true) + Words({"-Af0", k.text, "--"}));
    // An analysis that was not asked for has an empty vector, without even the common prefix.
    EXPECT_EQ(p.spectrum.argc(), 0);
    EXPECT_EQ(p.slots, 0);
  }
}

// "@n@" in a vector names real-time slot n. The analyses share one numbering, so that their values
// can later be merged into a single array of the collector without clashing.
TEST(MultiAnalysisPlan, SlotsAreNumberedAcrossTheVectors) {
  AnaSyntCommonParams c = common();
  c.mShapeInvariance = true;
  c.mRemixMode = 2;
  c.mTransientRemix = true;
  c.mTranspositionMode = 1;
  MA_EnvelopeParams sEnv;
  sEnv.mEnvScale = true;
  sEnv.mEnvRd = true;
  SpectrumParams sp;
  sp.mEnvelope = &sEnv;
  sp.mVufFreq = 5000;
  VufParams const vp;
  MA_EnvelopeParams eEnv;
  eEnv.mEnvType = 2;
  eEnv.mEnvScale = true;
  MultiAnalysisPlan const p = planMultiAnalyses(c, 4.0, &sp, nullptr, nullptr, &vp, &eEnv);
  // Spectrum, voiced/unvoiced and envelope. The envelope inside the spectrum parameters is no
  // analysis of its own; its options go into the spectrum's vector.
  EXPECT_EQ(p.analyses, 3);
  EXPECT_EQ(tail(p.spectrum, 11),
            (Words{"-Afft", "1t,2.000000", "-envf0max", "@0@", "-envmo", "513", "-envscal-pw", "@1@,@2@", "-envwarp",
                   "@3@", "-envrd", "@4@", "-output_env", "-D1", "-trans", "0", "-transke", "0", "-transmo", "1",
                   "-vu_errlev", "@5@", "-shape", "1", "-vu_remix", "@6@,@7@", "-vu_res", "1", "-P1", "-td_ampfac",
                   "@8@", "-td_relax", "@9@", "-td_relaxto", "@10@", "-Vuf", "5000.000000", "--data_frame"}));
  EXPECT_EQ(tail(p.spectrum, 0).at(10), "-memfullfft") << "several analyses read the collector's frames";
  // The spectrum took slots 0 to 10, so this vector starts at 11. It declares the same -vu_errlev
  // option as the spectrum, but with a slot of its own.
  EXPECT_EQ(tail(p.vuf, 11), (Words{"-A", "-OV", "-vu_errlev", "@11@", "-Vuf", "-4.000000", "-vu_nument", "6.000000", "-vu_rth", "0.300000",
                                    "-vu_fr", "4000.000000,12000.000000", "-vu_fac", "1.000000", "--"}));
  // Envelope type 2 gives an LPC analysis, whose order is a slot as well: 12 for the order, 13 and
  // 14 for the scaling, 15 for the warp.
  EXPECT_EQ(tail(p.envelope, 11), (Words{"-Alpc", "30", "-lpcorder", "@12@", "-envscal-pw", "@13@,@14@", "-envwarp",
                                         "@15@", "--data_frame"}));
  // 11 slots of the spectrum, 1 of the voiced/unvoiced analysis and 4 of the envelope.
  EXPECT_EQ(p.slots, 16);
  EXPECT_EQ(p.transMode, "1");
  // Listed in the order in which the options stand in the vector, so each index must equal its
  // place in this array.
  int const spectrumSlots[] = {p.f0MaxIdx, p.rescaleIdx0, p.rescaleIdx1, p.warpIdx, p.rdIdx, p.vuErrLevIdx,
                               p.sinRemixIdx, p.noiseRemixIdx, p.tdAmpFacIdx, p.tdRelaxIdx, p.tdRelaxToIdx};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(spectrumSlots[k], k);
  // An index of -1 says that no vector declared the slot: the spectrum's envelope has no LPC order
  // here, and the LPC envelope below has no maximum f0.
  EXPECT_EQ(p.lpcOrderIdx, -1);
  EXPECT_EQ(p.vufErrLevIdx, 11);
  EXPECT_EQ(p.filterLpcOrderIdx, 12);
  EXPECT_EQ(p.filterRescaleIdx0, 13);
  EXPECT_EQ(p.filterRescaleIdx1, 14);
  EXPECT_EQ(p.filterWarpIdx, 15);
  EXPECT_EQ(p.filterF0MaxIdx, -1);

  // The collector reads directly, with the frames' content and the spectrum's mode.
  ArgumentVector collector;
  // The plan has to exist first, because the word after -transmo is taken from it. The content
  // number 31 is passed through as given.
  planCollector(c, 4.0, p, 31, collector);
  EXPECT_EQ(collector.words(), prefix(true) + Words({"-Araw", "31", "-transmo", "1", "--"}));
}

TEST(MultiAnalysisPlan, SpectrumAndTransientOptions) {
  struct Case {
    char const* name;
    bool synthesis, transientRemix, spectrumTransients, extended;
    int remix;
    Words spectrum;  // after the prefix
  };
  // Remix mode 1 writes the constants "1,1", where mode 2 used two slots. With the synthesis
  // transform, the transient remix adds no -td_ slots, so only slot 0 is declared; without it, the
  // same flag declares three.
  Case const cases[] = {
      {"plain", false, false, false, false, 0, {"-A", "-D1", "-P0", "--data_frame"}},
      {"synthesis transform", true, true, false, false, 1,
       {"-syntr", "-A", "-D1", "-vu_errlev", "@0@", "-vu_remix", "1,1", "-P1", "--data_frame"}},
      {"transient remix", false, true, false, false, 0,
       {"-A", "-D1", "-P1", "-td_ampfac", "@0@", "-td_relax", "@1@", "-td_relaxto", "@2@", "--data_frame"}},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    AnaSyntCommonParams c = common();
    c.mSynthesisTransform = k.synthesis;
    c.mTransientRemix = k.transientRemix;
    c.mRemixMode = k.remix;
    SpectrumParams const sp;
    MultiAnalysisPlan const p = planMultiAnalyses(c, 4.0, &sp, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(p.spectrum.words(), prefix(true) + k.spectrum);
  }
  // The extended output changes just one word of the vector, -OT to -OTE.
  for (bool extended : {false, true}) {
    TransDetectParams td;
    td.mExtendedOutput = extended;
    MultiAnalysisPlan const p = planMultiAnalyses(common(), 4.0, nullptr, &td, nullptr, nullptr, nullptr);
    Words const w = p.transients.words();
    // Guards the fixed indices up to 13 below, which would otherwise read past a vector that is
    // too short.
    ASSERT_GT(w.size(), 13u);
    EXPECT_EQ(w[11], "-A");
    EXPECT_EQ(w[12], extended ? "-OTE" : "-OT");
    EXPECT_EQ(w[13], "-td_nosync");
    EXPECT_EQ(w.back(), "--");
  }
}

TEST(MultiAnalysisPlan, ResamplingAndRefusals) {
  // Twice the rate: the analyses' window 2 * 4 = 8 raised to 10, the resampler's block too.
  AnaSyntCommonParams c = common();
  c.mWindowSize = 4;
  c.mProcessingRate = 88200;
  F0Params const f = f0Settings(0, 1, false);
  MultiAnalysisPlan const p = planMultiAnalyses(c, 4.0, nullptr, nullptr, &f, nullptr, nullptr);
  EXPECT_TRUE(p.resample);
  EXPECT_EQ(p.window, 10);
  EXPECT_EQ(p.resampleBlock, 10);
  EXPECT_EQ(p.rate, 88200);
  EXPECT_EQ(tail(p.f0, 0).at(4), "-M10");
  EXPECT_EQ(tail(p.f0, 0).at(6), "-R88200");
  c.mProcessingRate = 44100;  // the sound's own rate: no resampling
  EXPECT_FALSE(planMultiAnalyses(c, 4.0, nullptr, nullptr, &f, nullptr, nullptr).resample);

  // The suitable types depend on where the envelope is used: 1 and 3 are refused within a
  // spectrum, 4 in an envelope analysis of its own. Both refusals give a null handle and a stored
  // text, not an exception.
  for (int type : {1, 3}) {
    SCOPED_TRACE(type);
    MA_EnvelopeParams e;
    e.mEnvType = type;
    SpectrumParams sp;
    sp.mEnvelope = &e;
    Handle h = make(common(), &sp, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(qln_test::errorText(), "envelope type is not suitable for SpectrumParams");
  }
  MA_EnvelopeParams e;
  e.mEnvType = 4;
  EXPECT_EQ(make(common(), nullptr, nullptr, nullptr, nullptr, &e), nullptr);
  EXPECT_EQ(qln_test::errorText(), "envelope type is not suitable for MA_EnvelopeParams");

  // The pool is refused before anything is made.
  try {
    // Called directly because make() always passes 0 for the pool. Unlike the refusals above, this
    // one reaches the caller as an exception.
    initMultiAnalyses(c, 4.0, nullptr, nullptr, &f, nullptr, nullptr, 1.0);
    ADD_FAILURE() << "accepted";
  } catch (QLNError const& err) {
    EXPECT_EQ(std::string(err.what()), "initMultiAnalyses::fixed pool_allocator not available");
  }
  // A refused analysis vector releases what was made before it (the sanitizer build sees it).
  F0Params bad = f;
  // The spectrum analysis is requested along with the bad f0 range so that the refusal comes when
  // there is already an instance to release.
  bad.mF0Min = -1;
  SpectrumParams const sp;
  EXPECT_EQ(make(common(), &sp, nullptr, &bad, nullptr, nullptr), nullptr);
}

TEST(MultiAnalysisHandles, SingleAnalysesAreHandlesOfTheirKind) {
  SpectrumParams const sp;
  TransDetectParams const td;
  F0Params const f = f0Settings(5, 0, true);
  VufParams const vp;
  MA_EnvelopeParams const ep;
  // Each kind is a separate power of two. With no analysis at all the handle is a bare collector,
  // kind 64.
  struct Case {
    char const* name;
    SpectrumParams const* sp;
    TransDetectParams const* td;
    F0Params const* f0;
    VufParams const* vp;
    MA_EnvelopeParams const* ep;
    int kind;
  } const cases[] = {{"spectrum", &sp, nullptr, nullptr, nullptr, nullptr, 2},
                     {"transients", nullptr, &td, nullptr, nullptr, nullptr, 8},
                     {"f0", nullptr, nullptr, &f, nullptr, nullptr, 32},
                     {"vuf", nullptr, nullptr, nullptr, &vp, nullptr, 16},
                     {"envelope", nullptr, nullptr, nullptr, nullptr, &ep, 4},
                     {"none", nullptr, nullptr, nullptr, nullptr, nullptr, 64}};
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    Handle h = make(common(), k.sp, k.td, k.f0, k.vp, k.ep);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    EXPECT_EQ(h->mMode, k.kind);
    EXPECT_TRUE(h->mPostProcessors.empty());
    // The processing rate is left unset in common(), so no resampler is put in front.
    EXPECT_EQ(h->mPreProcessor, nullptr);
  }
  // The voiced/unvoiced analysis's noise error level, clamped.
  Handle v = make(common(), nullptr, nullptr, nullptr, &vp, nullptr);
  // The slot index must be checked first, since it is used to index the parameter array below.
  ASSERT_GE(v->mVufErrLevIdx, 0);
  // Values are limited to 0 .. 1 before they are stored: 3 becomes 1, and -3 below becomes 0.
  setMVufNoiseErrorLevel(v.get(), 3.0);
  EXPECT_EQ(v->mInstance->mRtParams[v->mVufErrLevIdx], 1.0);
  setMVufNoiseErrorLevel(v.get(), -3.0);
  EXPECT_EQ(v->mInstance->mRtParams[v->mVufErrLevIdx], 0.0);
  // A null handle is ignored; the test only has to get past this call.
  setMVufNoiseErrorLevel(nullptr, 0.5);
}

TEST(MultiAnalysisHandles, AnF0HandleReadsItsOwnRecordsAndAResamplerFeedsIt) {
  F0Params const f = f0Settings(5, 0, true);
  // 0 keeps the sound's rate, so no resampler is made; 22050 halves the rate and puts one before
  // the analysis.
  for (int procSr : {0, 22050}) {
    SCOPED_TRACE(procSr);
    AnaSyntCommonParams c = common();
    c.mProcessingRate = procSr;
    Handle h = make(c, nullptr, nullptr, &f, nullptr, nullptr);
    ASSERT_NE(h, nullptr) << qln_test::errorText();
    EXPECT_EQ(h->mMode, 32);
    EXPECT_EQ(h->mPreProcessor != nullptr, procSr != 0);
    std::vector<float> x(44100);
    // Five partials of 300 Hz with amplitudes 0.1 / k. The highest, 1500 Hz, stays below the 4000
    // Hz limit of the f0 settings and below half of the lower rate, so both runs should find the
    // same f0.
    for (size_t i = 0; i < x.size(); ++i) {
      double v = 0;
      for (int k = 1; k <= 5; ++k) v += 0.1 / k * std::sin(2 * 3.14159265358979 * 300 * k * i / 44100.0);
      x[i] = static_cast<float>(v);
    }
    ASSERT_GE(qln_process_f(h.get(), x.data(), static_cast<int>(x.size())), 0) << qln_test::errorText();
    std::vector<F0Info> r(4096);
    int const n = getOutput(h.get(), r.data(), static_cast<int>(r.size()));
    ASSERT_GT(n, 0);
    // Every record is a candidate of some frame; the best of the last frame is the tone's.
    F0Info best = r[n - 1];
    // Walks back over the records that share the last one's time, which are the candidates of one
    // frame, and keeps the one with the largest second value. The first value is the frequency,
    // checked to within 1 percent.
    for (int k = n - 1; k >= 0 && r[k].time == r[n - 1].time; --k)
      if (r[k].values[1] > best.values[1]) best = r[k];
    EXPECT_NEAR(best.values[0], 300.0, 3.0);
  }
}

TEST(MultiAnalysisHandles, ACollectorServesItsAnalysesAndTheirWarps) {
  MA_EnvelopeParams sEnv;
  sEnv.mEnvScale = true;
  SpectrumParams sp;
  sp.mEnvelope = &sEnv;
  MA_EnvelopeParams eEnv;
  eEnv.mEnvScale = true;
  VufParams const vp;
  Handle h = make(common(2), &sp, nullptr, nullptr, &vp, &eEnv);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  EXPECT_EQ(h->mMode, 64);
  ASSERT_EQ(h->mPostProcessors.size(), 3u);
  // The handle's order differs from the slot numbering: here the envelope comes before the
  // voiced/unvoiced analysis, while the plan numbers its slots after it.
  int const kinds[3] = {2, 4, 16};  // spectrum, envelope, voiced/unvoiced
  for (int k = 0; k < 3; ++k) EXPECT_EQ(h->mPostProcessors[k].mKind, kinds[k]);
  EXPECT_EQ(h->mPostIndex[QLNConfigInfo::ePostSpectrum], 0);
  EXPECT_EQ(h->mPostIndex[QLNConfigInfo::ePostEnvelope], 1);
  EXPECT_EQ(h->mPostIndex[QLNConfigInfo::ePostVuf], 2);
  // -1 marks an analysis that was not requested, so an index must be tested before it is used on
  // mPostProcessors.
  EXPECT_EQ(h->mPostIndex[QLNConfigInfo::ePostTransients], -1);
  EXPECT_EQ(h->mPostIndex[QLNConfigInfo::ePostF0], -1);
  Globals& g = *static_cast<Globals*>(h->mInstance);
  // Every declared slot has its value from the analysis that declared it.
  for (int i = 0; i < g.mRtParams.size(); ++i) EXPECT_FALSE(std::isnan(g.mRtParams[i])) << i;
  // The spectrum's warp on entry 0, the envelope analysis's on entry 1, both the identity.
  EXPECT_EQ(h->mEnvWarpArray, 0);
  EXPECT_EQ(h->mFilterEnvWarpArray, 1);
  ASSERT_GE(h->mEnvWarpIdx, 0);
  ASSERT_GE(h->mFilterEnvWarpIdx, 0);
  // A warp slot holds the number of a warp array, not a frequency: 0 selects the spectrum's array
  // and 1 the envelope analysis's.
  EXPECT_EQ(g.mRtParams[h->mEnvWarpIdx], 0.0);
  EXPECT_EQ(g.mRtParams[h->mFilterEnvWarpIdx], 1.0);
  // Copies the entry anew at each call, so a later call sees what the setter has changed.
  auto warp = [&](int entry) {
    std::vector<float> w;
    for (float v : g.mEnvWarpArrays[entry]) w.push_back(v);
    return w;
  };
  // An array lists the input frequencies first and then as many output frequencies; 0 and 44100
  // mapped to themselves are the identity.
  EXPECT_EQ(warp(0), (std::vector<float>{0, 44100, 0, 44100}));
  double const from[3] = {0, 1000, 44100}, to[3] = {0, 1500, 44100};
  // Three points become six values, with 1000 Hz moved to 1500 Hz. With both warps present, the
  // setter acts on the envelope analysis's entry.
  EXPECT_EQ(setMEnvWarp(h.get(), 3, from, to), 0);
  EXPECT_EQ(warp(1), (std::vector<float>{0, 1000, 44100, 0, 1500, 44100}));
  EXPECT_EQ(warp(0), (std::vector<float>{0, 44100, 0, 44100})) << "the spectrum's warp is left alone";

  // The envelope analysis's slots are the handle's filter-envelope ones.
  setMEnvRescale(h.get(), 0.25, 0.75);
  setMEnvF0Max(h.get(), 123.0);
  EXPECT_EQ(g.mRtParams[h->mFilterEnvRescaleIdx0], 0.25);
  EXPECT_EQ(g.mRtParams[h->mFilterEnvRescaleIdx1], 0.75);
  EXPECT_EQ(g.mRtParams[h->mFilterF0MaxIdx], 123.0);
  // Had the two shared a slot, setting the envelope's maximum f0 would change the spectrum's as
  // well.
  EXPECT_NE(h->mFilterF0MaxIdx, h->mF0MaxIdx);
  setMEnvLPCOrder(h.get(), 12);  // a true envelope has no LPC order: nothing to write
  EXPECT_EQ(h->mFilterLpcOrderIdx, -1);

  // Stereo frames: per step one spectrum and one envelope frame of each channel.
  std::vector<float> x(2 * 8192);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.3 * std::sin(0.03 * i));
  // The length is given in frames: 8192 of two channels are the 16384 samples of x.
  ASSERT_GE(qln_process_f(h.get(), x.data(), 8192), 0) << qln_test::errorText();
  BufferSizes s;
  getOBufSizes(h.get(), s);
  EXPECT_GT(s.mSpectra, 2);
  EXPECT_EQ(s.mEnvelopes, s.mSpectra);
  // The sizes are counted in steps, while the instance counts frames: two per step for two
  // channels.
  EXPECT_EQ(s.mSpectra, getOBufLevel(h->mPostProcessors[0].mInstance) / 2);
  // The frames are sized from the spectrum instance, whose FFT the records come from, not from the
  // collector.
  int const N = static_cast<Globals*>(h->mPostProcessors[0].mInstance)->mAnalyse[0].mFftSize;
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  for (int k = 0; k < 4; ++k) {
    frames.push_back(std::make_unique<DataFrameAna>(N + 2, 0));
    slots.push_back(frames.back().get());
  }
  // The count is in steps here too: two steps of two channels fill four slots.
  EXPECT_EQ(getSpectralOutput(h.get(), slots.data(), 2), 2);
  EXPECT_EQ(slots[0]->fhead.mInTime, slots[1]->fhead.mInTime) << "both channels of a step";
  // Reuses the first two slots, overwriting the spectra read before.
  EXPECT_EQ(getEnvelopeOutput(h.get(), slots.data(), 1), 1);
  BufferSizes after;
  getOBufSizes(h.get(), after);
  // Each analysis has its own queue: taking two steps of spectra leaves the envelopes untouched,
  // and the reverse.
  EXPECT_EQ(after.mSpectra, s.mSpectra - 2);
  EXPECT_EQ(after.mEnvelopes, s.mEnvelopes - 1);
  EXPECT_EQ(getSpectralOutput(nullptr, slots.data(), 2), 0);
}

TEST(MultiAnalysisHandles, SpectralOutputTakesWholeSteps) {
  SpectrumParams const sp;
  Handle h = make(common(2), &sp, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr) << qln_test::errorText();
  std::vector<float> x(2 * 4096, 0.1f);
  ASSERT_GE(qln_process_f(h.get(), x.data(), 4096), 0) << qln_test::errorText();
  int const N = static_cast<Globals*>(h->mInstance)->mAnalyse[0].mFftSize;
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  // Eight slots, as the draining loop below takes up to eight frames in one call.
  for (int k = 0; k < 8; ++k) {
    frames.push_back(std::make_unique<DataFrameAna>(N + 2, 0));
    slots.push_back(frames.back().get());
  }
  // Five frames left in the instance: two calls' worth of whole stereo steps and one more.
  int level = getOBufLevel(h->mInstance);
  // With at least six frames the loop has something to take, and the level can end at exactly
  // five.
  ASSERT_GE(level, 6);
  while (level > 5) level -= getOutput(h->mInstance, slots.data(), std::min(level - 5, 8), nullptr);
  ASSERT_EQ(getOBufLevel(h->mInstance), 5);
  // Two steps need four of the five frames. The odd one must stay queued, since handing it out
  // would separate the channels of its step.
  EXPECT_EQ(getSpectralOutput(h.get(), slots.data(), 2), 2);
  EXPECT_EQ(getOBufLevel(h->mInstance), 1) << "four frames taken";
  EXPECT_EQ(getSpectralOutput(h.get(), slots.data(), 2), 0) << "half a step is not taken";
  EXPECT_EQ(getEnvelopeOutput(h.get(), slots.data(), 2), 0) << "a spectrum handle has no envelopes";
}

TEST(MultiAnalysisHandles, PostProcessorsMergeTheirRealTimeValues) {
  // Returns a raw pointer that a handle has to take over. EXPECT is used because ASSERT cannot
  // leave a lambda that returns a value; a null result is caught after the calls.
  auto instance = [](std::vector<char const*> args) {
    P_handle* p = nullptr;
    EXPECT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &p, 0, 0, nullptr)) << qln_test::errorText();
    return p;
  };
  // The first instance declares slot 0 and the second slot 1, as two vectors with a shared
  // numbering do.
  std::vector<char const*> const one = {"qln", "-quiet", "-Imem", "-nmt", "-A", "-vu_errlev", "@0@", "--"};
  std::vector<char const*> const two = {"qln", "-quiet", "-Imem", "-nmt", "-A", "-vu_errlev", "@1@", "--"};
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // In secondValue, -1 is a marker for "the same value as the first instance", not a value to
  // store. The unset case has three collector slots while the instances fill only 0 and 1, so slot
  // 2 stays NaN.
  struct Case {
    char const* name;
    int collectorSlots;
    double secondValue;  // written into the second instance's slot 0 (NaN: leave it)
    char const* error;   // null: merged
  } const cases[] = {{"merged", 2, nan, nullptr},
                     {"equal values", 2, -1.0, nullptr},
                     {"conflict", 2, 0.123, "Conflict between real-time parameters settings\n"},
                     {"unset", 3, nan, "Uninitialized real-time parameter\n"}};
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<QLNConfigInfo> h(QLNConfigInfo::adopt(instance({"qln", "-quiet", "-Imem", "-nmt", "-Araw", "--"}), 64));
    // NaN stands for a slot without a value, so the merge can tell which ones no analysis has
    // filled.
    h->mInstance->mRtParams.resize(k.collectorSlots, nan);
    P_handle* a = instance(one);
    P_handle* b = instance(two);
    ASSERT_TRUE(a && b);
    // Taken before the merge, as the value the collector must end up with. The conflict case
    // relies on it differing from 0.123.
    double const first = a->mRtParams[0];
    ASSERT_FALSE(std::isnan(first));
    if (!std::isnan(k.secondValue)) b->mRtParams[0] = k.secondValue == -1.0 ? first : k.secondValue;
    try {
      // The first position is the spectrum analysis and the fourth the voiced/unvoiced one; null
      // leaves a kind out.
      h->setPostProcessors(a, nullptr, nullptr, b, nullptr);
      // Reached only when nothing was thrown, so a case that expects an error fails here.
      EXPECT_EQ(k.error, nullptr) << "merged";
      ASSERT_EQ(h->mInstance->mRtParams.size(), 2);
      EXPECT_EQ(h->mInstance->mRtParams[0], first);
      EXPECT_EQ(h->mInstance->mRtParams[1], b->mRtParams[1]);
    } catch (InternalError const& e) {
      ASSERT_NE(k.error, nullptr) << e.what();
      // Searched for within the message, so any text around it does not matter.
      EXPECT_NE(std::string(e.what()).find(k.error), std::string::npos) << e.what();
    }
    // Both belong to the handle either way.
    ASSERT_EQ(h->mPostProcessors.size(), 2u);
    EXPECT_EQ(h->mPostIndex[QLNConfigInfo::ePostSpectrum], 0);
    EXPECT_EQ(h->mPostIndex[QLNConfigInfo::ePostVuf], 1);
  }
}
