// A host's access to an instance's breakpoint lists: their sizes, a range of entries, and
// the tail of a list replaced by new points.
#pragma once

#include "qln/core/qln_interface.h"
#include "qln/foundations/BreakPointDesc.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Entries of the list of `type`; -1 for a type outside 1..6 or a handle without instance.
int getBPFSize(QLN_handleS* h, BPTypeE type);
// Copies entries start .. start+count-1 in list order into times and values (either may be
// null); false, with nothing written, for a type outside 0..6 or a range outside the list.
bool getBPFEntries(QLN_handleS* h, BPTypeE type, int start, int count, double* times, double* values);
// Replaces the list's entries from start on by count (time, value) pairs and clears the
// pending changes; false, with nothing changed, for a bad type or range, a missing array
// or times that would go backwards.
bool setBPFEntries(QLN_handleS* h, BPTypeE type, int start, int count, double const* times, double const* values);
// Appends count (time, f0) points of `channel` to the instance's multi-channel f0 table (input
// 0), the channel's row made on first use; false, with nothing changed, for a channel the
// instance does not have, a negative count, a missing array or times that would go backwards.
// A count of 0 adds no row.
bool setMBpF0(QLN_handleS* h, int channel, int count, double const* times, double const* values);

QLN_END_NAMESPACE
