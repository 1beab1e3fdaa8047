// The engine's message output: formatting, printing through the report-message callback,
// aligned parameter listings, fatal errors and the process-wide quiet flag.
#pragma once

#include <atomic>
#include <string>

#include "qln/foundations/qln_namespace.h"

#if defined(__GNUC__)
#define QLN_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QLN_PRINTF_FORMAT(fmt, args)
#endif

QLN_BEGIN_NAMESPACE

namespace qln_internal {
// Non-zero mutes every message. Process-wide; set by set_quiet and never cleared. Atomic
// because one engine's pre-scan may set it while another engine prints.
extern std::atomic<int> l_quiet;
}  // namespace qln_internal

// Formats printf-style (at most 2047 characters), assigns the result to `out`, returns `out`.
std::string& CreateMessageString(std::string& out, char const* format, ...) QLN_PRINTF_FORMAT(2, 3);

// Print through the report-message callback unless quiet. Two names so that callers can
// say what they print.
void ComplexMessage(char const* format, ...) QLN_PRINTF_FORMAT(1, 2);
void ComplexWarning(char const* format, ...) QLN_PRINTF_FORMAT(1, 2);

// As ComplexMessage, under the message lock, so that lines of several threads do not mix.
void ComplexMessageBlocked(char const* format, ...) QLN_PRINTF_FORMAT(1, 2);

// Prints one line of a parameter listing: the format's ":" lands in column 32.
void ComplexParamMess(char const* format, ...) QLN_PRINTF_FORMAT(1, 2);

// Formats the message (at most 1023 characters) and throws KernelExit(-42, text).
// Prints nothing itself: the catcher prints or stores the text.
[[noreturn]] void MessageDie(char const* format, ...) QLN_PRINTF_FORMAT(1, 2);

// Mutes all engine messages for the rest of the process.
void set_quiet();

QLN_END_NAMESPACE
