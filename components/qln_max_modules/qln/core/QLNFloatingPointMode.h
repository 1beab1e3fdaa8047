// Scope guard of every engine entry point: round-to-nearest with denormal results flushed
// to zero for the calling thread, and the caller's setting back on the way out.
#pragma once

#include <cstdint>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

namespace qln_internal {

class QLNFloatingPointMode {
 public:
  // `label` names the entry point that placed the guard (not copied; a literal).
  explicit QLNFloatingPointMode(char const* label);
  QLNFloatingPointMode(QLNFloatingPointMode const&) = delete;
  QLNFloatingPointMode& operator=(QLNFloatingPointMode const&) = delete;
  // Gives back only the rounding and flush-to-zero bits; status flags raised meanwhile stay.
  ~QLNFloatingPointMode();

  char const* label() const { return mLabel; }

 private:
  char const* mLabel;
  // What was found on entry: on x86 the x87 control word and MXCSR, on AArch64 the FPCR
  // (in mSavedControl), elsewhere the rounding mode of <cfenv>.
  uint32_t mSavedControl = 0;
  uint32_t mSavedMxcsr = 0;
};

}  // namespace qln_internal

QLN_END_NAMESPACE
