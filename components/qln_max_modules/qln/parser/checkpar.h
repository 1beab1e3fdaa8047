// The consistency check of a parsed instance: refuses combinations that cannot be processed,
// completes or corrects values that depend on several flags (with warnings), and composes
// each input's reading mode.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;

// Throws ParameterError ("checkpar::\n") at the first failing rule; corrections made by
// earlier rules stay.
void checkpar(Globals* g);

QLN_END_NAMESPACE
