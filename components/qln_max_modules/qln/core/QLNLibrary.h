// One-time start-up of the engine library: the choice of the callback set (program or
// library); the process-wide locks it documents live with the foundations.
#pragma once

#include "qln/foundations/LibraryMutexes.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Runs once per process (later calls return at once); the first caller's mode fixes the
// callback set: true for the program set, false for the library set. Returns true.
bool initLibrary(bool programMode);

// Installs the program set (true) or the library set (false) into gQLNCallbacks and points
// errfile at the standard error stream; only the first call has an effect.
void init_qln_callbacks(bool programMode);

QLN_END_NAMESPACE
