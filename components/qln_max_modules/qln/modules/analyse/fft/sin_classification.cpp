// The sinusoid/noise classification stage: every peak of a frame is marked sinusoid, noise or
// in the fade zone between by its normalised bandwidth, the frame's sinusoidal spectrum is
// kept, and the frame's cut-off is handed on as a raw estimate or a given value.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "lorvek/lorvek_error.h"
#include "lorvek/lorvek_interp.h"
#include "qln/core/Globals.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/peak_bandwidth.h"
#include "qln/modules/analyse/fft/sinusoidal_bins.h"
#include "qln/modules/module/Module_Analyseur.h"
#include "qln/modules/peaks/pair_lanes.h"

QLN_BEGIN_NAMESPACE

bool Fft::needVuf() const {
  return mVufOn || mOutputV || mOutputVuf || mRandomForce || envDoClassSinusoids(mEnvProc.get());
}

void Fft::classifySinusoidsNew(AnaFrame* frame, LorvekVector<unsigned char>& classes, int& firstSinBin,
                               float& sinEnergy, LorvekVector<int>& regionStart) {
  Globals& g = globals();
  FrameHeader const& h = frame->fhead;
  float const p = mNoiseErrLevel(h.mInTime, h.mRtParamIndex);
  float p2 = -1.0f;
  if (mNoiseErrLevelFade.isInitialised())
    p2 = std::max(p - std::max(mNoiseErrLevelFade(h.mInTime, h.mRtParamIndex), 0.0f), 0.0f);

  Globals::SinClassThresholds& T = g.mSinClassThresholds[track()];
  if (p != T.mSinErrLevel) {  // NaN on either side too
    // Only the reference channel simulated the noise: every channel reads its distribution.
    std::vector<Fft*> const& channels = g.mChannelAnalyses[track()];
    Fft const* ref = !channels.empty() && channels[0] ? channels[0] : this;
    if (ref->mvNoiseNBDProb.empty()) ref = this;
    if (!ref->mvNoiseNBDProb.empty()) {
      T.mSinErrLevel = p;
      lorvek::base_algo::interp1m(ref->mvNoiseNBDProb, ref->mSinThresholds, p, T.mSinNBDThresh);
      T.mSinNBDFade = 0.0f;
      if (p2 >= 0.0f) {
        float below = 0.0f;
        lorvek::base_algo::interp1m(ref->mvNoiseNBDProb, ref->mSinThresholds, p2, below);
        T.mSinNBDFade = T.mSinNBDThresh - below;
      }
    }
  }
  float const d = T.mSinNBDThresh;
  float const e = T.mSinNBDFade;
  firstSinBin = -1;
  sinEnergy = 0.0f;
  if (h.mEndOfInput) return;

  VectorSlice<float> const& A = frame->mAmp;
  int const K = A.size();
  classes.resize_for_overwrite(K);  // zeroed once
  classes.fill(0);
  if (K == 0) lorvek::LorvekError("min/max_elem called for empty vector \n");
  float const U = largestOfLane(A.data(), A.stride(), K);
  float const floor = static_cast<float>(static_cast<double>(U * 1.1920929e-7f) * 0.01);

  LorvekVector<int> const& maxPos = frame->mMaxPos;
  LorvekVector<int> const& minPos = frame->mMinPos;
  int const P = std::min({maxPos.size(), minPos.size() - 1, regionStart.size() - 1});
  float const c = static_cast<float>(62.9 / static_cast<double>(e));
  bool previousSin = false;
  int const m0 = K > 2 && A[2] < A[1] ? 1 : 0;
  // The bandwidths first, four peaks at a time: they depend on the spectrum alone.
  mPeakBandwidths.resize(std::max(P, 0));
  peakNormalisedBandwidths(A, minPos.data(), maxPos.data(), m0, P, mPeakBandwidths.data());
  for (int m = m0; m < P; ++m) {
    int const bin = maxPos[m];
    float const peak = A[bin];
    if (!(peak < floor)) {
      float const H = mPeakBandwidths[m];
      if (d > H) {
        if (classes[minPos[m]] == 0 && minPos[m] < regionStart[m]) --regionStart[m];
        if (firstSinBin < 0) firstSinBin = regionStart[m];
        unsigned char const mark = e > d - H ? static_cast<unsigned char>((d - H) * c) : 63;
        int const from = regionStart[m], to = std::min(regionStart[m + 1], K);
        if (from < to) std::fill(classes.data() + from, classes.data() + to, mark);
        sinEnergy += peak * peak;
        previousSin = true;
        continue;
      }
    }
    // Noise after a sinusoid: the shared boundary bin goes to the sinusoid.
    int const r = regionStart[m];
    if (previousSin && r == minPos[m] && r < bin && r > 0) {
      classes[r] = classes[r - 1];
      ++regionStart[m];
    }
    previousSin = false;
  }
}

Fft::StorePos Fft::afpClassifySinusoids() {
  StorePos& it = pos(eClassSin);
  StorePos const end = mFrameStore->end();
  int const form = mCode & 0x1f00;
  bool const unwrap = (form == 0x400 || form == 0x800) && !mAnalyseur->mFirstRun;
  if (!needSinClassification()) {
    for (; it != end; ++it) {
      AnaFrame* f = *it;
      if (unwrap && !f->mIsZero && !f->fhead.mEndOfInput) f->unwrapFreqs(mFftSize);
    }
    return it;
  }
  bool const vuf = needVuf();
  while (it != end) {
    AnaFrame* f = *it;
    FrameHeaderExt& h = f->getHeaderExt("Fft::afpClassifySinusoids");
    ++it;
    if (f->fhead.mEndOfInput) break;
    int first = -1;
    float energy = 0.0f;
    classifySinusoidsNew(f, f->mBinMask, first, energy, f->mPeakBorders);
    if (unwrap && !f->mIsZero) f->unwrapFreqs(mFftSize);

    // The cut-off's state for the final stage: -4 (not needed, or estimated and smoothed over
    // half a window), 0 (given in mRawVuf, not smoothed).
    if (!vuf) {
      f->mRawVuf = static_cast<float>(std::max(h.mVUF, 0.0));
      f->mVufAux2 = 0.0f;
      h.mVUF = -4.0;
    } else if (h.mVUF >= 0.0 && !mVufEstimating) {
      h.mSinFreqLimit = 0.0;
      f->mRawVuf = static_cast<float>(h.mVUF);
      f->mVufAux2 = 0.0f;
      h.mVUF = 0.0;
    } else {
      double aux1 = 0.0;
      float aux2 = 0.0f;
      int demodFirst = -1;
      if (h.mVUF < 0.0) mVufEstimating = true;
      if (h.mVUF < 0.0 && reanalyseForVuf(f, energy, demodFirst))
        f->mRawVuf = getVufFromSinuoids2(&mDemodFrame, demodFirst, aux1, aux2);
      else
        f->mRawVuf = getVufFromSinuoids2(f, first, aux1, aux2);
      h.mSinFreqLimit = aux1;
      f->mVufAux2 = aux2;
    }

    if (!f->mOriCplx.empty()) {
      h.mPeakCplxValid = -1;
      int const K = f->mBinMask.size();
      h.mPeakCplx.resize(K);
      int const n = std::min(K, f->mOriCplx.size());
      unsigned char const* mask = f->mBinMask.data();
      cplx<float> const* ori = f->mOriCplx.data();
      cplx<float>* peak = h.mPeakCplx.data();
      int const last = sinusoidalBins(mask, ori, n, peak);
      if (last >= 0) h.mLastSinBin = last;
      if (n < K) std::fill(peak + n, peak + K, cplx<float>());
    }
  }
  return it;
}

QLN_END_NAMESPACE
