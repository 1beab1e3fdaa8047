// Text breakpoint files as (time, value) pairs in non-decreasing time.

#include "qln/foundations/BreakPointTextReader.h"

#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/file_utils.h"
#include "qln/foundations/line_reader.h"

QLN_BEGIN_NAMESPACE

// A null name is refused like an empty one rather than read as no file.
BreakPointTextReader::BreakPointTextReader(char const* fileName)
    : mName(fileName ? fileName : ""), mFile(openParamFile(mName, false)) {}

BreakPointTextReader::~BreakPointTextReader() { std::fclose(mFile); }

bool BreakPointTextReader::next(double& time, double& value) {
  char const* line = next_line(mFile);
  if (!line) {
    if (mCount == 0) MessageDie("\n*** ERROR: %s\n", LookupMessage("brkpf:fileempty"));
    return false;
  }
  double t = 0, v = 0;
  next_number(&line, &t, NUM_DOUBLE, true);
  next_number(&line, &v, NUM_DOUBLE, true);
  if (mCount > 0 && t < mLastTime) MessageDie(LookupMessage("general:badtimeorder2"), mName, mLastTime, t);
  ++mCount;
  mLastTime = t;
  time = t;
  value = v;
  return true;
}

QLN_END_NAMESPACE
