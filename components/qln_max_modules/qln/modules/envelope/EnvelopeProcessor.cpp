// Construction of the envelope processor from the analysis parameters of its input, its
// sizing, report and per-stream reset.
#include "qln/modules/envelope/EnvelopeProcessor.h"

#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNMessages.h"

QLN_BEGIN_NAMESPACE

namespace {
bool isFileOrSlot(std::string const& text) {
  return !text.empty() && text.find_first_not_of("0123456789.eE+-") != std::string::npos;
}
}  // namespace

EnvelopeProcessor::EnvelopeProcessor(Globals* globals, ParametresAnalyseur const& params, bool shapeInvariant,
                                     int, int track)
    : mGlobals(globals),
      mInputIndex(track),
      mShapeInvariant(shapeInvariant),
      mUseTrueEnv(params.mEnvCode == 267),
      mEnvPreservation(params.mEnvP),
      mNeedSinPeakModels(params.mVuRep),
      mClassSinusoids(params.mVuRep),
      mGlottalAnalysis(params.mEnvCode == 267 && (!params.mEnvRd.empty() || !params.mEnvGlPar2.empty())),
      mGciEstimation(params.mEnvGlMrk),
      mEnvScaling(params.mEnvScal != 0 || !params.mEnvScalPar.empty()),
      mEnvWarping(!params.mEnvWarp.empty()),
      mDynamicScaling(isFileOrSlot(params.mEnvScalPar)),
      mGlottalModification(!params.mEnvRdNew.empty() || !params.mEnvGlNew1.empty() || !params.mEnvGlNew2.empty() ||
                           !params.mEnvGlNew3.empty()) {}

void EnvelopeProcessor::setSize(int fftSize, double sampleRate) {
  mFftSize = fftSize;
  mSampleRate = sampleRate;
  mWorkA.reserve(fftSize / 2 + 1);
  mWorkB.reserve(fftSize / 2 + 1);
}

void EnvelopeProcessor::print() const {
  if (mEnvScaling) ComplexParamMess(LookupMessage("analyse-fft:envscaling"), LookupMessage("general:on"));
}

void EnvelopeProcessor::resetStream() {
  mWorkA.clear();
  mWorkB.clear();
}

QLN_END_NAMESPACE
