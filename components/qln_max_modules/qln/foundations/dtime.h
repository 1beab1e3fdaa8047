// The engine's process clock, for run-time reports.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Processor time used by the process, in seconds.
double dtime();

QLN_END_NAMESPACE
