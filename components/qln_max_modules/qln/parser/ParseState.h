// The state of one parse: the argument vector and its cursor, the instance being filled,
// and the switches that flags record for the completion after the loop.
#pragma once

#include <string>

#include "qln/core/Globals.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/parser/refusals.h"
#include "qln/parser/value_syntax.h"

QLN_BEGIN_NAMESPACE

// What the flags record during the loop and only the completion reads.
struct ParseSwitches {
  enum EnvScalChoice { eNoChoice, eScale, eNoScale };
  EnvScalChoice envScal = eNoChoice;
  bool envAnalysis[2] = {false, false};  // "-A"/"-a" chose an envelope analysis
  int phaseMode[2] = {0, 0};             // "-P"/"-p": 0 not given, +1 digits or none, -1 'n'
  bool winFromFile[2] = {false, false};  // "-M"/"-m" named a breakpoint file
  bool fftSizeGiven[2] = {false, false}; // "-N"/"-n"
  int transMode = 0;                     // "-transmo"
  bool dilationGiven = false;            // "-D"
  bool transNcGiven = false;             // "-transnc"
  bool envPGiven = false;                // "-envp"
  bool envPGivenSecond = false;          // "-envp" addressed the second input
  // Averaging texts of "-avsfac", "-avalpha", "-avbeta", "-avrelax", "-avdet"; null: not given.
  char const* avSFac = nullptr;
  char const* avAlpha = nullptr;
  char const* avBeta = nullptr;
  char const* avRelax = nullptr;
  char const* avDet = nullptr;
  int avGamma = 1;
};

class ParseState {
 public:
  ParseState(int argc, char const* const* argv, Globals* globals, bool infoOnly)
      : g(globals), mArgc(argc), mArgv(argv), mInfoOnly(infoOnly) {}

  // The argument under the cursor.
  char const* a() const { return arg(mI); }
  int index() const { return mI; }
  bool isLast() const { return mI >= mArgc - 1; }
  bool hasNext() const { return mI < mArgc - 1; }
  // The next argument, or null at the end of the vector.
  char const* peek() const { return hasNext() ? arg(mI + 1) : nullptr; }
  // The argument after the next, or null.
  bool twoMoreFollow() const { return mI < mArgc - 2; }
  // Takes the next argument (which must exist).
  char const* take() { return arg(++mI); }
  void advance() { ++mI; }
  bool atEnd() const { return mI >= mArgc; }
  char const* program() const { return mArgc > 0 ? arg(0) : nullptr; }
  bool infoOnly() const { return mInfoOnly; }

  // The next argument, refused as missing (named `flag`, the argument as typed when null)
  // when there is none.
  char const* takeRequired(char const* flag = nullptr) {
    if (!hasNext()) refuseMissing(flag ? flag : a());
    return take();
  }
  // The same, also refused when the next argument does not read as a number.
  char const* takeNumber(char const* flag = nullptr) {
    if (!hasNext() || isNotNumber(peek())) refuseMissing(flag ? flag : a());
    return take();
  }
  // The same, also refused when the next argument begins with '-'.
  char const* takeNotDash(char const* flag = nullptr) {
    if (!hasNext() || peek()[0] == '-') refuseMissing(flag ? flag : a());
    return take();
  }

  Globals* const g;
  ParseSwitches sw;
  bool mStop = false;  // a help request ended the parse

 private:
  char const* arg(int k) const { return mArgv[k] ? mArgv[k] : ""; }

  int mArgc;
  char const* const* mArgv;
  int mI = 1;
  bool mInfoOnly;
};

QLN_END_NAMESPACE
