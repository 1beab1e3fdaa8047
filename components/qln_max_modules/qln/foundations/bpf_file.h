// Breakpoint records and their files: loads and saves the (time, value) pairs of a text or
// binary breakpoint file; failures are results (null, false, -1), never exceptions.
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

// Inserts (x, y) keeping the abscissae ascending: before the first point when x is not above
// it, after the last when not below it, else in order, an equal abscissa inside replacing
// that point's value. A full record grows by 256 points; false when it cannot.
bool bpf_AddBreakPoint(BreakPoint* record, float x, float y);

// A text that is a whole number ("3.5") gives the constant record (0, value); any other text
// is a file name for bpf_LoadBreakPoint. Null when neither loads.
BreakPoint* bpf_LoadBreakPointOrConst(char const* text, int selector);

// Null, "" and "-" name the standard streams: input for mode 0, output for modes 1 and 2.
// Modes 0, 1, 2 open a file for "r", "w", "w+"; other modes, container formats and unknown
// formats give null.
std::FILE* bpf_OpenFile(char const* name, int mode, BPFFormat format, void* containerArgument);

// Closes a stream of bpf_OpenFile; the standard streams are only flushed, never closed. False
// when flushing or closing fails, or for an unknown format ("unknown BPFFormat" on standard
// error, the stream left open).
bool bpf_CloseFile(std::FILE* stream, BPFFormat format);

// Writes every point as "%f\t%f\n" lines (text formats) or native float pairs (binary);
// a standard name writes to standard output. False when nothing could be opened or any write
// or close failed, for container and unknown formats, and for a null record.
bool bpf_SaveBreakPoint(char const* name, BreakPoint const* record, BPFFormat format);

// "bpf library version 1.1  Compiled <date> <time> by unknown Unix user.\n"
char const* bpf_get_version();

// The library is built without the container format: nothing opens, nothing happens.
std::FILE* bpf_SdifOpenRead(char const* name, bool standardName, std::FILE* stream, BPFFormat format);
std::FILE* bpf_SdifOpenWrite(char const* name, bool standardName, std::FILE* stream, BPFFormat format, void* argument);
void bpf_SdifClose(std::FILE* stream);
void bpf_SdifInit();
void bpf_SdifDeInit();
void bpf_SdifPrintVersion();

inline int bpf_GetBreakPointNb(BreakPoint const* record) { return record->count; }
inline float* bpf_GetBreakPointVectX(BreakPoint* record) { return record->x; }
inline float* bpf_GetBreakPointVectY(BreakPoint* record) { return record->y; }
inline float const* bpf_GetBreakPointVectX(BreakPoint const* record) { return record->x; }
inline float const* bpf_GetBreakPointVectY(BreakPoint const* record) { return record->y; }

QLN_END_NAMESPACE
