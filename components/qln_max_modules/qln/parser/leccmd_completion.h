// The completion after the argument loop: settings that depend on several flags (frame
// codes, window sizes, defaults of the second input, averaging, oversampling) and the four
// combinations that cannot work.
#pragma once

#include "qln/foundations/qln_namespace.h"
#include "qln/parser/ParseState.h"

QLN_BEGIN_NAMESPACE

void completeParameters(ParseState& s);

QLN_END_NAMESPACE
