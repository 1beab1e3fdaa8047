// The FFTW planner is not thread-safe: every plan is made and destroyed under one lock,
// the innermost of the library, with flags chosen by the process-wide planning rigor.
#pragma once

#include <mutex>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

// Taken last: never lock a list or record mutex while holding it.
std::mutex& plannerMutex();

// FFTW flags for a new plan of size n under the current rigor.
unsigned planFlags(int n);

}  // namespace libfft
QLN_END_NAMESPACE
