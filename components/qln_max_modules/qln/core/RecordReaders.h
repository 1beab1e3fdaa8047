// The readers of an instance's record queue: each takes the records of its kind from the
// front, as many as asked for, and stops at the first record of another kind.
#pragma once

#include "qln/modules/frames/IODataTag.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class P_handle;

// Each copies up to n payloads into `out`, returns how many, and stores the number of records
// still queued in *level when level is given. Consumed records stay in the queue's pool for
// reuse. Nothing is delivered before the instance returns records.
int getOutput(P_handle* h, ComplexSpecInfo* out, int n, int* level);
int getOutput(P_handle* h, AmPhFrSpecInfo* out, int n, int* level);
int getOutput(P_handle* h, TransientInfo* out, int n, int* level);
// Band edges go into the caller's arrays, at most `capacity` each; `count` gets the band count.
int getOutput(P_handle* h, ExtendedTransientInfo* out, int n, int* level);
int getOutput(P_handle* h, F0Info* out, int n, int* level);
int getOutput(P_handle* h, FormantInfo* out, int n, int* level);
int getOutput(P_handle* h, VufInfo* out, int n, int* level);
// Whole-frame records: the caller supplies one frame per entry, assigned from the record's.
int getOutput(P_handle* h, DataFrame** out, int n, int* level);

QLN_END_NAMESPACE
