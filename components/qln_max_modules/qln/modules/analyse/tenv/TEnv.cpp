// The true-envelope analysis method's set-up: its settings and the LSF start points, the
// connection (header record kind, reserved work vectors, the LSF transform's plan) and its
// report, which is the FFT analysis's.
#include "qln/modules/analyse/tenv/TEnv.h"

#include <algorithm>

#include "libfft/fft_plan_cache.h"
#include "libfft/fft_plan_prepare.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/ModuleTypes.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/envelope/EnvelopeProcessor.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

TEnv::TEnv(Module_Analyseur* shell, int channel) : Fft(shell, channel) {}

TEnv::~TEnv() = default;

void TEnv::init(ParametresAnalyseur* pa) {
  // The true envelope with its cepstrum in every frame; Fft::init keeps the envelope
  // processor for a true-envelope analysis.
  pa->mEnvCode = 267;
  mIsTEnv = true;
  Fft::init(pa);
  mOutCoefs = pa->mDataOutFlagGiven;
  mOutLSF = pa->mOutLsf;
  mLSFOrder = pa->mLsfOrder;
  mLSFMethod = pa->mLsfMethod;
  if (mOutLSF) {
    // The midpoints of p/2 equal parts of (-2, 2), for both polynomials.
    int const m = std::max(mLSFOrder / 2, 0);
    mvStartP.resize(m);
    mvStartQ.resize(m);
    for (int k = 0; k < m; ++k) {
      float const x = (k + 0.5f) * 2.0f / static_cast<float>(m) - 1.0f;
      mvStartP[k] = mvStartQ[k] = 2.0 * static_cast<double>(x);
    }
  }
  mInverse = chainetocode(pa->mAnaType) == eTEnvInv ? 1 : 0;
  if (mFftSize / 2 < mTEnvOrder) MessageDie(LookupMessage("analyse-tenv:ordertolarge"), mTEnvOrder, mFftSize / 2);
}

void TEnv::fct_connect(Module_Analyseur* shell, DataFrame* in) {
  Fft::fct_connect(shell, in);
  connectRecords(shell);
}

void TEnv::connectRecords(Module_Analyseur* shell) {
  int const N = mFftSize;
  if (mOutCoefs) {
    FrameHeaderExt& ext = shell->mOutput->getHeaderExt("TEnv::fct_connect");
    if (mOutLSF) {
      ext.mTransDetState = eLsfRecord;
      int const p = std::max(mLSFOrder, 0);
      mvPowSpec.reserve(N / 2 + 1);
      mvCplxSpec.reserve(N / 2);
      mvAutoCorr.reserve(N);
      mvARCoefs.reserve(p + 1);
      mvLSF.reserve(p);
      mvPolyP.reserve(p / 2 + 1);
      mvPolyQ.reserve(p / 2 + 1);
      mLsfWork.reserve(p);
      ext.mSpecInfo.reserve(p + 1);
      // The inverse transform of the autocorrelation runs through the analysis's own cache.
      if (!mTEnvFftList) mTEnvFftList = lf_create_cache();
      libfft::fft_plan_prepare<double>(N, false, mTEnvFftList);
    } else {
      ext.mTransDetState = eCepstrumRecord;
      ext.mSpecInfo.reserve(N / 2 + 1);  // the cepstrum is at most S/2 long
    }
  }
  if (!mEnvProc) throw InternalError("TEnv::fct_connect::", "Fft envelope processor is not initialized!", -1);
}

void TEnv::fct_print(Module_Analyseur* shell) { Fft::fct_print(shell); }

QLN_END_NAMESPACE
