// The mixer's step: end of data and silence per type, conversions in place, refusals by
// encoding, output codes, the frequency vector and the coefficient update.
#include "mixer_rig.h"

#include <vector>

#include "libfft/polar_conversion.h"

using namespace qln_test;

namespace {

// Runs single mixer steps on small hand-filled spectra and checks the status, the output frame and
// the coefficients left behind. The table test below sends each row through a new MixerRig: fill
// both inputs, set their end and silence flags, set the weights, step once, then compare. The two
// later tests look closer at one step each, at a conversion that overwrites an input frame and at
// coefficients read from the frame header. Inputs and weights must be in place before the step,
// since the step reads them.
struct Case {
  char const* what;
  int type;
  MixerRig::Factory make;
  int code1, code2;
  bool end1, end2, zero1, zero2;
  int status;        // expected run status; 99: the step stops the engine
  int outEncoding;   // expected encoding of the output (when status is 0); -1 not set
  bool outZero;
  // Catalogue key of the expected stop message; read just for rows with status 99, empty in the
  // others.
  char const* stopKey;
};

TEST(MixerRun, TableOfTypesInputsAndStates) {
  loadShippedCatalogue();
  Case const cases[] = {
      {"mul: input 2 ended ends", eMul, new_spmul, eComplex, eComplex, false, true, false, false, ISEOF, 0, false, ""},
      {"add: input 2 ended is silence", eAdd, new_spadd, eComplex, eComplex, false, true, false, false, ISZERO, eComplex,
       false, ""},
      {"cross: input 1 ended ends", eCross, new_cross, eLinAmpFreq, eLinAmpFreq, true, false, false, false, ISEOF, 0,
       false, ""},
      {"add: both silent", eAdd, new_spadd, eComplex, eComplex, false, false, true, true, ISZERO, -1, true, ""},
      {"pmul: silent input 2 mixes", ePMul, new_spmul, eComplex, eComplex, false, false, false, true, ISZERO,
       eLinAmpPhase, false, ""},
      {"amul: silent input 2 is silence", eAMul, new_spmul, eComplex, eComplex, false, false, false, true, ISZERO,
       eComplex, true, ""},
      {"add: 512 converted to 256", eAdd, new_spadd, eLinAmpPhase, eComplex, false, false, false, false, ISZERO, eComplex,
       false, ""},
      {"mul: 256 converted to 512", eMul, new_spmul, eComplex, eLinAmpPhase, false, false, false, false, ISZERO,
       eLinAmpPhase, false, ""},
      {"amul takes 2048", eAMul, new_spmul, eLinAmpFreqPS, eLinAmpFreqPS, false, false, false, false, ISZERO,
       eLinAmpFreqPS, false, ""},
      {"mul refuses 1024", eMul, new_spmul, eLinAmpFreq, eComplex, false, false, false, false, 99, 0, false,
       "mixer:nomuladdwithampfrequ"},
      {"pmul refuses 2048", ePMul, new_spmul, eLinAmpPhase, eLinAmpFreqPS, false, false, false, false, 99, 0, false,
       "mixer:nomuladdwithampfrequ"},
      {"add refuses 1024", eAdd, new_spadd, eLinAmpFreq, eComplex, false, false, false, false, 99, 0, false,
       "mixer:nomuladdwithampfrequ"},
      {"add refuses a time signal", eAdd, new_spadd, eTimeSignal, eComplex, false, false, false, false, 99, 0, false,
       "mixer:badffttype"},
      {"cross refuses 256", eCross, new_cross, eComplex, eLinAmpFreq, false, false, false, false, 99, 0, false,
       "mixer:crossneedsampfrequ"},
      {"cross 1024 + 2048 gives 2048", eCross, new_cross, eLinAmpFreq, eLinAmpFreqPS, false, false, false, false, ISZERO,
       eLinAmpFreqPS, false, ""},
      {"cross both silent", eCross, new_cross, eLinAmpFreq, eLinAmpFreq, false, false, true, true, ISZERO, eLinAmpFreq,
       true, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rig per row keeps in-place conversions and flags of one row from reaching the next.
    MixerRig rig(c.type, c.make, nullptr, c.code1, c.code2);
    MixerRig::fill(*rig.in1, 1.f, 0.5f);
    MixerRig::fill(*rig.in2, 2.f, -0.25f);
    rig.in1->fhead.mEndOfInput = c.end1;
    rig.in2->fhead.mEndOfInput = c.end2;
    rig.in1->mIsZero = c.zero1;
    rig.in2->mIsZero = c.zero2;
    // The rig gets no coefficient argument here, so the weights are set by hand.
    rig.mixer->mAmpConst1 = 1.f;
    rig.mixer->mAmpConst2 = 1.f;
    if (c.status == 99) {
      // stopText gives "" when the step returns normally, so a refusal that does not happen fails
      // the search below.
      std::string const text = stopText([&] { rig.step(); });
      EXPECT_NE(text.find(LookupMessage(c.stopKey)), std::string::npos) << text;
      continue;
    }
    EXPECT_EQ(rig.step(), c.status);
    // At the end of data the end flag is the whole result; the 0 in the row's encoding column is
    // not compared.
    if (c.status == ISEOF) {
      EXPECT_TRUE(rig.out().fhead.mEndOfInput);
      continue;
    }
    EXPECT_EQ(rig.out().mIsZero, c.outZero);
    if (c.outEncoding >= 0) {
      // The mask keeps bits 8 to 12, the codes 256 to 4096, so anything in the low byte of mCode
      // is ignored.
      EXPECT_EQ(rig.out().mCode & 0x1F00, c.outEncoding);
    }
    // A silent output is expected to have no frequency vector even under a frequency code, as in
    // "cross both silent". The silence test also covers the -1 row, since -1 has every bit set and
    // would otherwise match kFrequencyCodes.
    bool const freq = !c.outZero && (c.outEncoding & kFrequencyCodes) != 0;
    EXPECT_EQ(rig.out().mFreAllocated, freq);
    if (freq) {
      EXPECT_EQ(rig.out().mFre.size(), kBins);
    }
  }
}

// An ended second input of the adder contributes zeros: the sum is input 1 alone, and input
// 1's polar spectrum was converted in place.
TEST(MixerRun, AdderConvertsInPlaceAndSilencesAnEndedInput) {
  MixerRig rig(eAdd, new_spadd, nullptr, eLinAmpPhase, eComplex);
  MixerRig::fill(*rig.in1, 1.f, 0.5f);
  MixerRig::fill(*rig.in2, 2.f, 0.f);
  std::vector<float> expected(kN + 2);
  // Must come before the step, which overwrites in1->mBD with the converted values; afterwards the
  // polar source is gone.
  libfft::poltocarpac(rig.in1->mBD.data(), rig.in1->mBD.data() + kN + 2, expected.data());
  rig.in2->fhead.mEndOfInput = true;
  rig.mixer->mAmpConst1 = 1.f;
  // A weight of 3 on non-zero data makes any leak of input 2 into the sum visible, while weight 1
  // on input 1 allows exact comparison.
  rig.mixer->mAmpConst2 = 3.f;
  ASSERT_EQ(rig.step(), ISZERO);
  EXPECT_EQ(rig.in1->mCode & 0x1F00, eComplex);
  for (int i = 0; i < kN; ++i) {
    EXPECT_EQ(rig.in1->mBD[i], expected[i]) << i;
    EXPECT_EQ(rig.out().mBD[i], expected[i]) << i;
  }
}

// Without a file the selector's slots drive the coefficients, as far as the frame carries
// real-time values; the others keep theirs.
TEST(MixerRun, RealTimeCoefficientsBeyondTheFramesCountStay) {
  // The five numbers are slots for the two amplitude weights, the two frequency weights and the
  // product factor, in that order.
  MixerRig rig(eCross, new_cross, "@0,1,2,3,7@", eLinAmpFreq, eLinAmpFreq);
  auto& rt = rig.in1->fhead.mRtParamIndex;
  // With four values, slots 0 to 3 exist and slot 7 lies past the end.
  rt.resize(4);
  for (int i = 0; i < 4; ++i) rt[i] = 0.25 * (i + 1);
  // Taken before the step, as the reference for the coefficient whose slot has no value.
  float const q = rig.mixer->mCoFactor;
  rig.step();
  EXPECT_FLOAT_EQ(rig.mixer->mAmpConst1, 0.25f);
  EXPECT_FLOAT_EQ(rig.mixer->mAmpConst2, 0.5f);
  EXPECT_FLOAT_EQ(rig.mixer->mPhaseConst1, 0.75f);
  EXPECT_FLOAT_EQ(rig.mixer->mPhaseConst2, 1.0f);
  EXPECT_EQ(rig.mixer->mCoFactor, q);
}

}  // namespace
