// The refusal of a module kind that this build does not contain: its factory keeps its name
// and signature and ends the instance's creation instead of returning a module.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Throws InternalError (code -1) with "<subject> is not available in this version of
// Quillon!\n", or "<subject> not available ..." when `is` is false.
[[noreturn]] void throwModuleNotAvailable(char const* subject, bool is = true);

QLN_END_NAMESPACE
