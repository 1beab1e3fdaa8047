// The engine's help: a plain usage text, or the same help with the bracket mark-up from
// which the HTML help pages are made. Printed through the message output; no file is written.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// helpArg null or shorter than 3 characters: the banner and the short usage. "-h<c>" prints
// the sections that letter c selects ('a' all); "-h<c>html" frames them as an HTML page.
void usage(char const* programPath, char const* helpArg);

// Prints "\n", the catalogue text of `key` filled printf-style with the arguments (unless
// the engine is quiet), and "\n".
void MESSAGE_with_args(char const* key, ...);

QLN_END_NAMESPACE
