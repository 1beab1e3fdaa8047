// The engine's line reader for parameter and breakpoint text files: data lines without
// comments and blank lines, and blank-separated numbers with catalogue-worded fatal errors.
#pragma once

#include <cstdio>
#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// The conversion next_number applies.
enum num_type {
  NUM_FLOAT = 0,   // float
  NUM_INT = 1,     // int
  NUM_DOUBLE = 2,  // double
};

// The next data line (neither blank nor starting with "#") of at most 2047 characters, in a
// buffer of the calling thread that the next call overwrites; null at end of file.
char* next_line(std::FILE* stream);

// As next_line, the whole line stored in `line`; its text, or null at end of file.
char const* next_line2(std::FILE* stream, std::string& line);

// Skips blanks and tabs, converts one number of `type` into `out` and moves the cursor past
// the token (to the next blank, tab or end). True when a value was converted. When
// `mustSucceed` is set, a missing line, an exhausted line or a token that is not a number
// stops the engine (KernelExit -42) instead of returning false.
bool next_number(char const** cursor, void* out, num_type type, bool mustSucceed);
bool next_number(char** cursor, void* out, num_type type, bool mustSucceed);

QLN_END_NAMESPACE
