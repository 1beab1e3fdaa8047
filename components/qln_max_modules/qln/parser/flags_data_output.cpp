// The data-output flag "-O": the format letter, its options, an optional column template
// after ':' and an optional data file; "-Os" gives the sound-file format instead.

#include <cstdlib>
#include <cstring>
#include <string>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/flag_handlers.h"

// Decodes one output flag by position: the character after "-O" selects a case, which stores its
// settings and leaves in `rest` the index where a template could begin. After the switch the
// remainder is checked for a ':' template, and failing that the next argument may be taken as the
// data file. Most cases write the form flags together through setForm, so a later flag replaces
// the form of an earlier one. mOutIsData, set here, also makes the defaults of the analysis types
// step back.
QLN_BEGIN_NAMESPACE

namespace {


// The column templates of the template modes 0 to 7 (mode 7, the full frame, has none).
char const* const kGabaritOutput[8] = {"t,amp8db", "t,amp", "t,phase", "t,amp,phase", "t,freq,amp", "t,pr,pi", "t,amp", nullptr};

enum Form { eTyped, eAscii, eBinary, eFromMode };

// At most one of the three form flags is true afterwards; eBinary is the state with all three
// false. Mode 8 lies outside the template modes 0 to 7, so it selects none of them.
void setForm(Globals& g, Form form, bool keepMode = false) {
  g.mDataOutAscii = form == eAscii;
  g.mGabaritFromMode = form == eFromMode;
  if (!keepMode) g.mGabaritMode = 8;
  g.mDataOutTyped = form == eTyped;
  g.mDataOutRequested = true;
}

[[noreturn]] void unknownFormat(char const* arg) {
  std::string text;
  refuseText(CreateMessageString(text, LookupMessage("leccmd:unknowndataformat"), arg));
}

// The character at position k, or '\0' past the end.
char at(char const* a, size_t n, size_t k) { return k < n ? a[k] : '\0'; }

}  // namespace

void letterDataOutput(ParseState& s, char const* /*value*/) {
  Globals& g = *s.g;
  ParametresAnalyseur& ana = g.mAnalyse[0];
  char const* a = s.a();
  size_t const n = std::strlen(a);
  // Only the 's' case clears this again, and the steps after the switch branch on it.
  ana.mOutIsData = true;
  ana.mDataOutFlagGiven = true;
  // The flag text begins with "-O", so the format letter is at index 2 and its options start at 3.
  char const F = at(a, n, 2);
  size_t rest = 3;  // where the remainder begins
  std::string text;
  auto precisionAt = [&](size_t k) { g.mDataOutPrecision = at(a, n, k) ? a[k] : 'f'; };
  switch (F) {
    case 'E':
      setForm(g, eTyped);
      precisionAt(3);
      g.mDataOutEnv = true;
      // The L case sets mOutLsf and shares mDataOutEnv with this one, so a plain envelope has to
      // reset it.
      ana.mOutLsf = false;
      rest = 4;
      break;
    case 'F': {
      setForm(g, eTyped);
      g.mDataOutPrecision = 'f';
      size_t k = 3;
      // Each remaining character must be a modifier, so nothing is left over and a ':' is refused
      // as an unknown format. "-OF+d" gives mTransientOutSign 1 and precision 'd'.
      for (; k < n; ++k) {
        char const c = a[k];
        if (c == '+')
          g.mTransientOutSign = 1;
        else if (c == '-')
          g.mTransientOutSign = -1;
        else if (c == 'd' || c == 'f')
          g.mDataOutPrecision = c;
        else
          unknownFormat(a);
      }
      g.mDataOutFormat = 7;
      g.mTransientOutMode = 2;
      ana.mAnaCode = 512;
      ana.mTransDetForOutput = false;
      rest = k;
      break;
    }
    case 'G': {
      setForm(g, eTyped);
      g.mDataOutPrecision = 'f';
      g.mDataOutFormat = 10;
      ana.mAnaCode = 1024;
      ana.mEnvRd = "-1";
      ana.mEnvRdNew = "+0";
      // Markers and algorithm are reset before the modifiers are read, so nothing carries over
      // from an earlier -OG.
      g.mAnalyse[0].mEnvGlMrk = g.mAnalyse[1].mEnvGlMrk = false;
      g.mDataOutGci = false;
      ana.mGciAlgorithm = 0;
      for (size_t k = 3; k < n; ++k) {
        char const c = a[k];
        if (c == 'c') {
          g.mDataOutGci = true;
          g.mAnalyse[0].mEnvGlMrk = g.mAnalyse[1].mEnvGlMrk = true;
        } else if (isDigit(c)) {
          // atoi reads the whole run of digits, so "12" is refused as 12 instead of being accepted
          // as 1.
          int const algorithm = std::atoi(a + k);
          if (algorithm < 0 || algorithm > 2)
            refuseText(CreateMessageString(text, "Selected GCI Algorithm is unknown '%c'\n\n", c));
          ana.mGciAlgorithm = algorithm;
        } else if (c == 'd' || c == 'f') {
          g.mDataOutPrecision = c;
        } else {
          refuseText(CreateMessageString(text, "Unknown Glottal Pulse estimation modifier '%c'\n\n", c));
        }
      }
      rest = 3;
      break;
    }
    // K and k store a number and leave the form flags alone. `rest` points at the letter itself,
    // so no template is looked for.
    case 'K':
      g.mDataOutCapitalK = std::atoi(a + 3);
      rest = 2;
      break;
    case 'k':
      g.mDataOutSmallK = std::atoi(a + 3);
      rest = 2;
      break;
    case 'L': {
      setForm(g, eTyped);
      g.mDataOutPrecision = 'f';
      g.mDataOutEnv = true;
      ana.mOutLsf = true;
      ana.mLsfOrder = 44;
      ana.mLsfMethod = 1;
      size_t order = 3;
      // A precision letter may come before the order and a method letter after it: "-OLd30n" gives
      // precision 'd', order 30 and method 2, while "-OLd31n" is refused for its odd order.
      if (at(a, n, 3) && !isDigit(a[3])) {
        g.mDataOutPrecision = a[3];
        order = 4;
      }
      if (isDigit(at(a, n, order))) {
        ana.mLsfOrder = std::atoi(a + order);
        size_t k = order + 1;
        while (isDigit(at(a, n, k))) ++k;
        char const m = at(a, n, k);
        if (m == 'c' || m == '\0')
          ana.mLsfMethod = 1;
        else if (m == 'n')
          ana.mLsfMethod = 2;
        else
          refuseText(CreateMessageString(text, "LSF computation: Unknown method '%c'\n\n", m));
        if (ana.mLsfMethod == 2 && ana.mLsfOrder % 2 == 1)
          refuseText("LSF computation: Odd order with Newton's method is not yet implemented\n\n");
      }
      rest = 4;
      break;
    }
    case 'M': {
      setForm(g, eTyped);
      char const c = at(a, n, 3);
      // A missing digit arrives as '\0' and fails this test too.
      if (c != '1' && c != '2') refuseRangeD(1, 2, "-OM", c - '0');
      g.mDataOutMVariant = c - '0';
      precisionAt(4);
      rest = 4;
      break;
    }
    case 'N':
      ana.mNOutSwitchA = ana.mNOutSwitchB = true;
      ana.mTransDetForOutput = false;
      ana.mAnaCode = 512;
      g.mDataOutFormat = 9;
      // The 'a' variant is the one that can carry a template, hence its own `rest`: in
      // "-ONa:t,amp" the ':' is at index 4.
      if (at(a, n, 3) == 'a') {
        setForm(g, eAscii);
        rest = 4;
      } else {
        setForm(g, eTyped);
        precisionAt(3);
        rest = 3;
      }
      break;
    case 'S':
    case 'g': {
      char const c = at(a, n, 3);
      if (!(c >= '0' && c <= '7'))
        refuseText(CreateMessageString(text, LookupMessage("leccmd:gabmodeerror"), a, F == 'S' ? 8 : 7));
      int const mode = c - '0';
      // Resetting the mode would be pointless, as the next line sets it. "-OS3d" ends with typed
      // output, mode 3, template "t,amp,phase", precision 'd' and mEnvP true.
      setForm(g, F == 'S' ? eTyped : eFromMode, true);
      g.mGabaritMode = mode;
      // These are the templates with phase, frequency or the pr,pi pair.
      if (mode >= 2 && mode <= 5) ana.mEnvP = true;
      if (F == 'S') {
        if (mode == 7)
          g.mFullFrameOut = true;
        else
          g.mGabaritText = kGabaritOutput[mode];
        precisionAt(4);
      } else {
        // The table entry of mode 7 is null and must not be assigned as text, so that mode gets an
        // empty template.
        g.mGabaritText = kGabaritOutput[mode] ? kGabaritOutput[mode] : "";
      }
      rest = 4;
      break;
    }
    case 'T':
      setForm(g, eTyped);
      g.mDataOutFormat = 7;
      ana.mTransDetForOutput = true;
      ana.mAnaCode = 2048;
      // The E moves the precision one place on: it is read at index 4 in "-OTEd" but at index 3 in
      // "-OTd".
      if (at(a, n, 3) == 'E') {
        g.mTransientOutMode = 5;
        precisionAt(4);
      } else {
        g.mTransientOutMode = 1;
        precisionAt(3);
      }
      rest = 3;
      break;
    case 'V':
      setForm(g, eTyped);
      precisionAt(3);
      g.mDataOutFormat = 8;
      ana.mAnaCode = 1024;
      ana.mVufOut = true;
      rest = 3;
      break;
    case 'a':
    case 'b':
      setForm(g, F == 'a' ? eAscii : eBinary);
      ana.mEnvP = true;
      rest = 3;
      break;
    case 'f': {
      setForm(g, eTyped);
      g.mDataOutPrecision = 'f';
      g.mDataOutFormat = 5;
      size_t precision = 3;
      // The variant digit is optional and shifts the precision: "-Of2d" gives variant 2 and
      // precision 'd' with `rest` 5, while "-Ofd" reads the 'd' at index 3.
      if (at(a, n, 3) >= '1' && at(a, n, 3) <= '4') {
        g.mF0OutVariant = a[3] - '0';
        precision = 4;
      }
      if (n <= 3) {
        rest = 3;
      } else if (at(a, n, precision)) {
        g.mDataOutPrecision = a[precision];
        rest = precision + 1;
      } else {
        rest = precision;
      }
      break;
    }
    case 's':
      // Sound output goes through mOcanal instead, so the data steps after the switch must not
      // run.
      ana.mOutIsData = false;
      g.mOcanal[0].mOutSet = true;
      convertFileFormatString(a + (n > 3 ? 3 : n), g.mOcanal[0].mOutHeaderKind, g.mOcanal[0].mOutSampSize,
                              g.mOcanal[0].mOutSampCode);
      rest = 2;
      break;
    default: unknownFormat(a);
  }
  // Some cases set `rest` to 4 even for a three-character flag such as "-OE"; the cap makes the
  // remainder empty then.
  char const* remainder = a + (rest < n ? rest : n);
  bool const fileFollows = s.twoMoreFollow() && s.peek()[0] != '-';
  if (ana.mOutIsData) {
    // Template and file are alternatives: after a ':' the next argument is left in place. Typed
    // and mode-driven forms do not accept a template, so it is dropped with a warning. "-Oa:t,amp"
    // stores "t,amp".
    if (remainder[0] == ':') {
      if (g.mGabaritFromMode || g.mDataOutTyped)
        ComplexWarning("\n*** WARNING: %s\n", LookupMessage("leccmd:gabaritformaterror"));
      else
        g.mGabaritText = remainder + 1;
    } else if (fileFollows) {
      char const* file = s.take();
      // The word "null" is consumed like a file name but leaves mDataOutFile unchanged.
      if (std::strcmp(file, "null") != 0) g.mDataOutFile = file;
    }
  } else if (remainder[0] == ':' || fileFollows) {
    ComplexWarning("\n*** WARNING: %s\n", LookupMessage("leccmd:outputflagskipped"));
  }
}

QLN_END_NAMESPACE
