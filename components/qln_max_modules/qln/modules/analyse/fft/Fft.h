// The FFT analysis method, base of the true-envelope and f0 analyses. Here: what the
// analysis asks of its envelope processor.
#pragma once

#include <memory>

#include "qln/modules/module/AnalysisMethod.h"

QLN_BEGIN_NAMESPACE

class EnvelopeProcessor;

class Fft : public AnalysisMethod {
 public:
  Fft();
  ~Fft() override;

  // Whether `ep` (null when the analysis made none) needs sinusoidal peak models.
  bool envNeedSinPeakModels(EnvelopeProcessor const* ep) const;

  std::unique_ptr<EnvelopeProcessor> mEnvProc;  // the analysis's own; null until it makes one
};

QLN_END_NAMESPACE
