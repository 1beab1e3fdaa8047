// The adding and multiplying mixer models.
#include "qln/modules/mixer/SPAdd.h"

#include <algorithm>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/line_reader.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/mixer/Module_Mixer.h"

// Does the arithmetic of two mixer models. SPAdd forms a weighted sum of the raw frame data, and
// its read, copy and interpolate steps, driven by Module_Mixer::updateCoefficients, can take the
// weights from a breakpoint file. SPMul combines polar frames bin by bin as the mixer's type
// demands and uses no weights.
QLN_BEGIN_NAMESPACE

int SPAdd::fct_read(Module_Mixer*) {
  char* line = next_line(mFile);
  // At end of file the next breakpoint keeps its old values; the caller notes the end from the -1.
  if (!line) return -1;
  next_number(&line, &mNextTime, NUM_DOUBLE, true);
  // The caller runs fct_copy first, so mPrevTime is the preceding line's time: 2.0 followed by 1.5
  // stops, a repeated 2.0 passes.
  if (mPrevTime > mNextTime) MessageDie(LookupMessage("general:badtimeorder"), mFileName);
  next_number(&line, &mNextCoef[0], NUM_DOUBLE, true);
  next_number(&line, &mNextCoef[1], NUM_DOUBLE, true);
  return 1;
}

void SPAdd::fct_print(Module_Mixer* mixer) {
  ComplexMessage("\n%s\n", LookupMessage("mixer-add:moduletype"));
  if (mFile) ComplexParamMess(LookupMessage("mixer:fromfile"), mFileName);
  else print_amp_coeffs(mixer);
}

int SPAdd::fct_copy(Module_Mixer*) {
  mPrevTime = mNextTime;
  mPrevCoef[0] = mNextCoef[0];
  mPrevCoef[1] = mNextCoef[1];
  return 1;
}

int SPAdd::fct_interpol(Module_Mixer* mixer) {
  // Halfway between two points the weight is 0.5, so coefficients 0.2 and 0.6 give 0.4.
  double const w = static_cast<float>((mixer->mTime - mPrevTime) / (mNextTime - mPrevTime));
  mixer->mAmpConst1 = static_cast<float>(mPrevCoef[0] + (mNextCoef[0] - mPrevCoef[0]) * w);
  mixer->mAmpConst2 = static_cast<float>(mPrevCoef[1] + (mNextCoef[1] - mPrevCoef[1]) * w);
  return 1;
}

int SPAdd::fct_ad(Module_Mixer* mixer, DataFrame* in1, DataFrame* in2, DataFrame* out) {
  int const n = in2->mBD.size();
  // Resizing may move the buffer, so the data pointers are fetched afterwards.
  if (out->mBD.size() != n) out->resize(n, true);
  float const w1 = mixer->mAmpConst1, w2 = mixer->mAmpConst2;
  float const* a = in1->mBD.data();
  float const* b = in2->mBD.data();
  float* o = out->mBD.data();
  // The second input sets the output length. With 1026 values against 2050, the last 1024 come
  // from the second input alone; a longer first input is cut.
  int const common = std::min(n, in1->mBD.size());
  for (int i = 0; i < common; ++i) o[i] = w1 * a[i] + w2 * b[i];
  for (int i = common; i < n; ++i) o[i] = w2 * b[i];
  return 0;
}

void SPMul::fct_print(Module_Mixer* mixer) {
  ComplexMessage("\n%s\n", LookupMessage("mixer-mul:moduletype"));
  char const* mode = mixer->mType == eAMul ? "mixer-mul:amplitudemode"
                     : mixer->mType == ePMul ? "mixer-mul:phasemode"
                                             : "mixer-mul:complete";
  ComplexParamMess("%s", LookupMessage(mode));
}

int SPMul::fct_ad(Module_Mixer* mixer, DataFrame* in1, DataFrame* in2, DataFrame* out) {
  int const t = mixer->mType;
  // The shortest array sets each loop's bound, as the three frames may differ in size.
  int const n = std::min({out->mAmp.size(), in1->mAmp.size(), in2->mAmp.size()});
  int const np = std::min({out->mPha.size(), in1->mPha.size(), in2->mPha.size()});
  auto& oa = out->mAmp;
  auto& op = out->mPha;
  auto const& a1 = in1->mAmp;
  auto const& a2 = in2->mAmp;
  auto const& p1 = in1->mPha;
  auto const& p2 = in2->mPha;
  if (t == ePMul)
    for (int k = 0; k < n; ++k) oa[k] = a1[k];
  else
    for (int k = 0; k < n; ++k) oa[k] = a1[k] * a2[k];
  // Amplitude mode keeps the first input's phase untouched.
  if (t == eAMul) {
    for (int k = 0; k < np; ++k) op[k] = p1[k];
  } else {
    // Two spectra of sounds: the mean phase; a spectral envelope's phase is a filter's: added.
    int const w = in2->mModuleType;
    // Phases 1.0 and 0.5 give 0.75 as a mean and 1.5 as a sum; the second input's module type
    // decides which.
    if (w == eFft || w == eFreeze || w == eNewFreeze)
      for (int k = 0; k < np; ++k) op[k] = (p1[k] + p2[k]) * 0.5f;
    else
      for (int k = 0; k < np; ++k) op[k] = p1[k] + p2[k];
  }
  // Frequencies are not combined: the output takes those of the first input.
  if (out->mFreAllocated) copyVector(out->mFre, in1->mFre);
  return 0;
}

QLN_END_NAMESPACE
