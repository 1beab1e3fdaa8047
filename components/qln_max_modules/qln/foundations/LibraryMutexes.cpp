// The process-wide locks of the engine library.
#include "qln/foundations/LibraryMutexes.h"

QLN_BEGIN_NAMESPACE

namespace qln_internal {
std::mutex mutex_init_qln;
std::mutex mutex_debug_messages;
std::mutex mutex_langmessages;
std::mutex mutex_lastErrMessage;
std::mutex mutex_errfile;
std::mutex mutex_callbacks;
}  // namespace qln_internal

QLN_END_NAMESPACE
