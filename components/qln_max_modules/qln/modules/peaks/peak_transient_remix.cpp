// Transient remix factors of a frame: the restart factor of its attack peaks, compensated
// for the synthesis overlap, and the relaxing per-bin gains that carry it into later frames.
#include <cmath>
#include <limits>

#include "lorvek/lorvek_interp.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/piecewise_mean.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/peak_transient_remix.h"

QLN_BEGIN_NAMESPACE

float getAmpRestartFac(Globals* g, ParameterHandler<false> const& ampFac, DataFrameAna const* ana) {
  FrameHeader const& h = ana->fhead;
  float const s = static_cast<float>(getMeanPC(h.origTimes, h.mDilation));
  FrameHeaderExt const& ext = ana->getHeaderExt("getAmpRestartFac");
  double const overlap = ext.mWindowSize / (s * h.mFrameStep);
  if (g->mTransCompA.empty())
    throw InternalError("getAmpRestartFac::error",
                        " overlap dependent transient compensation array is not initialized", -1);
  float const level = ampFac(h.mInTime, h.mRtParamIndex);
  // In place, the frames before the attack keep their share of it (the phase synchronisation
  // leaves their transient regions alone), so there is no lost overlap to make up for.
  if (ext.mTransientInPlace) return level;
  return lorvek::base_algo::interp1m(g->mTransCompA, g->mTransCompB, static_cast<float>(overlap)) * level;
}

void PeakProcessor::prepareTransientRemix(DataFrameAna const* ana) {
  FrameHeader const& h = ana->fhead;
  if (!mPeakMode || ana->mIsZero || h.mEndOfInput) return;
  mRelaxTime = -1.0f;
  mRelaxTo = 1.0f;
  if (mRelaxParam.isInitialised()) {
    mRelaxTime = mRelaxParam(h.mInTime, h.mRtParamIndex);
    mRelaxTo = mRelaxToParam(h.mInTime, h.mRtParamIndex);
  }
  mRestartAmpFac = getAmpRestartFac(mGlobals, mAmpFacParam, ana);
  if (mRelaxTime < 0.0f) return;
  // An attack kept below a tenth of the relaxation target is continued instead of restarted:
  // it has no reset mask, but its transient peaks take the restart factor all the same, else
  // the lowest levels would leave the attack in place.
  FrameHeaderExt const& ext = ana->getHeaderExt("PeakProcessor::prepareTransientRemix");
  bool const continuedAttack = ana->mTransientBins.empty() && !ana->mTransientMask.empty() &&
                               ext.mTransDetState == 1 && ext.mSpecInfo.size() >= 4;
  bool const transient = !ana->mTransientBins.empty() || continuedAttack;
  auto restartPeak = [&](int m) {
    if (continuedAttack) return m < ana->mTransientMask.size() && ana->mTransientMask[m] != 0;
    return m < ana->mTransientBins.size() && static_cast<bool>(ana->mTransientBins[m]);
  };
  if (!mFirstFrame) {
    if (mRelaxTime > 0.0f && !(transient && mForceRelax)) {
      float const d = std::exp(static_cast<float>(-1000.0 * h.mFrameStep / mSampleRate / mRelaxTime));
      // Gains that would turn denormal end instead.
      float const floor = static_cast<float>(10.0 / d * 1.1754943508222875e-38);
      for (int k = 0; k < mRelaxGain.size(); ++k) mRelaxGain[k] = mRelaxGain[k] < floor ? 0.0f : mRelaxGain[k] * d;
    } else {
      mRelaxGain.fill(0.0f);
    }
  }
  if (transient) {
    LorvekVector<int> const& R = ana->mPeakBorders;
    int const nb = mRelaxGain.size();
    for (int i = 0; i < ana->mMaxPos.size() && i + 1 < R.size(); ++i) {
      int const m = ana->mMaxPos[i];
      if (m < 0 || !restartPeak(m)) continue;
      for (int k = std::max(R[i], 0); k < std::min(R[i + 1], nb); ++k) mRelaxGain[k] = 1.0f;
    }
  }
  if (mRelaxGain.empty()) return;
  int const n = ana->mAmp.size();
  if (mRelaxFactor.size() != n) mRelaxFactor.resize(n);
  for (int k = 0; k < n; ++k) mRelaxFactor[k] = k < mRelaxGain.size() ? mRelaxGain[k] : 0.0f;
}

QLN_END_NAMESPACE
