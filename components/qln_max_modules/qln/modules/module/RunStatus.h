// Run status of one module step: what a module's run (and an analysis method's step)
// tells the chain driver about the frame it was given.
#pragma once

#include <cstdint>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

constexpr int32_t ISEOF = -1;   // end of data: the output header carries mEndOfInput
constexpr int32_t ISZERO = 0;   // a frame was passed on
constexpr int32_t ISACTIV = 1;  // input taken, nothing ready yet: end the pass
constexpr int32_t ISSKIP = 2;   // a frame was passed on and more is held: resume here
constexpr int32_t ISLOOP = 3;   // treated like ISZERO by the driver
constexpr int32_t ISSYNC = 4;   // waiting for the other channels: resume here, end the pass

QLN_END_NAMESPACE
