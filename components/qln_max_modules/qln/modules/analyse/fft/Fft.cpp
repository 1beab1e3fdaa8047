// The FFT analysis's questions to its envelope processor.
#include "qln/modules/analyse/fft/Fft.h"

#include "qln/modules/envelope/EnvelopeProcessor.h"

QLN_BEGIN_NAMESPACE

bool Fft::envNeedSinPeakModels(EnvelopeProcessor const* ep) const { return ep && ep->mNeedSinPeakModels; }

QLN_END_NAMESPACE
