// Flags of the analysis frame of each input (window and FFT size, window shape, sample rate,
// source), the phase mode, the mixing coefficients and the estimator options.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libfft/SWindow.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/module/show_version.h"
#include "qln/parser/flag_handlers.h"
#include "qln/parser/value_fields.h"

// Turns the analysis-frame flags into values in Globals, with a few marks in the parse switches
// for the completion. Letter flags arrive with the text that followed the letter, and
// letterAnalysisFrame passes it to a helper or stores it directly; longer flags are found through
// the table that analysisFrameFlags returns. Where the attached text is empty, some handlers take
// the next argument instead, which moves the shared cursor, so a handler must take exactly what
// belongs to it. Unusable values are refused on the spot.
QLN_BEGIN_NAMESPACE

namespace {


// Only digits and '.'; the empty text too.
bool digitsAndDots(char const* t) { return std::strspn(t, "0123456789.") == std::strlen(t); }

// Maps the typed name to the library's window type and back, so the name stored is the library's
// own spelling. A negative type never reaches getWindowName; it is refused with the name as typed.
std::string checkWindowName(char const* name) {
  int const type = SWindow::getWindowType(name);
  char const* canonical = type < 0 ? nullptr : SWindow::getWindowName(static_cast<lf_WindowType>(type));
  if (!canonical) {
    std::string text;
    refuseText(CreateMessageString(text, LookupMessage("window:unknown"), name));
  }
  return canonical;
}

// Two forms exist, each with its number attached or in the next argument. "-Np4" sets an
// oversampling of 4 for both inputs and a size of 0. "-N2048" sets the first input's size only,
// and an oversampling of -1 for both, which marks that form as not used.
void fftSize(ParseState& s, char const* t) {
  ParametresAnalyseur* ana = s.g->mAnalyse;
  char const* shown = s.a();
  int checked;
  if (t[0] == 'p') {
    char const* m = t + 1;
    if (*m == '\0') {
      if (!s.hasNext() || !isDigit(s.peek()[0])) refuseMissing("-Np");
      m = shown = s.take();
    }
    ana[0].mFftOversamp = ana[1].mFftOversamp = std::atoi(m);
    ana[0].mFftSize = ana[1].mFftSize = 0;
    checked = 0;
  } else {
    char const* n = t;
    if (*n == '\0') {
      if (!s.hasNext() || !isDigit(s.peek()[0])) refuseMissing("-N");
      n = shown = s.take();
    }
    ana[0].mFftSize = std::atoi(n);
    ana[0].mFftOversamp = ana[1].mFftOversamp = -1;
    checked = ana[0].mFftSize;
  }
  s.sw.fftSizeGiven[0] = true;
  // Only the plain form can fail here: "-N0" or a text without leading digits gives size 0 and is
  // refused, while "-Np0" passes because its oversampling is 0, not negative.
  if (checked == 0 && ana[0].mFftOversamp < 0) {
    std::string text;
    refuseText(CreateMessageString(text, LookupMessage("leccmd:wrongfftsize"), shown));
  }
}

// "-P" alone reads as 0 and turns the mode off, "-P1" turns it on, and "-P2" also sets
// mPhaseMode2, which the second input's flag leaves alone. "n" records only the switch and leaves
// the analysis settings untouched.
void phaseMode(ParseState& s, int k, char const* t) {
  ParametresAnalyseur& ana = s.g->mAnalyse[k];
  if (t[0] == '\0' || isDigit(t[0])) {
    s.sw.phaseMode[k] = 1;
    int const v = std::atoi(t);
    ana.mPhaseModeOn = v != 0;
    if (v != 0 && k == 0) ana.mPhaseMode2 = v == 2;
  } else if (t[0] == 'n') {
    s.sw.phaseMode[k] = -1;
  } else {
    std::string text;
    refuseText(CreateMessageString(text, LookupMessage("leccmd:notnumber"), s.a()));
  }
}

void sampleRate(ParseState& s, int k, char const* t) {
  if (t[0] < '1' || t[0] > '9') refuseMissing(k == 0 ? "-R" : "-r");
  (k == 0 ? s.g->mSampleRateSet : s.g->mSampleRateSet2) = true;
  double& rate = s.g->mCanal[k].mSampleRate;
  rate = std::atof(t);
  // The first digit is already 1 to 9, yet an exponent can still bring the value below 1: "1e-3"
  // reads as 0.001.
  if (rate < 1) {
    // The range text takes its bounds and value as doubles; infinity has no int form.
    refuseRangeF(1.0, HUGE_VAL, k == 0 ? "-R" : "-r", rate);
  }
}

void noValue(ParseState& s, char const* t) {
  if (t[0] != '\0') refuseUnknownFlag(s.a());
}

// A "::" splits the value between the inputs: "a::b" sets both, "a" or "a::" only the first, "::b"
// only the second. With no argument, or one beginning with '-', "def" goes to the first input. An
// empty argument changes nothing.
void stabilisation(ParseState& s) {
  std::string value = "def";
  if (s.hasNext() && s.peek()[0] != '-') value = s.take();
  if (value.empty()) return;
  size_t const p = value.find("::");
  if (p == std::string::npos) {
    parseStabArgList(value.c_str(), s.g->mAnalyse[0]);
    return;
  }
  if (p > 0) parseStabArgList(value.substr(0, p).c_str(), s.g->mAnalyse[0]);
  if (p + 2 < value.size()) parseStabArgList(value.substr(p + 2).c_str(), s.g->mAnalyse[1]);
}

}  // namespace

// A number sets the size in samples or seconds. Any text beginning with "auto" selects the
// automatic size, which needs the f0 and takes a following argument unless that begins with '-'.
// Anything else is handed to the input's breakpoint function. Both non-numeric forms set
// winFromFile.
void windowSize(ParseState& s, int k, char const* t) {
  ParametresCanal& canal = s.g->mCanal[k];
  if (readsAsNumber(t)) {
    s.sw.winFromFile[k] = false;
    parseTimeSpecInt(t, canal.mWinSamples, canal.mWinSeconds);
    return;
  }
  s.sw.winFromFile[k] = true;
  if (std::strncmp(t, "auto", 4) == 0) {
    canal.mAutoWindow = true;
    canal.mNeedsF0 = true;
    if (s.hasNext() && s.peek()[0] != '-') canal.mAutoWindowArg = s.take();
  } else {
    s.g->mBreakPoints[k == 0 ? BPT_WINSIZE0 : BPT_WINSIZE1].init(t);
  }
}

void letterAnalysisFrame(ParseState& s, char letter, char const* t) {
  Globals& g = *s.g;
  switch (letter) {
    case 'M': windowSize(s, 0, t); return;
    case 'N': fftSize(s, t); return;
    case 'P': phaseMode(s, 0, t); return;
    case 'p': phaseMode(s, 1, t); return;
    case 'R': sampleRate(s, 0, t); return;
    case 'r': sampleRate(s, 1, t); return;
    case 'S':
    case 's': {
      char const* name = t;
      // takeRequired accepts a lone "-", unlike takeNotDash, so "-S -" can name the memory source
      // that checkpar looks for.
      if (*name == '\0') name = s.takeRequired(letter == 'S' ? "-S" : "-s");
      g.mCanal[letter == 'S' ? 0 : 1].mSourceName = name;
      // Naming a second source is what switches the second input on.
      if (letter == 's') g.flag.mFlagInput2 = 1;
      return;
    }
    case 'T':
      // No sign or exponent gets through, and both an empty value and 0 become the default of 0.1.
      if (!digitsAndDots(t)) refuseUnknownFlag(s.a());
      g.mOcanal[0].mOutTValue = static_cast<float>(std::atof(t));
      if (g.mOcanal[0].mOutTValue == 0) g.mOcanal[0].mOutTValue = 0.1f;
      return;
    case 't':
      if (!digitsAndDots(t)) refuseUnknownFlag(s.a());
      g.mCanal[0].mCanalTValue = std::atof(t);
      if (g.mCanal[0].mCanalTValue == 0) g.mCanal[0].mCanalTValue = 0.1;
      return;
    case 'U': noValue(s, t); g.mCanal[0].mUSwitch = false; return;
    case 'u': noValue(s, t); g.mCanal[1].mUSwitch = false; return;
    case 'W': g.mAnalyse[0].mWindowName = checkWindowName(t); return;
    case 'w': g.mAnalyse[1].mWindowName = checkWindowName(t); return;
    case 'X':
    case 'x':
    case 'Y':
    case 'y':
    case 'q': fileornumber(t, letter, s.g); return;
    case 'Z': noValue(s, t); g.flag.mSynthesis = 1; return;
    case 'v':
      // Only "-v" and "-vv" are accepted; an information-only parse prints the version instead of
      // turning on verbose output.
      if (t[0] != '\0' && std::strcmp(t, "v") != 0) refuseUnknownFlag(s.a());
      if (s.infoOnly())
        show_version();
      else
        g.flag.mVerbose = 1;
      return;
    default: refuseUnknownFlag(s.a());
  }
}

std::vector<FlagEntry> const& analysisFrameFlags() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid. The
  // lambdas capture nothing, which is what lets them convert to the plain function pointers of
  // FlagEntry.
  static std::vector<FlagEntry> const flags = {
      {"-stab_ar", stabilisation},
      {"-F0", [](ParseState& s) { s.g->mCanal[0].mF0File = s.takeRequired("-F0"); }},
      {"-f0", [](ParseState& s) { s.g->mCanal[1].mF0File = s.takeRequired("-f0"); }},
      {"-pd_minmax",
       [](ParseState& s) {
         float& v = s.g->mAnalyse[0].mPdMinMax;
         // The value is stored before the range is tested, so a refused value is already in
         // Globals when the refusal is raised.
         v = static_cast<float>(std::atof(s.takeNumber()));
         if (v < 1) refuseRangeF(1.0, HUGE_VAL, "-pd_minmax", v);
       }},
      {"-FCombineMax", [](ParseState& s) { s.g->mFCombineMode = 1; }},
      {"-FCombineMul", [](ParseState& s) { s.g->mFCombineMode = 0; }},
      {"-fCombineMax", [](ParseState& s) { s.g->mfCombineMode = 1; }},
      {"-fCombineMul", [](ParseState& s) { s.g->mfCombineMode = 0; }},
      {"-truelpc",
       [](ParseState& s) {
         s.g->mAnalyse[0].mTrueLpc = 1;
         s.g->mAnalyse[1].mTrueLpc = 1;
       }},
      {"-nn",
       [](ParseState& s) {
         // "-nn" and "-norm" write the same field, so the one handled later decides.
         s.g->mOcanal[0].mNormMode = 0;
         ComplexWarning("\n*** WARNING: %s\n", LookupMessage("leccmd:nnFlag"));
       }},
      {"-norm",
       [](ParseState& s) {
         ParametresOcanalSon& out = s.g->mOcanal[0];
         out.mNormMode = 1;
         out.mNormValue = 0.0f;
         // The number is optional: the next argument is taken only if it consists of digits and
         // dots. "-norm 0.9" stores 0.9, while "-norm -v" leaves 0 and the cursor where it was.
         if (s.hasNext() && digitsAndDots(s.peek())) out.mNormValue = static_cast<float>(std::atof(s.take()));
       }},
      {"-winn",
       [](ParseState& s) {
         // atoi drops a fraction, so "0.5" becomes 0 and is refused. The count applies to both
         // inputs.
         int const v = std::atoi(s.takeNumber());
         s.g->mWindowSizeSteps[0] = s.g->mWindowSizeSteps[1] = v;
         if (v < 1) refuseRangeD(1, 0, "-winn", v);
       }},
      {"-lpcorder", [](ParseState& s) { parseLpcOrder(s.g->mAnalyse[0], s.g->mAnalyse[1], s.takeRequired()); }},
      {"-envorder", [](ParseState& s) { parseTrueEnvOrder(s.g->mAnalyse[0], s.g->mAnalyse[1], false, s.takeRequired()); }},
      {"-envf0max", [](ParseState& s) { parseTrueEnvOrder(s.g->mAnalyse[0], s.g->mAnalyse[1], true, s.takeRequired()); }},
  };
  return flags;
}

QLN_END_NAMESPACE
