// Readers of flag values that write records of the instance.

#include "qln/parser/value_fields.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/foundations/BPF.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/refusals.h"
#include "qln/parser/value_syntax.h"

QLN_BEGIN_NAMESPACE

bool readsAsNumber(char const* value) {
  value = orEmpty(value);
  return isDigit(value[0]) || ((value[0] == '-' || value[0] == '.') && isDigit(value[1]));
}

void addToPoints(BPF& f, double v) {
  for (auto& p : f) p.y += v;
}

void scalePoints(BPF& f, double v) {
  for (auto& p : f) p.y *= v;
}

void fileornumber(char const* value, char letter, Globals* globals) {
  value = orEmpty(value);
  BreakPointDesc& bp = globals->mBreakPoints;
  Parametres& params = globals->mParams;
  BPF& scratch = bp.mBP;
  bool const number = readsAsNumber(value);
  double const v = number ? std::atof(value) : 0.0;
  auto readScratch = [&] { scratch.init(value); };
  switch (letter) {
    case 'D':
      if (number) {
        scalePoints(bp[BPT_DILATION], v);
      } else if (value[0] != '\0' && !std::isspace(static_cast<unsigned char>(value[0]))) {
        readScratch();
        bp[BPT_DILATION] *= scratch;
      }
      return;
    case 'H':
    case 'h':
    case 'k': {
      BPTypeE const kind = letter == 'H' ? BPT_TRANS : letter == 'h' ? BPT_TRANSNC : BPT_TRANSKE;
      params.mTranspGiven = true;
      if (number) {
        addToPoints(bp[kind], v);
      } else {
        readScratch();
        bp[kind] += scratch;
      }
      return;
    }
    case 'e':
      params.mTranspGiven = true;
      if (number) {
        addToPoints(bp[BPT_TRANS], v);
        addToPoints(bp[BPT_TRANSKE], -v);
      } else {
        readScratch();
        bp[BPT_TRANS] += scratch;
        readScratch();
        bp[BPT_TRANSKE] -= scratch;
      }
      return;
    case 'X':
    case 'x':
    case 'Y':
    case 'y':
    case 'q': {
      float* numbers[] = {&params.mMixCoefX1, &params.mMixCoefX2, &params.mMixCoefY1, &params.mMixCoefY2, &params.mMixCoefQ};
      std::string* texts[] = {&params.mMixerFile, &params.mMixFileX2, &params.mMixFileY1, &params.mMixFileY2, &params.mMixFileQ};
      int const k = std::strchr("XxYyq", letter) - "XxYyq";
      if (number)
        *numbers[k] = static_cast<float>(v);
      else
        *texts[k] = value;
      return;
    }
    case 'g':
      if (number) {
        params.mGainValue = static_cast<float>(v);
      } else {
        params.mGainArg = value;
        globals->flag.mGainFileGiven = 1;
      }
      return;
    default:
      if (number) {
        std::string text;
        refuseTextIn("fileornumber::\n", CreateMessageString(text, LookupMessage("leccmd:unexpectednumber"), value));
      }
      ComplexWarning("\n*** WARNING: %s\n", LookupMessage("leccmd:notstring"));
  }
}

namespace {

// "a" sets the first text; "a::b" both; "::b" the second only.
template <class Set>
void splitForBoth(char const* s, Set set) {
  std::string const text = orEmpty(s);
  size_t const p = text.size() >= 2 ? text.find("::") : std::string::npos;
  if (p == std::string::npos) {
    set(0, text);
    return;
  }
  set(1, text.substr(p + 2));
  if (p > 0) set(0, text.substr(0, p));
}

}  // namespace

void parseLpcOrder(ParametresAnalyseur& first, ParametresAnalyseur& second, char const* s) {
  ParametresAnalyseur* records[] = {&first, &second};
  splitForBoth(s, [&](int k, std::string const& t) { records[k]->mLpcOrder = t; });
}

void parseTrueEnvOrder(ParametresAnalyseur& first, ParametresAnalyseur& second, bool fromF0Max, char const* s) {
  ParametresAnalyseur* records[] = {&first, &second};
  splitForBoth(s, [&](int k, std::string const& t) {
    records[k]->mTrueEnvOrder = t;
    records[k]->mTrueEnvOrderF0Max = fromF0Max;
  });
}

void parseStabArgList(char const* s, ParametresAnalyseur& analysis) {
  std::string const text = orEmpty(s);
  std::vector<float> xs, ys;
  if (text.find(',') == std::string::npos) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "def") {
      xs = {0.f, 50.f, 2000.f, 4000.f};
      ys = {80.f, 50.f, 50.f, 200.f};
    } else {
      xs = {0.f};
      ys = {static_cast<float>(std::atof(text.c_str()))};
    }
  } else {
    char const* start = text.c_str();
    char const* c = std::strchr(start, ',');
    char const* d = std::strchr(start, '/');
    for (;;) {
      xs.push_back(static_cast<float>(std::atof(start)));
      ys.push_back(static_cast<float>(std::atof(c + 1)));
      if (!d) break;
      start = d + 1;
      c = std::strchr(start, ',');
      if (!c) break;
      d = std::strchr(c, '/');
    }
  }
  int const n = static_cast<int>(xs.size());
  analysis.mStabAr.resize(2, n);
  for (int j = 0; j < n; ++j) {
    analysis.mStabAr(0, j) = xs[j];
    analysis.mStabAr(1, j) = ys[j];
  }
}

void parseModulationArg(char const* flag, ModulationParams& m, char const* value) {
  std::string text;
  auto refuse = [&](char const* key) { refuseText(CreateMessageString(text, key, flag)); };
  value = orEmpty(value);
  char const* invalid = LookupMessage("leccmd:mdl-invalid");
  m.mFreqLow = std::atof(value);
  if (m.mFreqLow <= 0) refuse(invalid);
  char const* comma = std::strchr(value, ',');
  if (!comma) refuse(LookupMessage("leccmd:mdl-noamp"));
  char const* dash = std::strchr(value, '-');
  if (dash && dash < comma) {
    m.mFreqHigh = std::atof(dash + 1);
    if (m.mFreqLow > m.mFreqHigh) refuse(invalid);
  } else {
    m.mFreqHigh = m.mFreqLow;
  }
  m.mAmpLow = std::atof(comma + 1);
  if (m.mAmpLow <= 0) refuse(invalid);
  char const* dash2 = std::strchr(comma + 1, '-');
  if (dash2) {
    m.mAmpHigh = std::atof(dash2 + 1);
    if (m.mAmpLow > m.mAmpHigh) refuse(invalid);
  } else {
    m.mAmpHigh = m.mAmpLow;
  }
  if (m.mFreqHigh > m.mFreqLow || m.mAmpHigh > m.mAmpLow) {
    char const* extra = std::strchr(comma + 1, ',');
    if (extra) {
      m.mRangeExtra = std::atof(extra + 1);
      if (m.mRangeExtra <= 0) refuse(invalid);
    }
  }
}

QLN_END_NAMESPACE
