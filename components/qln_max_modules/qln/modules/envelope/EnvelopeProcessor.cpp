// Construction of the envelope processor from the analysis parameters of its input.
#include "qln/modules/envelope/EnvelopeProcessor.h"

#include "qln/core/ParametresAnalyseur.h"

QLN_BEGIN_NAMESPACE

EnvelopeProcessor::EnvelopeProcessor(Globals* globals, ParametresAnalyseur const& params, bool vufOn, int channel,
                                     int track)
    : mGlobals(globals), mChannel(channel), mTrack(track), mVufOn(vufOn), mNeedSinPeakModels(params.mVuRep) {}

QLN_END_NAMESPACE
