// The transformation of an analysed frame at synthesis time: the spectrum's phase reference
// moved to the window centre, then peak shifting or scaling with the envelope.
#include "libfft/polar_conversion.h"
#include "qln/core/ModuleNotAvailable.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/synthese/Module_Synthese.h"

QLN_BEGIN_NAMESPACE

void Module_Synthese::sfpProcessPeaks(DataFrameAna* frame) {
  if (!mSynTrans || frame->fhead.mEndOfInput) return;
  // Both paths begin with the envelope weights; the envelope and peak processors do not
  // transform frames yet, so the frame is refused before anything of it changes.
  throwModuleNotAvailable("synthesis-side peak and envelope processing", false);
}

void Module_Synthese::toSynthesisReference(DataFrameAna* frame) {
  if (frame->mOriCplxRefPos == 1) return;
  if (frame->mOriCplxRefPos == 0)
    throw InternalError("sfpProcessPeaks:: uninitialized ana->mOriCplxRefPos\n", -1);
  float* x = reinterpret_cast<float*>(frame->mOriCplx.data());
  libfft::phdetrendc(x, x + 2 * frame->mOriCplx.size(), x, frame->fhead.mWindowSize, mFFTSize, +1);
  frame->mOriCplxRefPos = 1;
}

QLN_END_NAMESPACE
