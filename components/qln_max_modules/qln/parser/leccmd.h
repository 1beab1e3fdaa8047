// The argument-vector parser: walks the vector once, writes what each flag asks into the
// instance and its parameter records, then completes the settings that depend on several
// flags. `checkpar` judges the result afterwards.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;

// True when the caller must stop without processing: a usage or help text was printed, or
// the call was information-only. Refusals throw ParameterError (fatal flags KernelExit);
// what earlier arguments wrote stays in `globals`.
bool leccmd(int argc, char const* const* argv, Globals* globals, bool infoOnly);

// True when every argument after the program name asks only for information: "-h...",
// "-xp_pipe...", "-mt" (with an optional value of digits), "-nmt", "-v", "-vv".
bool isInfoOnlyCall(int argc, char const* const* argv);

QLN_END_NAMESPACE
