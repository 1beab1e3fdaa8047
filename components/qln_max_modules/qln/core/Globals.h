// One engine instance: every parameter record, the breakpoint functions, the windows and
// the chain state of one run of the engine.
#pragma once

#include "qln/core/P_handle.h"

QLN_BEGIN_NAMESPACE

class Globals : public P_handle {
 public:
  Globals() = default;
  ~Globals() override = default;

  // Breakpoint functions (BreakPointDesc) and the three MBPF pairs go here.

  // Per engine input: analysis and synthesis windows, window mutex, built flag and the
  // window-size list go here.
};

QLN_END_NAMESPACE
