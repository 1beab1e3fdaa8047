// How the parser refuses and warns: ParameterError with the parser's context prefix and a
// catalogue text, framed warnings, and the fatal flags that stop the engine.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// "leccmd::\n" and the text, code -1.
[[noreturn]] void refuseText(std::string const& text);
// The same with another context prefix (e.g. "checkpar::\n").
[[noreturn]] void refuseTextIn(char const* context, std::string const& text);

// "%s : %s\n\n" with the unknown-flag text and the argument.
[[noreturn]] void refuseUnknownFlag(char const* arg);
// The missing-parameter text formatted with the flag.
[[noreturn]] void refuseMissing(char const* flag);
// Range texts: bounds and value as double, as int, or as int for list elements.
[[noreturn]] void refuseRangeF(double min, double max, char const* flag, double value);
[[noreturn]] void refuseRangeD(int min, int max, char const* flag, int value);
[[noreturn]] void refuseRangeI(int min, int max, char const* flag, int value);

// "\n*** WARNING: %s\n" with the text; silent in quiet mode.
void warnText(char const* text);
// "\n*** ERROR: %s\n" with the text: throws KernelExit (-42).
[[noreturn]] void dieText(char const* text);

QLN_END_NAMESPACE
