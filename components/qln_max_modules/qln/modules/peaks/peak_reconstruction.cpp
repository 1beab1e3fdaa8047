// Rebuilds a frame's amplitudes, phases and instantaneous frequencies after its complex
// spectrum was replaced by a shifted one: the frequencies follow the change of phase offset
// that the shift applied from one frame to the next.
#include <cmath>

#include "libfft/spectrum_conversions.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/frames/phase_wrap.h"

QLN_BEGIN_NAMESPACE

void PeakProcessor::reconstructAPF(DataFrameAna* ana, LorvekVector<float>& prevPha, LorvekVector<float>& prevPhaDiff,
                                   bool updateFreq, bool vectorised) {
  FrameHeaderExt& ext = ana->getHeaderExt("PeakProcessor::reconstructAPF");
  VectorSlice<float>& pha = ana->mPha;
  int const M = pha.size();
  bool const track = updateFreq && !ext.mReassignedFreqs;
  if (track) {
    if (prevPha.size() != M) prevPha.resize(M);
    prevPha.set_column(pha.is_column());
    for (int k = 0; k < M; ++k) prevPha[k] = pha[k];
  }
  // The packed spectrum (N/2 values) into interleaved (amplitude, phase) pairs; the views of
  // mBD keep pointing at it.
  carToPol(mFftSize, reinterpret_cast<float const*>(ana->mOriCplx.data()), ana->mBD.data(), vectorised);
  copyVector(ext.mPeakCplx, mShiftedCplx2);

  if (track) {
    if (prevPhaDiff.size() != M) {
      prevPhaDiff.resize(M);
      prevPhaDiff.fill(0.0f);
    }
    LorvekVectorDC<float>& fre = ana->mFre;
    float const K = static_cast<float>(mSampleRate / (2.0 * M_PI * ana->fhead.mInFrameStep));
    if (M > 0) prevPha[0] = pha[0];
    int const F = fre.size();
    for (int k = 1; k < M - 1; ++k) {
      float const d = pha[k] - prevPha[k];
      float const e = d - prevPhaDiff[k];
      float const turns = vectorised ? std::round(e * kInvTwoPiF) : std::nearbyint(e * kInvTwoPiF);
      if (k < F) fre[k] += (e - kTwoPiF * turns) * K;
      prevPha[k] = pha[k];
      prevPhaDiff[k] = d;
    }
    int const last = M - 1;
    if (last > 0 && last < F && std::fabs(wrapPhase(pha[last] - prevPha[last])) < 0.1f) {
      float const nyq = static_cast<float>(mSampleRate / 2.0);
      fre[last] = nyq > fre[last] ? nyq : nyq - 0.1f;
    }
  } else {
    if (prevPha.size() != M) prevPha.resize(M);
    prevPha.set_column(pha.is_column());
    for (int k = 0; k < M; ++k) prevPha[k] = pha[k];
    prevPhaDiff.fill(0.0f);
  }
  if (!ext.mSavedFre.empty()) {
    copyVector(ext.mSavedFre, ana->mFre);
    ext.mSavedPha.resize(M);
    ext.mSavedPha.set_column(pha.is_column());
    for (int k = 0; k < M; ++k) ext.mSavedPha[k] = pha[k];
  }
}

QLN_END_NAMESPACE
