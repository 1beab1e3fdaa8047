// Short-sample and two-input processing on a handle: pending changes applied once, then both inputs fed
// to the instance together, as float samples or as shorts scaled into [-1, 1].
#pragma once

#include "qln/core/qln_interface.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// The instance's output level, or -1 (the pending changes then stay pending when applying
// them failed; the engine's own failures store their text).
// One input of short samples scaled into [-1, 1], through the handle's own processing
// (pre- and post-processors included).
int process(QLN_handleS* h, short const* in, int frames);
int process2(QLN_handleS* h, float const* in1, float const* in2, int frames);
int process2(QLN_handleS* h, short const* in1, short const* in2, int frames);

QLN_END_NAMESPACE
