// The restart factor of a frame's attack peaks: the transient level times the engine's
// compensation for the synthesis overlap at the frame's mean stretch.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna;
class Globals;

// The transient level of the frame times the compensation of the overlap W / (s * step); the
// level alone where the phase synchronisation marked the transient as staying in place, whose
// frames before the attack keep their share of it.
float getAmpRestartFac(Globals* g, ParameterHandler<false> const& ampFac, DataFrameAna const* ana);

QLN_END_NAMESPACE
