// The pre-scan of the argument vector: verbosity and log file are set before the main parse
// so that its messages already go to the right place.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// "-quiet" mutes the engine; "-logfile <name>" redirects the error stream. Malformed forms
// throw ParameterError.
void leccmd_initverb(int argc, char const* const* argv);

QLN_END_NAMESPACE
