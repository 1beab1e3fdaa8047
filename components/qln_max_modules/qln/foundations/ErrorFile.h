// The engine's error stream, where the callbacks print, and its redirection to a log file.
#pragma once

#include <atomic>
#include <cstdio>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// The standard error stream until set_errorfile redirects it. Atomic because one engine may
// redirect it while another prints; a printer loads it once per call.
extern std::atomic<FILE*> errfile;

// "stderr" selects the standard error stream, any other name a file opened for appending.
// A file that cannot be opened leaves the stream as it is, with a warning. Never throws.
void set_errorfile(char const* name);

namespace qln_internal {
// Back to the standard error stream; done by the first installation of the callbacks.
void resetErrorFileToStderr();
}  // namespace qln_internal

QLN_END_NAMESPACE
