// Reads the (time, value) pairs of a text breakpoint file for the engine's breakpoint
// functions and tables, with the fatal, catalogue-worded errors they share.
#pragma once

#include <cstdio>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Opens the file on construction and closes it with the reader. Every problem stops the
// engine (KernelExit -42): a file that cannot be opened, a line without two numbers, a time
// before the one of the previous line, and a file that holds no pair at all.
class BreakPointTextReader {
 public:
  explicit BreakPointTextReader(char const* fileName);
  ~BreakPointTextReader();
  BreakPointTextReader(BreakPointTextReader const&) = delete;
  BreakPointTextReader& operator=(BreakPointTextReader const&) = delete;

  // The next pair; false at end of file once at least one pair was read.
  bool next(double& time, double& value);

 private:
  char const* mName;
  std::FILE* mFile;
  int mCount = 0;
  double mLastTime = 0;
};

QLN_END_NAMESPACE
