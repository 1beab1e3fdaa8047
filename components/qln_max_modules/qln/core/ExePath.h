// The directory of the running program, from which the message catalogue is found.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Sets `out` to the directory part of `programPath` (up to and including its last "/" or
// "\"); a bare program name is first looked up in PATH. `out` is empty when there is no
// directory part. Returns 0 for a null path, else 1.
int getExePath(char const* programPath, std::string& out);

QLN_END_NAMESPACE
