// The analysis-type flags "-A" (input 0) and "-a" (input 1): the type name, its options
// from the arguments that follow, and the data-output defaults of the data types.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qln/foundations/ModuleTypes.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/flag_handlers.h"

// Turns an analysis-type flag into settings of one input's ParametresAnalyseur and of the shared
// Globals. letterAnalysis picks the input from the letter; the function for that input stores the
// type name, and helpers read the arguments that follow. Options are recognised by their first
// character and taken one at a time from the ParseState, so their order on the command line is
// fixed. Input 0 knows more types than input 1 and also sets data-output defaults, which give way
// to an output flag seen earlier.
QLN_BEGIN_NAMESPACE

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Offers the next argument to an option whose first character passes `test`.
template <class Test>
char const* option(ParseState& s, Test test) {
  if (!s.hasNext()) return nullptr;
  char const* next = s.peek();
  // A refused argument has only been peeked at, so it stays for the next option or flag. An empty
  // argument shows '\0' here, which a "not a dash" test accepts.
  if (!test(next[0])) return nullptr;
  return s.take();
}

// `back` says how far from the end the unit starts: 2 for "500Hz", 3 when one more character
// follows, as in "500Hzt". Text shorter than that is compared from its start, which keeps the
// position inside the string.
bool endsInHz(std::string const& f, size_t back) {
  size_t const at = f.size() >= back ? f.size() - back : 0;
  return f.compare(at, 2, "Hz") == 0;
}

// The part before the first comma, and the number after it (when there is one).
std::string beforeComma(char const* s) {
  char const* comma = std::strchr(s, ',');
  return comma ? std::string(s, comma) : std::string(s);
}

void dapParam(ParametresAnalyseur& ana, char const* comma, char const* flagText) {
  ana.mDapParam = static_cast<float>(std::atof(comma + 1));
  // Text without a number after the comma has become 0 and passes.
  if (ana.mDapParam < 0) refuseRangeF(0.0, HUGE_VAL, flagText, ana.mDapParam);
}

void trueEnvOrder(ParametresAnalyseur& ana, char const* s) {
  std::string const f = beforeComma(s);
  if (char const* comma = std::strchr(s, ',')) ana.mEnvOrderArg = static_cast<float>(std::atof(comma + 1));
  // atof and atoi accept a leading '+' and stop at the first character that does not fit, so the
  // whole text can be passed: "+500Hz,2" gives mEnvOrderF0 500, mEnvOrderArg 2 and mEnvOrderPlus
  // true.
  if (endsInHz(f, 2))
    ana.mEnvOrderF0 = std::atof(s);
  else
    ana.mEnvOrder = std::atoi(s);
  if (s[0] == '+') ana.mEnvOrderPlus = true;
}

// The last character before the comma selects the envelope method: a digit or L gives eLpc, D
// gives eDap, anything else the true envelope. So "40" is an LPC order, while "+40t,2" sets
// mEnvOrder 40, mEnvOrderPlus and mEnvOrderArg 2.
void fftEnvelopeOrder(ParseState& s, char const* o) {
  ParametresAnalyseur& ana = s.g->mAnalyse[0];
  std::string const f = beforeComma(o);
  char const c = f.empty() ? '\0' : f.back();
  char const* comma = std::strchr(o, ',');
  if (isDigit(c)) {
    ana.mLpcOrder = o;
    ana.mEnvCode = eLpc;
  } else if (c == 'L' || c == 'l') {
    ana.mLpcOrder = std::string(o, std::strlen(o) - 1);
    ana.mEnvCode = eLpc;
  } else if (c == 'D' || c == 'd') {
    ana.mLpcOrder = std::string(o, std::strlen(o) - 1);
    ana.mEnvCode = eDap;
    s.g->mCanal[0].mNeedsF0 = true;
    if (comma) {
      // With a comma, the text before it, less its D, replaces the order stored above: "40D,0.5"
      // leaves "40" and hands 0.5 to dapParam.
      ana.mLpcOrder = f.substr(0, f.size() - 1);
      dapParam(ana, comma, "-Afft ...,?");
    }
  } else {
    ana.mEnvCode = eTEnv;
    ana.mTrueEnv = true;
    if (o[0] == '+') ana.mEnvOrderPlus = true;
    if (endsInHz(f, 2) || endsInHz(f, 3))
      ana.mEnvOrderF0 = std::atof(o);
    else
      ana.mEnvOrder = std::atoi(o);
    if (comma) ana.mEnvOrderArg = static_cast<float>(std::atof(comma + 1));
  }
}

enum DataGroup { eLpcGroup, eEnvGroup, eItemGroup };

void dataOutputDefaults(ParseState& s, DataGroup group) {
  Globals& g = *s.g;
  g.mDataOutRequested = true;
  // mOutIsData was set by an -O flag seen earlier, whose settings must not be overwritten; only
  // the request itself is recorded then.
  if (g.mAnalyse[0].mOutIsData) return;
  g.mDataOutAscii = false;
  g.mGabaritFromMode = false;
  g.mDataOutTyped = true;
  // The item group fixes mDataOutPrecision and leaves mGabaritMode as it was; the other two groups
  // do the reverse.
  if (group == eItemGroup)
    g.mDataOutPrecision = 'f';
  else
    g.mGabaritMode = group == eLpcGroup ? 3 : 1;
}

// The options shared by both letters: orders of lpc, dap, ced and tenv, freeze arguments.
// Returns false when the type is not one of them.
bool sharedTypeOptions(ParseState& s, int k, std::string const& type, bool dataDefaults) {
  ParametresAnalyseur& ana = s.g->mAnalyse[k];
  auto digit = [](char c) { return isDigit(c); };
  auto notDash = [](char c) { return c != '-'; };
  if (type == "lpc" || type == "lpc_inv") {
    s.sw.envAnalysis[k] = true;
    if (dataDefaults) dataOutputDefaults(s, eLpcGroup);
    // lpc keeps the text as typed, even with a comma in it, where dap below cuts it there.
    if (char const* o = option(s, digit)) ana.mLpcOrder = o;
  } else if (type == "dap" || type == "dap_inv") {
    s.sw.envAnalysis[k] = true;
    if (dataDefaults) dataOutputDefaults(s, eLpcGroup);
    if (char const* o = option(s, digit)) {
      ana.mLpcOrder = o;
      if (char const* comma = std::strchr(o, ',')) {
        ana.mLpcOrder = std::string(o, comma);
        dapParam(ana, comma, k == 0 ? "-Adap ...,?" : "-adap ...,?");
      }
    }
    // dap asks for F0 on this input whether or not an order was given.
    s.g->mCanal[k].mNeedsF0 = true;
  } else if (type == "ced" || type == "ced_inv") {
    // Input 0 counts as an envelope analysis in any case, input 1 only with an order.
    if (k == 0) s.sw.envAnalysis[0] = true;
    if (dataDefaults) dataOutputDefaults(s, eEnvGroup);
    if (char const* o = option(s, digit)) {
      if (k == 1) s.sw.envAnalysis[1] = true;
      size_t const n = std::strlen(o);
      // The length test keeps the pointer from landing before a one-character order. "500Hz" goes
      // to mEnvOrderF0, "40" to mEnvOrder.
      if (n >= 2 && std::strcmp(o + n - 2, "Hz") == 0)
        ana.mEnvOrderF0 = std::atof(o);
      else
        ana.mEnvOrder = std::atoi(o);
    }
  } else if (type == "tenv" || type == "tenv_inv") {
    s.sw.envAnalysis[k] = true;
    if (dataDefaults) dataOutputDefaults(s, eEnvGroup);
    ana.mTrueEnv = true;
    if (char const* o = option(s, [](char c) { return isDigit(c) || c == '+'; })) trueEnvOrder(ana, o);
  } else if (type == "freeze") {
    if (char const* o = option(s, notDash)) ana.mFreezeArg = std::atoi(o);
  } else if (type == "newfreeze") {
    if (char const* o = option(s, notDash)) ana.mNewFreezeArg = o;
  } else {
    // No argument has been taken and no setting changed at this point, so the caller is free to
    // try its own types or refuse the name.
    return false;
  }
  return true;
}

// Options are tried in one order: mask letters, threshold, n count, then w for pic; the formant
// types read the n count first and an envelope order after it. "-Apic 40 n20 w3" gives
// mPeakThreshFactor 0.01, mOutItemCount 20 and mPicW 3.
void peakMaskFormant(ParseState& s, std::string const& type) {
  Globals& g = *s.g;
  ParametresAnalyseur& ana = g.mAnalyse[0];
  ana.mPeakThreshFactor = 1.0f;
  bool const isMask = type == "mask", isPic = type == "pic";
  if (isMask) {
    // 'n' is kept out of the mask letters so that a count such as "n20" is left for its own option
    // below.
    if (char const* o = option(s, [](char c) { return isLetter(c) && c != 'n'; })) {
      ana.mMaskBits = chartomask(o);
      if (ana.mMaskBits == eMaskUnknown) dieText(LookupMessage("leccmd:badmasktype"));
    }
  }
  if (isMask || isPic) {
    if (char const* o = option(s, [](char c) { return isDigit(c) || c == '.'; })) {
      float const d = static_cast<float>(std::atof(o));
      // Decibels become an amplitude factor: 20 gives 0.1 and 40 gives 0.01. Zero gives 1, the
      // same as no threshold option.
      ana.mPeakThreshFactor = d > 0 ? static_cast<float>(std::pow(10.0, -double(d) / 20.0)) : 1.0f;
    }
  }
  dataOutputDefaults(s, eItemGroup);
  if (isMask || isPic) {
    if (char const* o = option(s, [](char c) { return c == 'n'; })) g.mOutItemCount = std::max(0, std::atoi(o + 1));
  }
  if (isPic) {
    if (char const* o = option(s, [](char c) { return c == 'w'; })) ana.mPicW = std::atoi(o + 1);
  }
  if (isMask || isPic) return;
  if (char const* o = option(s, [](char c) { return c == 'n'; })) {
    int const n = std::max(0, std::atoi(o + 1));
    ana.mFormantCount = static_cast<float>(n);
    g.mOutItemCount = n;
  }
  if (type == "formant_lpc" || type == "formant_ced") {
    if (char const* o = option(s, [](char c) { return isDigit(c) || c == '.'; })) {
      // With an order but no n option, the item count falls back on the mFormantCount already
      // stored; after an n option the two are equal anyway.
      g.mOutItemCount = static_cast<int>(ana.mFormantCount);
      if (type == "formant_lpc")
        ana.mLpcOrder = o;
      else
        ana.mEnvOrder = std::atoi(o);
    }
  } else if (s.hasNext()) {  // formant_tenv
    char const c = s.peek()[0];
    if (isDigit(c) || c == '.' || c == '+') {
      g.mOutItemCount = static_cast<int>(ana.mFormantCount);
      ana.mTrueEnv = true;
      s.sw.envAnalysis[0] = true;
      // The earlier call set the precision; this one adds mGabaritMode 1 for the envelope, again
      // unless an -O flag came first.
      dataOutputDefaults(s, eEnvGroup);
      if (c != '.') trueEnvOrder(ana, s.take());
    }
  }
}

void analysisOfInput0(ParseState& s, char const* t) {
  Globals& g = *s.g;
  ParametresAnalyseur& ana = g.mAnalyse[0];
  std::string const type = t;
  ana.mAnaType = type;
  g.mAnaTypeSet = true;
  // Two branches below have empty bodies on purpose: reasfft takes no options, and
  // sharedTypeOptions has done its work inside the condition.
  if (type == "fft") {
    if (char const* o = option(s, [](char c) { return isDigit(c) || c == '.' || c == '+'; })) fftEnvelopeOrder(s, o);
  } else if (type == "reasfft") {
  } else if (sharedTypeOptions(s, 0, type, true)) {
  } else if (type == "f0" || type == "f0p") {
    dataOutputDefaults(s, eItemGroup);
    if (char const* o = option(s, [](char c) { return c != '-'; })) ana.mF0Options = o;
  } else if (type == "raw") {
    char const* o = option(s, [](char c) { return isDigit(c); });
    g.mRawFftMode[0] = o ? std::atoi(o) : 2;
  } else if (type == "mask" || type == "pic" || type == "formant_lpc" || type == "formant_tenv" || type == "formant_ced") {
    peakMaskFormant(s, type);
  } else {
    std::string text;
    refuseText(CreateMessageString(text, "Invalid analysis method <%s> selected for analysis in track 1\n", t));
  }
  ana.mAnaOn = true;
}

void analysisOfInput1(ParseState& s, char const* t) {
  Globals& g = *s.g;
  ParametresAnalyseur& ana = g.mAnalyse[1];
  std::string const type = t;
  ana.mAnaType = type;
  g.mAnaTypeSet2 = true;
  // Input 1 reads no envelope order after fft. The false argument keeps it away from the
  // data-output settings, which belong to input 0.
  if (type != "fft" && !sharedTypeOptions(s, 1, type, false)) {
    std::string text;
    refuseText(CreateMessageString(text, "Invalid analysis method <%s> selected for analysis in track 2\n", t));
  }
  ana.mAnaOn = true;
}

}  // namespace

// `t` is the text right after the letter. When empty, the analysis is turned on and the type stays
// as it was. A dash after A sets mNoAnalysis; after a it has no such meaning and is refused as an
// unknown type.
void letterAnalysis(ParseState& s, char letter, char const* t) {
  if (letter == 'A') {
    if (t[0] == '\0')
      s.g->mAnalyse[0].mAnaOn = true;
    else if (t[0] == '-')
      s.g->mNoAnalysis = true;
    else
      analysisOfInput0(s, t);
  } else {
    if (t[0] == '\0')
      s.g->mAnalyse[1].mAnaOn = true;
    else
      analysisOfInput1(s, t);
  }
}

QLN_END_NAMESPACE
