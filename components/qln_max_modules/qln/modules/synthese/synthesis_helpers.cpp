// Helpers of the synthesis steps: the window nearest a grain length, whether inter-channel
// phase synchronisation applies, the last sinusoidal bin, the mapped sinusoidal values with
// their cache.
#include <algorithm>
#include <cmath>

#include "libfft/polar_conversion.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/FrameCodes.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/synthese/Module_Synthese.h"

// Supplies the synthesis with a window index, a bound on the sinusoidal bins and the sinusoidal
// spectrum brought to the phase reference it needs. The spectrum comes back either as the caller's
// own vector, when there is nothing to change, or as the member buffer mMappedSinCplx. That buffer
// doubles as a one-entry cache, so a returned reference to it shows new contents once a call with
// another frame rebuilds it.
QLN_BEGIN_NAMESPACE

int getWindowIndex(Module_Synthese* synth, int len) { return SynthFrame::nearestTableIndex(synth, len); }

bool Module_Synthese::interChannelSyncApplies(DataFrame const* frame) const {
  return mICPSNumBins > 0 && (frame->mCode == eLinAmpFreq || frame->mCode == eLinAmpFreqPS);
}

// Adding 0.5 before rounding makes the limit lean upwards: a mVUF of 1004 with bins 10 wide gives
// 100.9, hence bin 101. The result is capped at the last bin of mPeakCplx and is -1 when that
// spectrum is empty.
int Module_Synthese::getLastSinBin(DataFrame const* frame, bool noBound) {
  FrameHeader const& h = frame->fhead;
  if (!h.mHasExt) h.throwError("Module_Synthese::getLastSinBin", "cannot retrieve extended header info\n");
  int const top = h.mPeakCplx.size() - 1;
  int b = static_cast<int>(std::nearbyint(h.mVUF / mBinWidth + 0.5));
  b = std::min(b, top);
  // The header's own last bin can only raise the limit, and a frame whose limit is 0 keeps it.
  if (!noBound && mTransMode != 0 && b > 0) b = std::max(b, std::min(top, h.mLastSinBin));
  return b;
}

LorvekVectorDC<cplx<float>> const& Module_Synthese::mappedSinCplx(LorvekVectorDC<int> const& binMap,
                                                                  LorvekVectorDC<cplx<float>> const& values,
                                                                  int winLen, int lastBin, double time, int refPos) {
  if (values.empty() || lastBin <= 0 || (binMap.empty() && refPos == 1)) return values;
  // The cache is recognised by size, time and the first non-zero value only. The map, winLen and
  // lastBin are not compared, so they must stay the same for a given frame time.
  if (values.size() == mMappedSinCplx.size() && time == mMappedSinTime && mMappedSinIdx < values.size() &&
      values[mMappedSinIdx].re == mMappedSinRe && values[mMappedSinIdx].im == mMappedSinIm)
    return mMappedSinCplx;
  if (refPos == 0) throw InternalError("Module_Synthese::mappedSinCplx:: RefPos is uninitialized \n", -1);

  int const last = std::min(lastBin, values.size() - 1);
  int first = 0;
  while (first < last && values[first].re == 0.0f && values[first].im == 0.0f) ++first;
  if (values[first].re == 0.0f && values[first].im == 0.0f) first = 0;  // all zero: key on bin 0
  mMappedSinIdx = first;
  mMappedSinRe = values[first].re;
  mMappedSinIm = values[first].im;
  mMappedSinTime = time;

  int const n = values.size();
  if (!binMap.empty()) {
    mMappedSinCplx.resize(n, cplx<float>(0.0f, 0.0f));
    // The loop below accumulates, so the buffer has to start from zero.
    mMappedSinCplx.fill(cplx<float>(0.0f, 0.0f));
    int const mapped = std::min(last, binMap.size() - 1);
    for (int k = first; k <= mapped; ++k) {
      // A map that points outside the spectrum drops that bin rather than write past it.
      int const to = k + binMap[k];
      if (to < 0 || to >= n) continue;
      // Values are added because two bins may share a target: bin 10 with offset 2 and bin 12 with
      // offset 0 both land on 12.
      mMappedSinCplx[to].re += values[k].re;
      mMappedSinCplx[to].im += values[k].im;
    }
  } else if (refPos != 1 && (mMappedSinCplx.empty() || mMappedSinCplx.data() != values.data())) {
    // The sinusoidal bins are detrended on their way in, the others copied as they are.
    mMappedSinCplx.resize(n);
    mMappedSinCplx.set_column(values.is_column());
    mMappedSinCplx.set_text(values.is_text());
    float const* const s = reinterpret_cast<float const*>(values.data());
    // The complex bins are read as interleaved floats, so with last = 3 the range is 8 floats,
    // bins 0 to 3.
    libfft::phdetrendc(s, s + 2 * (last + 1), reinterpret_cast<float*>(mMappedSinCplx.data()), winLen, mFFTSize, 1);
    std::copy(values.begin() + (last + 1), values.end(), mMappedSinCplx.begin() + (last + 1));
    return mMappedSinCplx;
  } else {
    // Reached only when values already shares the member's storage; the detrending below then
    // works in place.
    copyVector(mMappedSinCplx, values);
  }
  if (refPos != 1) {
    float* const d = reinterpret_cast<float*>(mMappedSinCplx.data());
    libfft::phdetrendc(d, d + 2 * (last + 1), d, winLen, mFFTSize, 1);
  }
  return mMappedSinCplx;
}

QLN_END_NAMESPACE
