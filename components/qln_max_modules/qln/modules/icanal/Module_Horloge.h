// The clock of an input channel: start, current time and report interval of the progress
// report, with the indentation and direction that the progress line uses.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

struct Module_Horloge {
  double mStart = 0.0;       // seconds
  double mInterval = 0.0;    // report interval, stored positive
  double mTotal = 0.0;       // total duration handed to the progress report
  double mNow = 0.0;         // current time
  double mLastReport = 0.0;  // time of the last report
  std::string mIndent;       // TAB characters printed before the progress line
  unsigned char mFlags = 0;  // bit 0: made with a negative interval (backward clock)

  char const* indentText() const { return mIndent.c_str(); }
};

// A clock starting at `start` with `len` TABs of indentation; a negative `interval` sets
// the backward bit. Stops the engine (MessageDie) when memory runs out.
Module_Horloge* new_horloge(double start, double total, int len, double interval);
void delete_horloge(Module_Horloge* clock);

QLN_END_NAMESPACE
