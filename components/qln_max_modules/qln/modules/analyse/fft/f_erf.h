// Single-precision error function and its inverse, used to turn a detection confidence into
// a threshold on a normalised (Gaussian) deviation and back.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// erf(x), from W. J. Cody's rational Chebyshev approximations in three ranges of |x|.
float f_erf(float x);

// The inverse for q >= -0.7, to about 1e-3: the largest float for q >= 1; below -0.7 the
// engine stops (KernelExit) with "erfinv not defined for negative confidence".
float f_erfinv(float q);

QLN_END_NAMESPACE
