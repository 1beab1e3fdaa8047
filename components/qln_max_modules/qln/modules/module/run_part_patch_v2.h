// Entry routine of a worker thread of the chain: runs one thread part to the end of data.
#pragma once

#include <cstdint>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// `part` is the PartPatch the thread runs; returns the part's run result.
uint32_t run_part_patch_v2(void* part);

QLN_END_NAMESPACE
