// The error function and its inverse in single precision: the transient detection turns a
// confidence into a threshold in standard deviations with them, and its report the reverse.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// erf(x), from W. J. Cody's rational Chebyshev approximations in three ranges of |x|.
float f_erf(float x);

// The inverse of erf for y >= -0.7; the largest float for y >= 1. A y below -0.7 is fatal.
float f_erfinv(float y);

QLN_END_NAMESPACE
