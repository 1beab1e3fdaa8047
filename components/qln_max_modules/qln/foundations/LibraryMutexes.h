// The process-wide locks of the engine library. They are static objects and exist from
// process start, so taking one before the library's start-up is harmless.
#pragma once

#include <mutex>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

namespace qln_internal {
extern std::mutex mutex_init_qln;            // serialises initLibrary
extern std::mutex mutex_debug_messages;      // one message block printed at a time
extern std::mutex mutex_langmessages;        // loading of the message catalogue
extern std::mutex mutex_lastErrMessage;      // the interface's stored error text
extern std::mutex mutex_errfile;             // set_errorfile
extern std::mutex mutex_callbacks;           // init_qln_callbacks
}  // namespace qln_internal

QLN_END_NAMESPACE
