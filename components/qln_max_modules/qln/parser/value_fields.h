// Readers of flag values that write records of the instance: numbers or breakpoint files,
// orders for both analyses, stabilisation tables and modulation ranges.
#pragma once

#include "qln/core/Parametres.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class BPF;

// A value beginning with a digit, or '-' or '.' before a digit, is a number; anything else
// names a breakpoint file (or, for the mixing and gain letters, a text kept in the record).
// Letters: 'D' dilation, 'H' "-trans", 'h' "-transnc", 'k' "-transke", 'e' "-transenv",
// 'X' 'x' 'Y' 'y' 'q' mixing coefficients, 'g' gain.
void fileornumber(char const* value, char letter, Globals* globals);

// True when fileornumber reads the value as a number.
bool readsAsNumber(char const* value);

// Point-wise changes of every value of a breakpoint function.
void addToPoints(BPF& f, double v);
void scalePoints(BPF& f, double v);

// "a", "a::b" or "::b" into mLpcOrder / mTrueEnvOrder of the two analysis records.
void parseLpcOrder(ParametresAnalyseur& first, ParametresAnalyseur& second, char const* s);
void parseTrueEnvOrder(ParametresAnalyseur& first, ParametresAnalyseur& second, bool fromF0Max, char const* s);

// "def", one number, or pairs "x,y/x,y/..." into the 2-row stabilisation table.
void parseStabArgList(char const* s, ParametresAnalyseur& analysis);

// F[-F2],A[-A2][,R]; refuses malformed or non-positive parts naming `flag`.
void parseModulationArg(char const* flag, ModulationParams& m, char const* value);

QLN_END_NAMESPACE
