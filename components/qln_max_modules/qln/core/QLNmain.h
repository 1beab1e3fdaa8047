// The engine's main routine: an argument vector becomes a running instance, or (program
// mode) is run to the end of its input.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;

// Parses and checks the arguments, loads the catalogue, builds one patch per channel, cuts
// them into thread parts and starts the workers. Library mode (`autonomousMode` false)
// returns the instance, unrun, and throws engine errors to the caller (foreign ones wrapped
// as QLNError type 48, code -1); program mode runs the instance to the end unless the host
// feeds an input, prints errors to the error file and ends in the exit callback. Null when
// the instance was run to the end, when the parser asked to stop, or after a printed error;
// the instance is released on each of these paths and on every failure. The last three
// parameters are accepted and not used.
Globals* QLNmain(int argc, char const* const* argv, bool autonomousMode, void* reserved = nullptr, int reservedCount = 0,
                 char const* reservedText = "");

QLN_END_NAMESPACE
