// Least forms of the peak processor's frame operations: what they do without transforming
// (nothing, or the missing extended header's error); the transformation itself is refused.
#include <string>

#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/peaks/PeakProcessor.h"

// The operations here test their preconditions and then throw through one shared helper, so a call
// ends either in an early return or in an exception.
QLN_BEGIN_NAMESPACE

namespace {
[[noreturn]] void notAvailable(char const* what) {
  throw InternalError(std::string(what) + " not available in this version of Quillon!\n", -1);
}
}  // namespace

void PeakProcessor::prepareTransientRemix(DataFrameAna const* ana) {
  // Peak mode is tested first, so ana is not read when it is off; a zero frame or end of input
  // also returns without an error.
  if (!mPeakMode || ana->mIsZero || ana->fhead.mEndOfInput) return;
  notAvailable("transient remix of the peaks");
}

void PeakProcessor::shiftPeaksAS(DataFrameAna* ana, PeakSLInfo2<float>*, float, float, float, float, bool,
                                 LorvekVector<BoolEl> const&) {
  // Tested before the header lookup, so an end-of-input frame returns quietly even without an
  // extended header.
  if (ana->fhead.mEndOfInput) return;
  ana->getHeaderExt("PeakProcessor::shiftPeaksAS");
  notAvailable("peak shifting");
}

void PeakProcessor::scalePeaks(DataFrameAna* ana, int, bool, float, float, bool, double, LorvekVector<float>&,
                               LorvekVector<float>*) {
  // Called for its check alone, the result being unused; unlike in shiftPeaksAS, end of input gets
  // no exemption.
  ana->getHeaderExt("PeakProcessor::scalePeaks");
  notAvailable("peak scaling");
}

void PeakProcessor::reconstructAPF(DataFrameAna* ana, LorvekVector<float>&, LorvekVector<float>&, bool, bool) {
  ana->getHeaderExt("PeakProcessor::reconstructAPF");
  notAvailable("peak reconstruction");
}

QLN_END_NAMESPACE
