// The directory of the running program, from which the message catalogue is found.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Sets `out` to the directory part of `programPath` (up to and including its last "/" or
// "\"); a bare program name is first looked up in PATH (split at ':'), then in "path"
// (split at ';'). `out` is empty when there is no directory part. False for a null path.
bool getExePath(char const* programPath, std::string& out);

QLN_END_NAMESPACE
