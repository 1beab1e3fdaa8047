// The FFT analysis method, base of the true-envelope and f0 analyses. Here: what the
// analysis asks of its envelope processor.
#pragma once

#include "qln/modules/module/AnalysisMethod.h"

QLN_BEGIN_NAMESPACE

class EnvelopeProcessor;

class Fft : public AnalysisMethod {
 public:
  // Whether `ep` (null when the analysis made none) needs sinusoidal peak models.
  bool envNeedSinPeakModels(EnvelopeProcessor const* ep) const;

  EnvelopeProcessor* mEnvProc = nullptr;  // owned by the analysis once it makes one
};

QLN_END_NAMESPACE
