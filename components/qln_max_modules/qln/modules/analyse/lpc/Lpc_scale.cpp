// The LPC analysis's envelope scaling: the envelope processor's static or dynamic rescaling
// of a frame's all-pole envelope with the window's energy normalisation, directly for the
// factors 1, -1 and 0 and through the log amplitudes otherwise.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lorvek/lorvek_fast_math.h"
#include "lorvek/lorvek_vexp.h"
#include "qln/core/Globals.h"
#include "qln/modules/analyse/lpc/Lpc.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/envelope/scaleAmpEnvelope.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

// Rescales a finished linear envelope in place, as the last amplitude step of writeEnvelope. The
// factors come from a dynamic curve or from two handlers read at the frame's time. When both
// static factors agree on 1, -1 or 0, each bin takes one multiplication, division or constant;
// otherwise the amplitudes go through logarithm, scaleAmpEnvelope and exponential. The output
// header's mWinNormFact must already be set, which run_analysis does before the envelope is
// written.
QLN_BEGIN_NAMESPACE

void Lpc::scaleEnvelope(DataFrame* out, float E) {
  // Serves both as the tolerance for comparing factors and as the amplitude floor before the
  // logarithm, which keeps the log at or above about -15.94 instead of minus infinity.
  constexpr float eps = 1.1920929e-7f;
  FrameHeaderExt const& ext = out->getHeaderExt("Lpc::scaleEnvelope");
  float const nf = ext.mWinNormFact;
  EnvelopeProcessor& ep = *mEnvProc;
  double const t = out->fhead.mInTime;
  RtParamVector const& rt = out->fhead.mRtParamIndex;

  FBpf_DynScale* dyn = nullptr;
  float r1 = -1.0f;
  if (ep.mDynScaleParams.hasSource()) {
    ep.mDynScaleParams.fct_interpol(out->fhead);
    dyn = &ep.mDynScaleParams.mCurr;
  } else {
    r1 = ep.mEnvScaling(t, rt);
  }
  float const r2 = ep.mEnvLevelScaling.isInitialised() ? ep.mEnvLevelScaling(t, rt) : 1.0f;
  bool const specNorm = analyseurFlagsOn();
  VectorSlice<float>& amp = out->mAmp;
  VectorSlice<float>& pha = out->mPha;
  int const n = amp.size();

  // A dynamic curve must not take the shortcuts, since r1 then holds only its initial -1.
  if (!dyn && std::fabs(r1 - r2) <= eps) {
    if (std::fabs(r1 - 1.0f) <= eps) {
      // writeEnvelope multiplies a non-inverse envelope by nf under the same flag, so the division
      // replaces that factor: with nf = 2 and E = 9, a bin holding 2g becomes 3g.
      float const g = specNorm ? std::sqrt(E) / nf : std::sqrt(E);
      for (int i = 0; i < n; ++i) amp[i] *= g;
      return;
    }
    if (std::fabs(r1 + 1.0f) <= eps) {
      // A zero of the model gives the largest float, not infinity.
      float const g = specNorm ? nf / std::sqrt(E) : 1.0f / std::sqrt(E);
      for (int i = 0; i < n; ++i) amp[i] = g / std::max(amp[i], FLT_MIN);
      return;
    }
    if (std::fabs(r1) <= eps) {
      for (int i = 0; i < n; ++i) amp[i] = 1.0f;
      return;
    }
  }

  // The buffer is free for reuse here: dapRoad is done with it and resizes and clears it on its
  // next frame.
  mWindowed.resize(n);
  float* x = mWindowed.data();
  for (int i = 0; i < n; ++i) x[i] = std::max(amp[i], eps);
  bool const vector = mAnalyseur && mAnalyseur->mGlobals && mAnalyseur->mGlobals->mSseSimple;
  if (vector) lorvek::fastmath::log_floats(x, x, n);
  else
    for (int i = 0; i < n; ++i) x[i] = std::log(x[i]);
  scaleAmpEnvelope(ep.mEnvScalingBase, mWindowed, r1, r2, E, nf, true, specNorm, dyn);
  float const phaseFactor = dyn ? -1.0f : r1;
  for (int i = 0; i < pha.size(); ++i) pha[i] *= phaseFactor;
  lorvek::sig_proc::exp_vec(mWindowed.data(), 1, amp.data(), amp.stride(), n, 1.0f, vector);
}

QLN_END_NAMESPACE
