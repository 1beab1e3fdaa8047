// The engine-wide transient compensation by overlap: for overlaps 0 .. 23 the amplitude
// factor that restores a transient's level once overlapping frames are reset at it.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class SWindow;

// Builds the instance's table (mTransCompA, mTransCompB) from `window` once; later calls,
// from any analysis or synthesis of the instance, find it built.
void buildTransientCompensation(Globals& globals, SWindow const& window);

QLN_END_NAMESPACE
