// The engine's message output: every function here ends in the report-message callback,
// except MessageDie, which turns its text into a KernelExit.

#include "qln/foundations/QLNMessageOutput.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "qln/foundations/ErrorFile.h"
#include "qln/foundations/LibraryMutexes.h"
#include "qln/foundations/QLNCallbacks.h"
#include "qln/foundations/QLNError.h"

QLN_BEGIN_NAMESPACE

namespace qln_internal {
std::atomic<int> l_quiet{0};
}  // namespace qln_internal

namespace {

constexpr int kMessageBufferSize = 2048;
constexpr int kDieBufferSize = 1024;
constexpr int kParamColonColumn = 32;
constexpr int kParamLineEnd = 218;  // first column that is never written

// Before the library is initialised the table is empty; print to the error stream then
// rather than lose the message.
void report(char const* format, va_list args) {
  if (gQLNCallbacks.reportmessage) {
    gQLNCallbacks.reportmessage(format, args);
  } else {
    FILE* const out = errfile;
    std::vfprintf(out ? out : stderr, format, args);
  }
}

void reportUnlessQuiet(char const* format, va_list args) {
  if (!qln_internal::l_quiet) report(format, args);
}

}  // namespace

std::string& CreateMessageString(std::string& out, char const* format, ...) {
  char buffer[kMessageBufferSize];
  va_list args;
  va_start(args, format);
  int const n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) buffer[0] = '\0';
  out.assign(buffer);
  return out;
}

void ComplexMessage(char const* format, ...) {
  va_list args;
  va_start(args, format);
  reportUnlessQuiet(format, args);
  va_end(args);
}

void ComplexWarning(char const* format, ...) {
  va_list args;
  va_start(args, format);
  reportUnlessQuiet(format, args);
  va_end(args);
}

void ComplexMessageBlocked(char const* format, ...) {
  if (qln_internal::l_quiet) return;
  va_list args;
  va_start(args, format);
  {
    std::lock_guard<std::mutex> lock(qln_internal::mutex_debug_messages);
    report(format, args);
  }
  va_end(args);
}

void ComplexParamMess(char const* format, ...) {
  if (qln_internal::l_quiet) return;
  char line[kParamLineEnd + 2];
  for (int i = 0; i < kParamColonColumn; ++i) line[i] = ' ';
  int column = 1;
  for (char const* c = format; *c && column < kParamLineEnd; ++c) {
    if (*c == ':') {
      line[kParamColonColumn] = ':';
      column = kParamColonColumn + 1;
    } else {
      line[column++] = *c;
    }
  }
  line[column] = '\n';
  line[column + 1] = '\0';

  va_list args;
  va_start(args, format);
  report(line, args);
  va_end(args);
}

void MessageDie(char const* format, ...) {
  char buffer[kDieBufferSize];
  va_list args;
  va_start(args, format);
  int const n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) buffer[0] = '\0';
  throw KernelExitError(-42, buffer);
}

// The flag is process-wide and never cleared: a host that mutes one engine instance mutes
// them all for the rest of the process.
void set_quiet() { qln_internal::l_quiet = 1; }

QLN_END_NAMESPACE
