// Analysis parameters of one engine input, as the parser fills them and the analysis
// modules read them.
#pragma once

#include <cstdint>
#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class ParametresAnalyseur {
 public:
  std::string mWindowName = "hanning";  // analysis window, a window name of SWindow
  int32_t mFftSize = 0;                 // "-N"; 0 derived from the window
  bool mNs = false;        // normalisation of the analysis (set for "mask" analyses)
  bool mOutIsData = false;  // analysis only: no synthesis follows
  bool mVuRep = false;      // voicing replacement: sinusoidal peaks rebuilt from the envelope
};

QLN_END_NAMESPACE
