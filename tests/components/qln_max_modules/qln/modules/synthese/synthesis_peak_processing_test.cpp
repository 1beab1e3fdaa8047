// The synthesis-side transformation: nothing touched without "-syntr" or on the end-of-input
// frame; the path each transposition mode takes and what each does to the frame and the phase
// memory before the peaks are shifted or scaled and the envelope stage, not built yet, refuses
// with a message; the spectrum's phase reference moved to the window centre once.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <string>

#include "insertion_fixture.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/peaks/PeakProcessor.h"

using namespace QLN_NAMESPACE;

namespace {
// The frame's refusal text, or "" when it was accepted.
std::string refusal(InsertFixture& f) {
  try {
    f.synth().sfpProcessPeaks(&f.in);
  } catch (QLNError const& e) {
    EXPECT_EQ(e.getCode(), -1);
    return e.what();
  }
  return "";
}

bool has(std::string const& text, char const* part) { return text.find(part) != std::string::npos; }

// An analysed frame with a spectrum already referred to the window centre, a bin map, and
// constant transposition `p` over its span.
void prepare(InsertFixture& f, std::initializer_list<double> p, bool zero) {
  f.frame(512 / kRate, 256, {256 / kRate, 512 / kRate}, p, {1.0});
  f.in.mIsZero = zero;
  f.in.mOriCplx.resize(f.N / 2 + 1, cplx<float>(0.25f, 0.5f));
  f.in.mOriCplxRefPos = 1;
  f.in.fhead.mBinOffsets.resize(3, 1);
  for (int k = 0; k < f.in.mPha.size(); ++k) f.in.mPha[k] = 0.01f * k;
}

TEST(SynthesisPeakProcessing, NothingWithoutTheSwitchOrAtTheEndOfInput) {
  InsertFixture f;
  prepare(f, {0.5, 0.5}, false);
  f.in.mOriCplxRefPos = -1;
  EXPECT_EQ(refusal(f), "");  // "-syntr" off
  f.synthesisTransform();
  f.in.fhead.mEndOfInput = true;
  f.in.fhead.mEnvTransFactor = 2.0;  // not even the envelope weights
  EXPECT_EQ(refusal(f), "");
  EXPECT_EQ(f.in.mOriCplx[1].re, 0.25f);
  EXPECT_EQ(f.in.mOriCplxRefPos, -1);
  EXPECT_EQ(f.in.fhead.mBinOffsets.size(), 3);
  EXPECT_TRUE(f.synth().mApfPhases.empty());
}

TEST(SynthesisPeakProcessing, AnEnvelopeTranspositionIsMeasuredBeforeThePeaksAreProcessed) {
  InsertFixture f;
  f.synthesisTransform();
  prepare(f, {1.0, 1.0}, false);
  f.in.fhead.mEnvTransFactor = 1.5;
  // The weights are measured; what stops the frame is the transformation, which has no
  // envelope to transpose.
  std::string const text = refusal(f);
  EXPECT_TRUE(has(text, "envelope transposition requested but no envelope available")) << text;
  EXPECT_FALSE(has(text, "envelope weights")) << text;
}

// Spectral domain (mode 2) and automatic mode at a mean dilation of at most 1 shift the peaks;
// resampling (mode 0) and automatic mode at a larger mean dilation scale them.
TEST(SynthesisPeakProcessing, TranspositionModeChoosesShiftingOrScaling) {
  struct Case {
    int mode;
    std::initializer_list<double> p;
    bool shifted;
  } const cases[] = {{2, {0.5, 0.5}, true},  {0, {2.0, 2.0}, false}, {1, {1.0, 1.0}, true},
                     {1, {0.5, 0.5}, false}, {1, {2.0, 2.0}, true},  {1, {2.0}, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(*c.p.begin()) + " x" + std::to_string(c.p.size()));
    InsertFixture f;
    f.synthesisTransform();
    f.synth().mTransMode = c.mode;
    f.synth().mNoiMix.mText = "0.5";
    f.synth().mNoiMix.init_from_local(f.fx.globals.mRtParams, 0, 1.0f);
    prepare(f, c.p, false);
    std::string const text = refusal(f);
    EXPECT_EQ(text, "");  // the envelope is transformed and applied
    // Either way the bin map was emptied; shifting rebuilds it for every bin. The phase memory
    // was sized to the frame's phases.
    EXPECT_EQ(f.in.fhead.mBinOffsets.size(), c.shifted ? f.in.mAmp.size() : 0);
    ASSERT_EQ(f.synth().mApfPhases.size(), f.in.mPha.size());
    EXPECT_EQ(f.synth().mApfPhaseIncr.size(), f.in.mPha.size());
    EXPECT_EQ(f.synth().mApfPhases[7], 0.0f);
    PeakProcessor const& peaks = *f.synth().mPeakProc;
    if (c.shifted) {
      // One value longer than the spectrum; its first the noise-weighted DC value, the frame
      // without peaks has nothing else; the frame takes the shifted spectrum.
      ASSERT_EQ(peaks.mShiftedCplx.size(), f.in.mOriCplx.size() + 1);
      EXPECT_EQ(peaks.mShiftedCplx[0].re, 0.5f * 0.25f);
      EXPECT_EQ(peaks.mShiftedCplx[0].im, 0.0f);
      EXPECT_EQ(peaks.mShiftedCplx[1].re, 0.0f);
      EXPECT_EQ(f.in.mOriCplx[0].re, 0.5f * 0.25f);
      EXPECT_EQ(f.in.mAmp[1], 0.0f);
    } else {
      EXPECT_TRUE(peaks.mShiftedCplx.empty());
    }
  }
}

// A zero frame is not shifted or scaled: spectral domain takes its phases as the phase memory
// (increments 0), resampling leaves the memory alone, automatic mode scaling zeroes it; the
// envelope is still transformed.
TEST(SynthesisPeakProcessing, ZeroFrameKeepsOrResetsThePhaseMemoryByMode) {
  enum Memory { eFramePhases, eKept, eZeroed };
  struct Case {
    int mode;
    std::initializer_list<double> p;
    Memory memory;
  } const cases[] = {{2, {1.0, 1.0}, eFramePhases}, {0, {1.0, 1.0}, eKept}, {1, {0.5, 0.5}, eZeroed}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.mode);
    InsertFixture f;
    f.synthesisTransform();
    f.synth().mTransMode = c.mode;
    prepare(f, c.p, true);
    int const bins = f.in.mPha.size();
    f.synth().mApfPhases.resize(bins, 0.3f);
    f.synth().mApfPhaseIncr.resize(bins, 0.2f);
    f.in.mOriCplxRefPos = -1;
    std::string const text = refusal(f);
    EXPECT_EQ(text, "");  // the envelope is transformed and applied
    EXPECT_EQ(f.in.mOriCplxRefPos, -1);  // no reference step for a zero frame
    Module_Synthese const& s = f.synth();
    for (int k : {1, 100, bins - 1}) {
      float const phase = c.memory == eFramePhases ? 0.01f * k : c.memory == eKept ? 0.3f : 0.0f;
      EXPECT_EQ(s.mApfPhases[k], phase) << k;
      EXPECT_EQ(s.mApfPhaseIncr[k], c.memory == eKept ? 0.2f : 0.0f) << k;
    }
  }
}

// With transient remix ("-P1") a frame's remix is prepared before its peaks are shifted or
// scaled, which needs the instance's overlap compensation table (not built here); a zero frame
// has none.
TEST(SynthesisPeakProcessing, TransientRemixIsPreparedForFramesWithSound) {
  for (int mode : {0, 2}) {
    for (bool zero : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (zero ? " zero frame" : ""));
      InsertFixture f;
      f.synthesisTransform();
      f.synth().mPeakProc->mPeakMode = true;
      f.synth().mTransMode = mode;
      prepare(f, {1.0, 1.0}, zero);
      std::string const text = refusal(f);
      if (zero) EXPECT_EQ(text, "");  // the envelope is transformed and applied
      else
        EXPECT_TRUE(has(text, "overlap dependent transient compensation array is not initialized")) << text;
    }
  }
}

// Phase re-mapping: a reference frame (mode -1) records where its peak region moved; a later
// frame (mode 1) fetches the phases of its region from there, in every per-bin phase state
// of the module that is in use; mode 0 leaves them alone.
TEST(SynthesisPeakProcessing, PhaseStateFollowsAMovedPeakRegion) {
  InsertFixture f;
  Module_Synthese& s = f.synth();
  DataFrameAna& a = f.in;
  int const bins = f.N / 2 + 1;
  a.mvOriCplx_Sin.resize(bins, cplx<float>(1.0f, 0.0f));
  a.fhead.mBinOffsets.resize(bins, 0);
  auto peak = [&](int at, int from, int to, int offset) {
    a.mMaxPos.resize(0);
    a.mMaxPos.push_back(at);
    a.mPeakBorders.resize(0);
    a.mPeakBorders.push_back(from);
    a.mPeakBorders.push_back(to);
    a.fhead.mBinOffsets.fill(0);
    a.fhead.mBinOffsets[at] = offset;
  };
  auto ramp = [bins](LorvekVector<float>& v, float base) {
    v.resize(bins);
    for (int k = 0; k < bins; ++k) v[k] = base + 0.1f * k;
  };
  ramp(s.mPhases, 0.0f);
  ramp(s.mApfPhases, 1.0f);
  ramp(s.mApfPhaseIncr, 2.0f);
  ramp(s.mShapePhases, 3.0f);
  s.mPrevPhases.resize(0);  // not in use: stays empty

  peak(10, 8, 13, 2);  // the region of bins 8..12 moved up by two
  a.fhead.mPhaseReMapMode = -1;
  s.reMapPhaseState(&a);
  EXPECT_EQ(s.mPhaseReMap[12], -2);
  EXPECT_EQ(s.mPhases[12], 0.1f * 12);  // preparing moves nothing

  peak(12, 10, 15, 0);
  a.fhead.mPhaseReMapMode = 0;
  s.reMapPhaseState(&a);
  EXPECT_EQ(s.mPhases[12], 0.1f * 12);
  a.fhead.mPhaseReMapMode = 1;
  s.reMapPhaseState(&a);
  float const bases[] = {0.0f, 1.0f, 2.0f, 3.0f};
  LorvekVector<float> const* states[] = {&s.mPhases, &s.mApfPhases, &s.mApfPhaseIncr, &s.mShapePhases};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    for (int k = 10; k < 15; ++k) EXPECT_EQ((*states[i])[k], bases[i] + 0.1f * (k - 2)) << k;
    EXPECT_EQ((*states[i])[9], bases[i] + 0.1f * 9);
    EXPECT_EQ((*states[i])[15], bases[i] + 0.1f * 15);
  }
  EXPECT_TRUE(s.mPrevPhases.empty());
}

TEST(SynthesisPeakProcessing, ReferenceMovesToTheWindowCentreOnce) {
  InsertFixture f(1023);  // M - 1 = 1022: a rotation of 1022 pi k / N per bin
  int const bins = f.N / 2 + 1;
  f.in.mOriCplx.resize(bins, cplx<float>(0.0f, 0.0f));
  for (int k = 0; k < bins; ++k) f.in.mOriCplx[k] = cplx<float>(std::cos(0.1f * k), std::sin(0.1f * k));
  f.in.fhead.mWindowSize = 1023;
  f.in.mOriCplxRefPos = -1;
  f.synth().toSynthesisReference(&f.in);
  EXPECT_EQ(f.in.mOriCplxRefPos, 1);
  for (int k = 0; k < bins; k += 97) {
    std::complex<double> const want = std::polar(1.0, 0.1 * k + M_PI * k * 1022.0 / f.N);
    // The float argument 0.1f * k (up to 97 rad) carries ~6e-6 rad of rounding; the rotation
    // itself a few float epsilons.
    EXPECT_NEAR(f.in.mOriCplx[k].re, want.real(), 1e-5) << k;
    EXPECT_NEAR(f.in.mOriCplx[k].im, want.imag(), 1e-5) << k;
  }
  cplx<float> const kept = f.in.mOriCplx[5];
  f.synth().toSynthesisReference(&f.in);  // already there
  EXPECT_EQ(f.in.mOriCplx[5].re, kept.re);
  EXPECT_EQ(f.in.mOriCplx[5].im, kept.im);

  f.in.mOriCplxRefPos = 0;
  EXPECT_THROW(f.synth().toSynthesisReference(&f.in), InternalError);
}

// The shifting path brings a non-zero frame's spectrum to the window centre before the peaks
// are shifted; an uninitialised reference fails there.
TEST(SynthesisPeakProcessing, ShiftingReadsTheSpectrumAtTheWindowCentre) {
  InsertFixture f;
  f.synthesisTransform();
  f.synth().mTransMode = 2;
  prepare(f, {1.0, 1.0}, false);
  f.in.mOriCplxRefPos = -1;
  EXPECT_EQ(refusal(f), "");
  EXPECT_EQ(f.in.mOriCplxRefPos, 1);
  prepare(f, {1.0, 1.0}, false);
  f.in.mOriCplxRefPos = 0;
  EXPECT_TRUE(has(refusal(f), "uninitialized ana->mOriCplxRefPos"));
}
}  // namespace
