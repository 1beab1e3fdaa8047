// One engine instance: every parameter record, the breakpoint functions, the windows and
// the chain state of one run of the engine.
#pragma once

#include "qln/core/P_handle.h"
#include "qln/foundations/BreakPointDesc.h"
#include "qln/foundations/MBPF.h"

QLN_BEGIN_NAMESPACE

class Globals : public P_handle {
 public:
  Globals() = default;
  ~Globals() override = default;

  // The time-varying parameters: transpositions, dilation and window sizes.
  BreakPointDesc mBreakPoints;
  // Per input track: a fundamental-frequency table (zero-aware), a second table, and the
  // voiced/unvoiced cut-off frequency.
  MBPF mMbpfA[2] = {MBPF(true, true), MBPF(true, true)};
  MBPF mMbpfB[2];
  MBPF mVufBpf[2];

  // Per engine input: analysis and synthesis windows, window mutex, built flag and the
  // window-size list go here.
};

QLN_END_NAMESPACE
