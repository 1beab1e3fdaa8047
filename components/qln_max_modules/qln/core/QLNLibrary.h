// One-time start-up of the engine library: the process-wide locks and the choice of the
// callback set (program or library).
#pragma once

#include <mutex>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

namespace qln_internal {
// Process-wide locks. They exist from process start (static storage), so taking one before
// initLibrary is harmless; initLibrary is still the documented start-up point.
extern std::mutex mutex_init_qln;            // serialises initLibrary
extern std::mutex mutex_debug_messages;      // one message block printed at a time
extern std::mutex mutex_langmessages;        // loading of the message catalogue
extern std::mutex mutex_lastErrMessage;      // the interface's stored error text
extern std::mutex mutex_convolution_kernel;  // the resamplers' shared kernel tables
extern std::mutex mutex_errfile;             // set_errorfile
extern std::mutex mutex_callbacks;           // init_qln_callbacks
}  // namespace qln_internal

// Runs once per process (later calls return at once); the first caller's mode fixes the
// callback set: true for the program set, false for the library set. Returns true.
bool initLibrary(bool programMode);

// Installs the program set (true) or the library set (false) into gQLNCallbacks and points
// errfile at the standard error stream; only the first call has an effect.
void init_qln_callbacks(bool programMode);

QLN_END_NAMESPACE
