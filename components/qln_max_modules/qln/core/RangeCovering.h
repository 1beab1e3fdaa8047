// Growing a handle's recycling pools for a range of stretches and transpositions, in the
// thread that asks for it, while another thread may be running the handle's chain.
#pragma once

#include "qln/core/CoveredRange.h"
#include "qln/core/QLNConfigInfo.h"

QLN_BEGIN_NAMESPACE

// Every instance of the handle (its pre-processor's too) covers `range`; throws std::bad_alloc.
// False when a part stopped at its memory budget short of the range.
bool coverRange(QLNConfigInfo& handle, CoveredRange const& range);

QLN_END_NAMESPACE
