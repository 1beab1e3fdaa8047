// Readers of the value syntaxes that recur across the parser's flags.

#include "qln/parser/value_syntax.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

QLN_BEGIN_NAMESPACE

namespace {

bool isNumberChar(char c) {
  return isDigit(c) || std::isspace(static_cast<unsigned char>(c)) || std::strchr("+,-.Ee", c) != nullptr;
}

}  // namespace

bool isNotNumber(char const* s) {
  for (s = orEmpty(s); *s; ++s)
    if (!isNumberChar(*s)) return true;
  return false;
}

bool isNumberOrTime(char const* s) {
  bool digitSeen = false;
  for (s = orEmpty(s); *s; ++s) {
    if (isDigit(*s)) {
      digitSeen = true;
    } else if (!isNumberChar(*s)) {
      return digitSeen && *s == 's' && s[1] == '\0';
    }
  }
  return true;
}

namespace {

// "20ms" and "0.5s" are seconds, any other text samples read by `readSamples`.
template <class Samples, class Read>
void timeSpec(char const* s, Samples& samples, double& seconds, Read readSamples) {
  s = orEmpty(s);
  size_t const n = std::strlen(s);
  if (n > 0 && s[n - 1] == 's') {
    seconds = (n >= 2 && s[n - 2] == 'm') ? std::atof(s) / 1000.0 : std::atof(s);
    samples = 0;
  } else {
    samples = readSamples(s);
    seconds = 0.0;
  }
}

}  // namespace

void parseTimeSpec(char const* s, double& samples, double& seconds) {
  timeSpec(s, samples, seconds, [](char const* t) { return std::atof(t); });
}

void parseTimeSpecInt(char const* s, int& samples, double& seconds) {
  timeSpec(s, samples, seconds, [](char const* t) { return std::atoi(t); });
}

void parseSecondsOrSamples(char const* s, double& seconds, std::int64_t& samples) {
  s = orEmpty(s);
  if (std::strpbrk(s, ".s"))
    seconds = std::atof(s);
  else
    samples = std::atoll(s);
}

bool parseBinaryPair(char const* s, int& first, int& second) {
  s = orEmpty(s);
  auto binary = [](char c) { return c == '0' || c == '1'; };
  if (*s == '\0') return true;
  char const* rest = s;
  if (binary(*rest)) first = *rest++ - '0';
  if (*rest == '\0') return rest != s;
  if (std::strncmp(rest, "::", 2) != 0) return false;
  rest += 2;
  if (!binary(*rest)) return false;
  second = *rest++ - '0';
  return *rest == '\0';
}

void convertFileFormatString(char const* s, int& /*headerKind*/, int& sampSize, int& sampCode) {
  s = orEmpty(s);
  char const c = s[0];
  char const* rest = c ? s + 1 : s;
  if (std::strchr("aAwWn", c) && c) {
    sampCode = eSampInt;
    if (*rest == 'f') {
      sampSize = eSampSize32;
      sampCode = eSampFloat;
    } else if (*rest == 'd') {
      sampSize = eSampSizeDouble;
      sampCode = eSampFloat;
    } else if (*rest == '\0') {
      sampSize = eSampSize16;
    } else {
      switch (std::atoi(rest)) {
        case 8: sampSize = eSampSize8; break;
        case 16: sampSize = eSampSize16; break;
        case 24: sampSize = eSampSize24; break;
        case 32: sampSize = eSampSize32; break;
        default:
          sampSize = eSampSize16;
          ComplexWarning(LookupMessage("leccmd:SampleSizeUnknown"), rest, 16);
      }
    }
  } else if (c == 'i') {
    sampSize = eSampSize16;
    sampCode = eSampInt;
    if (*rest == 'f') {
      sampSize = eSampSize32;
      sampCode = eSampFloat;
    } else if (*rest != 's') {
      ComplexWarning(LookupMessage("leccmd:FilePackUnknown"), rest, "BELVO", "SHORT");
    }
  } else if (c == 'r') {
    sampSize = eSampSize32;
    sampCode = eSampFloat;
    if (*rest == 's') {
      sampSize = eSampSize16;
      sampCode = eSampInt;
    } else if (*rest != 'f') {
      ComplexWarning(LookupMessage("leccmd:FilePackUnknown"), rest, "RAW", "FLOAT");
    }
  } else {
    sampSize = eSampSize16;
    sampCode = eSampInt;
    ComplexWarning(LookupMessage("leccmd:FileFormatUnknown"), s);
  }
}

QLN_END_NAMESPACE
