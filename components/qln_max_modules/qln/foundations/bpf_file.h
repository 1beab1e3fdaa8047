// Breakpoint-record reader: loads the (time, value) pairs of a text or binary breakpoint
// file into two float arrays; failures are results (null, false, -1), never messages.
#pragma once

#include <cstdio>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// The points of one file; both arrays hold `capacity` entries of which `count` are read.
struct BreakPoint {
  int capacity;
  int count;
  float* x;
  float* y;
};

enum BPFFormat {
  eBPF_Container = 0,        // a container format without a reader here: never loads
  eBPF_ContainerAlt = 1,
  eBPF_Text = 2,             // lines of "time value"
  eBPF_TextDetected = 3,
  eBPF_Binary = 4,           // native-order pairs of 4-byte floats, no header
  eBPF_BinaryDetected = 5,
  eBPF_Unknown = 6,          // unreadable or empty
};

// Guesses the format from the first 100 bytes: text when all are printable or line
// white space, binary otherwise. False (format 6) when the file cannot be read or is empty.
bool bpf_CheckFileType(char const* name, BPFFormat* format);

// Reads a whole file; the name "-" reads standard input as text. Null when the file has no
// readable format, cannot be opened, or reading fails. The caller frees the record.
BreakPoint* bpf_LoadBreakPoint(char const* name, int selector);

// Reads every point of the given format from the stream into the record (count reset
// first); the count read, or -1 when the format is unknown or the arrays cannot grow.
int bpf_ReadBreakPoint(std::FILE* stream, BreakPoint* record, BPFFormat format, int selector);

// A new empty record of capacity 10, or null when allocation fails.
BreakPoint* bpf_NewBreakPoint();
void bpf_FreeBreakPoint(BreakPoint* record);

inline int bpf_GetBreakPointNb(BreakPoint const* record) { return record->count; }
inline float* bpf_GetBreakPointVectX(BreakPoint* record) { return record->x; }
inline float* bpf_GetBreakPointVectY(BreakPoint* record) { return record->y; }
inline float const* bpf_GetBreakPointVectX(BreakPoint const* record) { return record->x; }
inline float const* bpf_GetBreakPointVectY(BreakPoint const* record) { return record->y; }

QLN_END_NAMESPACE
