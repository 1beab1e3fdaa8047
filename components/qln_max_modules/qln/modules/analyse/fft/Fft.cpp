// The FFT analysis's ownership of its envelope processor and its questions to it.
#include "qln/modules/analyse/fft/Fft.h"

#include "qln/modules/envelope/EnvelopeProcessor.h"

QLN_BEGIN_NAMESPACE

Fft::Fft() = default;
Fft::~Fft() = default;

bool Fft::envNeedSinPeakModels(EnvelopeProcessor const* ep) const { return ep && ep->mNeedSinPeakModels; }

QLN_END_NAMESPACE
