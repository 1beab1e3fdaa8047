// Shape-invariant preparation of a frame: its delay record, the transient bins moved by the
// delay, the phases the decoding continues from, and the shape phases of one or two delay
// candidates, mixed along the shorter arc.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/synthese/Module_Synthese.h"
#include "qln/modules/synthese/phase_copy.h"
#include "qln/modules/synthese/phase_wrap_block.h"
#include "qln/modules/synthese/move_transients.h"
#include "qln/modules/frames/phase_wrap.h"

QLN_BEGIN_NAMESPACE

namespace {
// Bins first .. last of `to` from `from`, where both have them.
void refresh(LorvekVector<float>& to, LorvekVector<float> const& from, int first, int last) {
  int const end = std::min({last + 1, to.size(), from.size()});
  for (int k = std::max(first, 0); k < end; ++k) to[k] = from[k];
}
// The phases `from` holds for a second vector: one block copy rather than a second gather of
// the frame's strided phases.
void samePhases(LorvekVector<float>& to, LorvekVector<float> const& from) {
  int const n = from.size();
  if (to.size() != n) to.resize_for_overwrite(n);
  to.set_column(from.is_column());
  if (n > 0) std::memcpy(to.data(), from.data(), n * sizeof(float));
}
}  // namespace

void Module_Synthese::interpolPhaseVectors(VectorRange<float>& a, VectorRange<float> const& b, double weight) {
  int const n = std::min(a.size(), b.size());
  if (mWork3.size() != n) mWork3.resize(n);
  mWork3.set_column(a.is_column());
  float* const x = a.data();
  float const* const y = b.data();
  float* const w = mWork3.data();
  int i = 0;
#if defined(__SSE2__)
  // Four phases a step, each lane the scalar steps: the difference's turns rounded with halves
  // away from zero, and the move in double.
  __m128 const inv = _mm_set1_ps(kInvTwoPiF), twoPi = _mm_set1_ps(kTwoPiF), sign = _mm_set1_ps(-0.0f);
  __m128 const whole = _mm_set1_ps(8388608.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  __m128d const g = _mm_set1_pd(weight);
  for (; i + 4 <= n; i += 4) {
    __m128 const p = _mm_loadu_ps(x + i), q = _mm_loadu_ps(y + i);
    __m128 const v = _mm_mul_ps(_mm_sub_ps(q, p), inv);
    __m128 const m = _mm_andnot_ps(sign, v);
    __m128 const small = _mm_cmplt_ps(m, whole);
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_and_ps(small, m)));
    t = _mm_add_ps(t, _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(m, t), half), one));
    __m128 const r = _mm_or_ps(_mm_and_ps(small, _mm_or_ps(t, _mm_and_ps(v, sign))), _mm_andnot_ps(small, v));
    __m128 const d = _mm_sub_ps(_mm_sub_ps(q, _mm_mul_ps(r, twoPi)), p);
    _mm_storeu_ps(w + i, d);
    __m128d const lo = _mm_add_pd(_mm_cvtps_pd(p), _mm_mul_pd(_mm_cvtps_pd(d), g));
    __m128d const hi = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(p, p)), _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(d, d)), g));
    _mm_storeu_ps(x + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }
#endif
  for (; i < n; ++i) {
    float const r = roundAway((y[i] - x[i]) * kInvTwoPiF);
    w[i] = (y[i] - r * kTwoPiF) - x[i];
    x[i] = static_cast<float>(x[i] + w[i] * weight);
  }
  wrapPhasesAway(a.data(), n, mAvx);
}

bool Module_Synthese::takeSharedShapeDelay(double inTime) {
  ShapeDelayShared const& s = mGlobals->mShapeDelayShared;
  // A record of an earlier frame is stale, whatever its flag says.
  if (!s.mSwitches[1] || s.mInTime != inTime) return false;
  ShapeDelayInfo& r = mShapeDelayInfo;
  std::memcpy(&r.delay, &s.mWords[0], sizeof r.delay);
  std::memcpy(&r.delay2, &s.mWords[1], sizeof r.delay2);
  std::memcpy(&r.weight2, &s.mWords[2], sizeof r.weight2);
  r.noEstimate = s.mSwitches[0];
  r.valid = s.mSwitches[1];
  r.found = s.mSwitches[2];
  r.twoPeaks = s.mSwitches[3];
  return true;
}

double Module_Synthese::prepareShapeInvariant(int windowIndex, double delay, bool transientFrame, long long pos,
                                              double dilation, double transpRatio) {
  DataFrame& in = *mInFrame;
  FrameHeader& h = in.fhead;
  if (!h.mHasExt) h.throwError("Module_Synthese::prepareShapeInvariant", "cannot retrieve extended header info\n");
  int const L = getLastSinBin(&in, false);
  int const m = !h.mBinOffsets.empty() && L >= 0 && L < h.mBinOffsets.size() ? h.mBinOffsets[L] : 0;

  if (!takeSharedShapeDelay(h.mInTime))
    getShapeInvDelay(windowIndex, delay, transientFrame, pos, dilation, transpRatio, true);
  ShapeDelayInfo const& info = mShapeDelayInfo;

  if (!info.noEstimate) {
    if (info.found) {
      if (transientFrame) {
        float const binStep = static_cast<float>(2 * M_PI / mFFTSize);
        float const d = static_cast<float>(info.delay);
        moveTransients(h.mSavedPha, in.mTransientBins, h.mBinOffsets, binStep, d);
        moveTransients(in.mPha, in.mTransientBins, h.mBinOffsets, binStep, d);
      }
      // The decoding continues from the analysed phases, moved transients included.
      takePhases(mPhases, in.mPha);
      if (info.twoPeaks) samePhases(mShapeFramePhases, mPhases);
      copyVector(mShapePhases, h.mSavedPha);
      copyVector(mShapePhases2, h.mSavedPha);
    } else if (transientFrame) {
      if (h.mSpecInfo.size() < 4)
        throw InternalError("<<Module_Synthese::prepareShapeInvariant()>>\n mSpecInfo not present for transient frame\n",
                            -1);
      // A whole attack: every bin takes its analysed phase in the phase locking.
      if (static_cast<double>(h.mSpecInfo[2]) > 0.9)
        for (int k = 0; k < in.mTransientBins.size(); ++k) in.mTransientBins[k] = true;
    }
  }

  if (h.mSavedFre.empty()) {
    mShapePhases.clear();
    mShapePhases2.clear();
  } else {
    bool const simd = mGlobals->mSseSimple;
    auto advance = [&](LorvekVector<float>& phases, double hop) {
      if (simd)
        mShapeFrame.vec_decodeFreq(in, h.mSavedFre, phases, hop);
      else
        mShapeFrame.decodeFreq(in, h.mSavedFre, phases, hop);
      mShapeFrame.syncPhasesInFrame(in, phases, true, true);
    };
    bool const refreshNew = !info.found && mLastSinBin < L;
    if (!mShapeFramePhases.empty()) {
      if (mShapePhases2.empty())
        copyVector(mShapePhases2, mShapeFramePhases);
      else if (refreshNew)
        refresh(mShapePhases2, mPhases, mLastSinBin, L);
      advance(mShapePhases2, info.delay2);
    }
    if (mShapePhases.empty())
      copyVector(mShapePhases, mPhases);
    else if (refreshNew)
      refresh(mShapePhases, mPhases, mLastSinBin, L);
    advance(mShapePhases, info.delay);
    if (!mShapeFramePhases.empty()) {
      int const top = std::min({L, mShapePhases.size() - 1, mShapePhases2.size() - 1});
      VectorRange<float> a = mShapePhases.range(0, top);
      interpolPhaseVectors(a, mShapePhases2.range(0, top), info.weight2);
      mShapeFrame.syncPhasesInFrame(in, mShapePhases, true, true);
    }
  }

  mLastSinBin = L;
  if (L <= 0) {
    // No sinusoidal part (a frame without cut-off gives L below 0).
    mLastSinCplx.clear();
    mShapePrevAmps.clear();
  } else {
    LorvekVectorDC<cplx<float>> const& v =
        mappedSinCplx(h.mBinOffsets, h.mPeakCplx, h.mWindowSize, L, h.mOriTime, h.mPeakCplxValid);
    int const count = std::max(0, std::min(v.size(), L + m + 1));
    mLastSinCplx.assign_elements(v.begin(), v.begin() + count);
    mLastSinCplx.set_column(v.is_column());
    if (mShapeOverlapMethod == 1 || mShapeOverlapMethod == 3 || (mShapeOverlapMethod == 2 && mTransMode != 0)) {
      int const n = std::min(mShapeCurAmps.size(), L + 1);
      mShapePrevAmps.assign_elements(mShapeCurAmps.begin(), mShapeCurAmps.begin() + n);
    }
  }
  return info.delay;
}

QLN_END_NAMESPACE
