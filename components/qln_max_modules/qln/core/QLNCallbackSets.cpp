// The two ready-made callback sets. The program set prints to the engine's error stream;
// the library set stores progress in the handle and turns errors into KernelExit.

#include "qln/core/QLNCallbackSets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "qln/core/P_handle.h"
#include "qln/foundations/ErrorFile.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/icanal/Module_Horloge.h"

// Gives the engine two interchangeable ways to report to the outside. The program functions write
// text and progress to errfile, and their exit function ends the process. The library functions
// leave the host process running: progress goes into fields of the handle, while errors and panics
// leave as exceptions. Both message functions obey l_quiet, but the program set's panic prints
// regardless of it.
QLN_BEGIN_NAMESPACE

namespace {
constexpr int kErrorTextSize = 1024;
}  // namespace

// --- program set -----------------------------------------------------------------------

void prg_stdcbk_reportmessage(char const* format, va_list args) {
  if (qln_internal::l_quiet) return;
  std::vfprintf(errfile, format, args);
}

void prg_stdcbk_panic(char const* text) {
  std::fprintf(errfile, "**** PANIC: %s \n", text ? text : "");
  KernelExit(-1);
}

void prg_stdcbk_setprogressstring(P_handle*, char const* text) {
  FILE* const out = errfile;
  std::fprintf(out, "%s\n", text ? text : "");
  std::fflush(out);
}

// The leading carriage return goes back to the line start, so each report overwrites the previous
// one. Without a clock in info nothing more is printed. With start 2, duration 8 and current 4 the
// line shows 4.0000 sec and 25.0%; a duration of zero or less drops the percentage.
void prg_stdcbk_reportprogress(P_handle*, double start, double duration, double current, void* info) {
  FILE* const out = errfile;
  std::fputs("\r", out);
  if (!info) return;
  auto const* clock = static_cast<Module_Horloge const*>(info);
  std::fprintf(out, "%s", clock->indentText());

  double const seconds = std::max(0.0, current);
  // Bit 0 of the clock's flags selects plain text; otherwise escape codes switch to reverse video
  // and back.
  bool const plain = clock->mFlags & 1;
  if (duration > 0) {
    double const percent = std::max(0.0, (current - start) * 100.0 / duration);
    if (plain)
      std::fprintf(out, "Progress: %.4f sec. %.1f%%", seconds, percent);
    else
      std::fprintf(out, "\033[7mProgress: %.4f sec. (%.1f%%)\033[0m", seconds, percent);
  } else {
    if (plain)
      std::fprintf(out, "Progress: %.4f sec.", seconds);
    else
      std::fprintf(out, "\033[7mProgress: %.4f sec.\033[0m", seconds);
  }
}

void prg_stdcbk_closeprogress(P_handle*) { std::fputs("\n\n", errfile); }

void prg_stdcbk_exitqln(int code) { std::exit(code); }

// --- library set -----------------------------------------------------------------------

void so_stdcbk_reportmessage(char const* format, va_list args) {
  if (qln_internal::l_quiet) return;
  FILE* const out = errfile;
  std::vfprintf(out, format, args);
  std::fflush(out);
}

void so_stdcbk_reporterror(char const* format, va_list args) {
  // The arguments are read twice, for the log file and for the exception text.
  FILE* const out = errfile;
  // The exception carries the text in either case, so quiet mode or stderr only drops the printed
  // copy.
  if (!qln_internal::l_quiet && out != stderr) {
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(out, format, copy);
    va_end(copy);
  }
  char text[kErrorTextSize];
  // Longer messages are cut to 1023 characters plus the terminator; a formatting failure gives an
  // empty text.
  if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
  throw KernelExitError(-1, text);
}

void so_stdcbk_panic(char const* text) {
  if (!text) text = "";
  FILE* const out = errfile;
  if (!qln_internal::l_quiet && out != stderr) std::fprintf(out, "**** PANIC: %s \n", text);
  throw KernelExitError(-1, text);
}

void so_stdcbk_setprogressstring(P_handle* handle, char const* text) {
  if (!handle) return;
  handle->mStatus = "Quillon ";
  handle->mStatus += text ? text : "Computing ...";
}

void so_stdcbk_reportprogress(P_handle* handle, double start, double duration, double current, void*) {
  if (!handle) return;
  // A fraction, not a percentage: start 2, duration 8 and current 4 store 0.25.
  handle->mPosition = duration > 0 ? (current - start) / duration : 0.0;
  handle->mProgressReported = 1;
}

void so_stdcbk_closeprogress(P_handle*) {}

void so_stdcbk_exitqln(int) {}

QLN_END_NAMESPACE
