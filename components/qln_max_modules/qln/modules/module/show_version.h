// The engine's version banner, printed when the version or the help is asked for.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

void show_version();

// The build year of a build date such as "Apr 19 2017": the first blank-separated word (of
// at most four) whose value is above 2000, else "2007".
std::string buildYearOf(char const* buildDate);

QLN_END_NAMESPACE
