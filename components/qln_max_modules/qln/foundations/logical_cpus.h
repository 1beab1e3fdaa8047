// The number of logical processors, the default limit of the engine's worker threads.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// At least 1, also where the system does not say.
int get_number_of_logical_cpus();

QLN_END_NAMESPACE
