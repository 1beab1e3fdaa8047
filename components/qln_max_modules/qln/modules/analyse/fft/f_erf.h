// Single-precision error function and its inverse, used to turn a detection confidence into
// a threshold on a normalised (Gaussian) deviation and back.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

float f_erf(float x);

// The inverse on (-0.7, 1): the largest float for q >= 1; below -0.7 the engine stops
// (KernelExit) with "erfinv not defined for negative confidence".
float f_erfinv(float q);

QLN_END_NAMESPACE
