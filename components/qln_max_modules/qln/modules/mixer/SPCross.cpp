// The cross-synthesis model's coefficient file, selector, settings report and step.
#include "qln/modules/mixer/SPCross.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/line_reader.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/mixer/Module_Mixer.h"

// Keeps two timed points of five coefficients, interpolates between them and hands the result,
// held in the mixer, to crossMix. fct_copy moves the next point to the previous one, so it has to
// run before fct_read overwrites the next point. Both the interpolation and the mixing step depend
// on the mixer's current time.
QLN_BEGIN_NAMESPACE

namespace {
constexpr float kEps = 1.1920929e-7f;
}

// Skips the first character unchecked, so the caller has to make sure of the leading marker. Slots
// parsed before a failure stay written.
bool parseCrossSelector(char const* text, int32_t (&slots)[5]) {
  char const* p = text + 1;
  for (int k = 0; k < 5; ++k) {
    if (k > 0) {
      if (*p != ',') return false;
      ++p;
    }
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + (*p - '0');
      // Testing after each digit stops a long digit string at the limit, before the value can
      // overflow.
      if (value > ParameterHandler<false>::kMaxSlot) {
        std::string message;
        throw ParameterError("<<new_cross>>",
                             CreateMessageString(message, LookupMessage("general:badrtslot"), text,
                                                 ParameterHandler<false>::kMaxSlot),
                             -1);
      }
    }
    slots[k] = static_cast<int32_t>(value);
  }
  return true;
}

int SPCross::fct_read(Module_Mixer* mixer) {
  char* line = next_line(mFile);
  if (!line) return -1;
  next_number(&line, &mNextTime, NUM_DOUBLE, true);
  for (double& c : mNextCoef) next_number(&line, &c, NUM_DOUBLE, true);
  // An envelope second input has no amplitude of its own and no frequencies.
  if (mixer->mGlobals && mixer->mGlobals->mAnalyse[1].mAnaType == "lpc") mNextCoef[1] = mNextCoef[3] = 0.0;
  return 1;
}

void SPCross::fct_print(Module_Mixer* mixer) {
  ComplexMessage("\n%s\n", LookupMessage("mixer-cross:moduletype"));
  if (mFile) {
    ComplexParamMess(LookupMessage("mixer:fromfile"), mFileName);
  } else {
    print_amp_coeffs(mixer);
    print_phase_coeffs(mixer);
    print_cross_coeff(mixer);
  }
  ComplexParamMess(LookupMessage("mixer-cross:spsscale"), static_cast<double>(mSpsScale));
  // A handler with no slot and at most one point has a single value to print; otherwise the range
  // is printed.
  if (mAmp2Exp.isConstant() || (mAmp2Exp.slot() < 0 && mAmp2Exp.numPoints() <= 1)) {
    RtParamVector none;
    ComplexParamMess(LookupMessage("mixer-cross:amp2exp"), static_cast<double>(mAmp2Exp(0.0, none)));
  } else {
    ComplexParamMess(LookupMessage("mixer-cross:amp2exp2"), static_cast<double>(mAmp2Exp.minValue()),
                     static_cast<double>(mAmp2Exp.maxValue()));
  }
}

int SPCross::fct_copy(Module_Mixer*) {
  mPrevTime = mNextTime;
  std::copy(mNextCoef, mNextCoef + 5, mPrevCoef);
  return 1;
}

int SPCross::fct_interpol(Module_Mixer* mixer) {
  // With points at times 1 and 2 and a mixer time of 1.25, w is 0.25, so a coefficient going from
  // 0.2 to 0.6 becomes 0.3.
  double const w = static_cast<float>((mixer->mTime - mPrevTime) / (mNextTime - mPrevTime));
  float* c = mixer->coefficients();
  for (int k = 0; k < 5; ++k) c[k] = static_cast<float>(mPrevCoef[k] + (mNextCoef[k] - mPrevCoef[k]) * w);
  return 1;
}

int SPCross::fct_ad(Module_Mixer* mixer, DataFrame* in1, DataFrame* in2, DataFrame* out) {
  // The floor keeps the exponent above zero, so a silent bin's product stays 0 under the power
  // instead of becoming 1.
  float const e = std::max(mAmp2Exp(mixer->mTime, in1->fhead.mRtParamIndex), kEps);
  crossMix(in1, in2, out, mixer->mAmpConst1, mixer->mAmpConst2, mixer->mPhaseConst1, mixer->mPhaseConst2,
           mixer->mCoFactor, e, mSpsScale);
  return 0;
}

QLN_END_NAMESPACE
