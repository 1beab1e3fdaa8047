// Phase reference conversion of a frame's analysed spectrum to the window centre.
#include "qln/modules/peaks/window_centre_reference.h"

#include <string>

#include "libfft/polar_conversion.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"

// Converts a spectrum's phase reference in place, at most once per frame, as mOriCplxRefPos
// records the result.
QLN_BEGIN_NAMESPACE

void toWindowCentreReference(DataFrameAna* frame, int fftSize, int bins, char const* caller) {
  if (frame->mOriCplxRefPos == 1) return;
  if (frame->mOriCplxRefPos == 0)
    throw InternalError(std::string(caller) + ":: uninitialized ana->mOriCplxRefPos\n", -1);
  int const n = bins < 0 ? frame->mOriCplx.size() : bins;
  // The complex bins are handled as interleaved floats, hence 2 * n for the end pointer.
  float* x = reinterpret_cast<float*>(frame->mOriCplx.data());
  libfft::phdetrendc(x, x + 2 * n, x, frame->fhead.mWindowSize, fftSize, +1);
  // Without this mark a second call would detrend the phases again.
  frame->mOriCplxRefPos = 1;
}

QLN_END_NAMESPACE
