// The mixer's step: end of data and silence of both inputs, the conversions its model needs,
// the output encoding, the coefficient update, then the model.
#include "qln/modules/mixer/Module_Mixer.h"

#include <algorithm>
#include <exception>
#include <new>

#include "libfft/polar_conversion.h"
#include "qln/core/Parametres.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/mixer/MixerModel.h"

// Merges a frame from each of two inputs into one output frame, with run driving the whole step.
// It takes over the first input's header, settles end of data, then by mixer type checks or
// converts the inputs in place and tags the output's encoding, so that the model gets matching
// data. updateCoefficients refreshes the weights from the model's file or from real-time slots
// just before the model's fct_ad does the arithmetic. The frames and the model have to be attached
// before run, because new_mixer sets coefficients but no model.
QLN_BEGIN_NAMESPACE

namespace {

// Mask of the mCode bits that hold the encoding; setEncoding leaves the other bits as they are,
// provided its value lies inside this mask.
constexpr int kEncoding = 0x1F00;

// Being noreturn, it may end a switch case: in toPolar a refused frequency frame does not run on
// into the default case.
[[noreturn]] void fail(char const* key) { MessageDie("\n*** ERROR: %s\n", LookupMessage(key)); }

int encoding(DataFrame const& f) { return f.mCode & kEncoding; }
void setEncoding(DataFrame& f, int enc) { f.mCode = (f.mCode & ~kEncoding) | enc; }

// An ended second input of the adding mixers contributes nothing.
void silence(DataFrame& f) {
  // The encoding and mIsZero stay as they were, so a silenced frame still passes through the
  // checks and conversions in run.
  std::fill(f.mBD.begin(), f.mBD.end(), 0.f);
  std::fill(f.mTransientBins.begin(), f.mTransientBins.end(), BoolEl(false));
  std::fill(f.mPhaseSyncMarks.begin(), f.mPhaseSyncMarks.end(), static_cast<signed char>(0));
}

void toComplex(DataFrame& f) {
  switch (encoding(f)) {
    case eComplex: return;
    case eLinAmpPhase: {
      float* const d = f.mBD.data();
      libfft::poltocarpac(d, d + f.mBD.size(), d);
      setEncoding(f, eComplex);
      return;
    }
    case eLinAmpFreq:
    case eLinAmpFreqPS: fail("mixer:nomuladdwithampfrequ");
    default: fail("mixer:badffttype");
  }
}

// To amplitude and phase; true when the frame was complex.
bool toPolar(DataFrame& f, bool frequenciesAllowed) {
  switch (encoding(f)) {
    case eComplex: {
      float* const d = f.mBD.data();
      libfft::carpactopol(d, d + f.mBD.size() - 2, d);
      setEncoding(f, eLinAmpPhase);
      return true;
    }
    case eLinAmpPhase: return false;
    case eLinAmpFreq:
    case eLinAmpFreqPS:
      // Amplitudes can be multiplied whether phases or frequencies accompany them, so run allows
      // frequency frames for eAMul alone.
      if (frequenciesAllowed) return false;
      fail("mixer:nomuladdwithampfrequ");
    default: fail("mixer:badffttype");
  }
}

}  // namespace

ModuleID Module_Mixer::mMixerID;

Module_Mixer::Module_Mixer(Globals* globals, ModuleTypesE type, int32_t channel) {
  mName = "mixer module";
  mGlobals = globals;
  mType = type;
  mTrack = channel;
  mSex = bi;
}

Module_Mixer::~Module_Mixer() = default;

// Identity is the address of the static member, not its value.
Module* Module_Mixer::matchesType(ModuleID const& id) { return &id == &mMixerID ? this : nullptr; }

DataFrame* Module_Mixer::connect(DataFrame*) { return nullptr; }

void Module_Mixer::print() {
  if (mModel) mModel->fct_print(this);
}

int32_t Module_Mixer::run(bool) {
  DataFrame& in1 = *mInput;
  DataFrame& in2 = *mIn2;
  DataFrame& out = *mOutput;
  out.fhead.assignBase(in1.fhead);
  if (out.fhead.mHasExt) out.fhead.assignExt(in1.fhead);
  out.mSizeLimit = in1.mSizeLimit;
  out.mModuleType = in1.mModuleType;
  mTime = in1.fhead.mInTime;

  int const type = mType;
  bool const multiplies = type == eMul || type == eAMul || type == ePMul;
  // A product needs both inputs, so either end stops the multiplying types; the others stop with
  // the first input.
  if (in1.fhead.mEndOfInput || (multiplies && in2.fhead.mEndOfInput)) {
    out.fhead.mEndOfInput = true;
    return ISEOF;
  }
  // The multiplying types have returned by now if this input ended; the rest carry on with zeros
  // in its place.
  if (in2.fhead.mEndOfInput) silence(in2);

  switch (type) {
    case eCross: {
      int const e1 = encoding(in1), e2 = encoding(in2);
      if ((e1 != eLinAmpFreq && e1 != eLinAmpFreqPS) || (e2 != eLinAmpFreq && e2 != eLinAmpFreqPS))
        fail("mixer:crossneedsampfrequ");
      out.mCode = in1.mCode;
      // One input with the PS encoding is enough to give the output that encoding.
      setEncoding(out, (e1 == eLinAmpFreqPS || e2 == eLinAmpFreqPS) ? eLinAmpFreqPS : eLinAmpFreq);
      if (in1.mIsZero && in2.mIsZero) {
        out.mIsZero = true;
        return ISZERO;
      }
      break;
    }
    case eAdd:
      if (in1.mIsZero && in2.mIsZero) {
        out.mIsZero = true;
        return ISZERO;
      }
      toComplex(in1);
      toComplex(in2);
      out.mCode = in1.mCode;
      setEncoding(out, eComplex);
      break;
    case eMul:
    case eAMul:
    case ePMul: {
      out.mCode = in1.mCode;
      // ePMul takes its amplitudes from the first input, so a silent second input does not silence
      // the result; for the other two, either silent factor does.
      if ((type != ePMul && in2.mIsZero) || in1.mIsZero) {
        out.mIsZero = true;
        return ISZERO;
      }
      bool const freqOk = type == eAMul;
      // The output's code was copied before this conversion and has to be retagged if the first
      // input was complex. Converting the second input does not affect it.
      if (toPolar(in1, freqOk)) setEncoding(out, eLinAmpPhase);
      toPolar(in2, freqOk);
      break;
    }
    default: fail("mixer:badmixer");
  }
  out.mIsZero = false;

  if (in1.mCode & ~kEncoding) out.swapMeta(in1);

  // Depends on the output's final encoding, so it follows the switch. SPMul::fct_ad later tests
  // mFreAllocated to decide whether to copy frequencies.
  bool const wantsFre = (encoding(out) & kFrequencyCodes) != 0;
  if (wantsFre && !out.mFreAllocated) {
    out.mFre.resize(out.mAmp.size());
    out.mFreAllocated = true;
  } else if (!wantsFre && out.mFreAllocated) {
    out.mFre.clear();
    out.mFreAllocated = false;
  }

  updateCoefficients(in1);
  return mModel->fct_ad(this, &in1, &in2, &out);
}

void Module_Mixer::updateCoefficients(DataFrame const& in1) {
  MixerModel& m = *mModel;
  if (m.mFile) {
    // Time went back: keep the interpolation weight between 0 and 1.
    if (m.mPrevTime > mTime) m.mPrevTime = mTime - 1.0;
    // Moves on until the next breakpoint lies after the current time: with points at 0, 1 and 2
    // and time 1.5 it stops between 1 and 2. The divisor in fct_interpol is therefore above zero.
    // At end of file interpolation stops and the mixer keeps its last coefficients.
    while (m.mNextTime <= mTime && !m.mEndOfFile) {
      m.fct_copy(this);
      if (m.fct_read(this) == -1) m.mEndOfFile = true;
    }
    if (!m.mEndOfFile) m.fct_interpol(this);
    return;
  }
  auto const& rt = in1.fhead.mRtParamIndex;
  // coefficients() steps through five floats from mAmpConst1, so the limit of 5 and the
  // declaration order of those members belong together.
  int const n = std::min<int>(static_cast<int>(mRtIndex.size()), 5);
  for (int k = 0; k < n; ++k) {
    int const slot = mRtIndex[k];
    // A slot of -1, or one beyond the frame's list, leaves the coefficient at its former value.
    if (slot >= 0 && slot < rt.size()) coefficients()[k] = static_cast<float>(rt[slot]);
  }
}

Module_Mixer* new_mixer(Globals* g, Parametres* p, int channel) {
  try {
    auto* mixer = new Module_Mixer(g, static_cast<ModuleTypesE>(p->mMixerType), channel);
    // Replaces the value bi that the constructor has set.
    mixer->mSex = Module::mixed;
    mixer->mAmpConst1 = p->mMixCoefX1;
    mixer->mAmpConst2 = p->mMixCoefX2;
    mixer->mPhaseConst1 = p->mMixCoefY1;
    mixer->mPhaseConst2 = p->mMixCoefY2;
    mixer->mCoFactor = p->mMixCoefQ;
    return mixer;
  } catch (std::exception const& e) {
    MessageDie(LookupMessage("analyse:modallocerror"), "new_mixer", e.what());
  }
}

// SPAdd::fct_print calls this when there is no coefficient file, since with a file these values
// change as the mixer runs.
void print_amp_coeffs(Module_Mixer* m) {
  ComplexParamMess(LookupMessage("mixer:ampconst1"), static_cast<double>(m->mAmpConst1));
  ComplexParamMess(LookupMessage("mixer:ampconst2"), static_cast<double>(m->mAmpConst2));
}

void print_phase_coeffs(Module_Mixer* m) {
  ComplexParamMess(LookupMessage("mixer:phaseconst1"), static_cast<double>(m->mPhaseConst1));
  ComplexParamMess(LookupMessage("mixer:phaseconst2"), static_cast<double>(m->mPhaseConst2));
}

void print_cross_coeff(Module_Mixer* m) {
  ComplexParamMess(LookupMessage("mixer:cofactor"), static_cast<double>(m->mCoFactor));
}

QLN_END_NAMESPACE
