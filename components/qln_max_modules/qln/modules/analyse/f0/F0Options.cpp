// The option text of the f0 analysis: each token is tested against the rows in order, the
// first that matches applies; a value is read after the row's leading characters.
#include "qln/modules/analyse/f0/F0Options.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

// Fills an F0Options from option text in one pass from left to right. The text is cut into tokens,
// each token picks one branch by its leading characters, and small readers skip those characters
// and convert the rest to a number. Fields no token names keep the value they came with. Tokens
// also act on each other's fields: choosing another estimation method or its weights switches the
// histogram off, and the confidence tokens switch the rater on. Errors are thrown midway, so
// tokens before the refused one have already changed the caller's options.
QLN_BEGIN_NAMESPACE

namespace {

// "=" is no separator, so "fm=60" is one token. Written "fm = 60" it becomes three: "fm" then
// reads 0, and the other two only warn.
bool isSeparator(char c) { return c == ',' || c == ';' || c == '/' || c == ' '; }

// A token shorter than the prefix compares unequal, so plain "F" does not match "Fl".
bool startsWith(std::string const& t, char const* p) { return t.compare(0, std::strlen(p), p) == 0; }

// The token after its leading characters of `skip`, in any order.
char const* after(std::string const& t, char const* skip) {
  // strchr also finds the terminating zero, hence the extra test for an embedded '\0'. The minus
  // sign is in no skip set used here, so negative values survive.
  size_t i = 0;
  while (i < t.size() && std::strchr(skip, t[i]) && t[i] != '\0') ++i;
  // Points into the token's own buffer, so it must be used while the token lives.
  return t.c_str() + i;
}

// A token without a number reads as 0: a bare "fm" sets f0min to 0, which init later refuses.
double real(std::string const& t, char const* skip) { return std::atof(after(t, skip)); }

// As atoi, but a value beyond int saturates instead of overflowing.
int integer(std::string const& t, char const* skip) {
  // strtol itself stops at the limits of long; the clamp matters where long is wider than int.
  // Fractions are cut, "sm=5.9" gives 5.
  long const v = std::strtol(after(t, skip), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

constexpr int kMaxSmoothing = 10000;  // frames on either side of a median, at most
constexpr int kMaxSubdivision = 100;  // the histogram's bands grow with it

// A smoothing length as given, made odd; a value its pools could not hold is refused.
int smoothingLength(int value) {
  // Checked before rounding up to odd, so 10000 passes and becomes 10001. 0 becomes 1, which is
  // off, and 4 becomes 5.
  if (value < 0 || value > kMaxSmoothing) {
    std::string msg;
    throw ParameterError("analyseurf0::init\n",
                         CreateMessageString(msg, LookupMessage("analyse-f0:badsmoothlength"), value, kMaxSmoothing),
                         -1);
  }
  return value | 1;
}

// Tells a bare method letter from one with a weight: "e" selects the method and keeps its weight,
// "e0.2" sets the weight too.
bool hasAfterFirst(std::string const& t, char const* chars) {
  return t.size() > 1 && t.find_first_of(chars, 1) != std::string::npos;
}

}  // namespace

void parseF0Options(std::string const& text, F0Options& o) {
  // Empty text means the defaults and is fine; only text made of separators alone reaches the
  // error at the end.
  if (text.empty()) return;
  bool presmoothing = false;
  bool anyToken = false;
  // Shared by both presmoothing tokens. A flag records the first use because the length cannot:
  // "sm=1" leaves it at its default, yet a second token is still refused.
  auto presmooth = [&](int value, bool weighted) {
    if (presmoothing)
      throw ParameterError(
          "analyseurf0::init:: cannot set presmoothing twice, please use a single presmoothing option (smooth or "
          "wsmooth)",
          -1);
    presmoothing = true;
    o.preLength = smoothingLength(value);
    o.preWeighted = weighted;
  };
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !isSeparator(text[j])) ++j;
    // Nothing but separators was left at the end of the text.
    if (j == i) break;
    std::string const t = text.substr(i, j - i);
    i = j;
    anyToken = true;
    char const c = t[0];
    // The order of the rows matters. Longer names stand before the single letters they begin with:
    // "max=0.5" tested after the "m" row would be taken as a spectral match weight and read as 0.
    if (startsWith(t, "Fl")) o.fl = real(t, "Fl= ");
    else if (c == 'F') o.fmax = real(t, "F= ");
    else if (startsWith(t, "erb")) o.erbFreq = real(t, "erbfreq= ");
    else if (startsWith(t, "anti")) o.antiWeight = real(t, "anti_harmonic_peak_weight= ");
    else if (startsWith(t, "dip")) o.dip = true, o.histogram = false;
    else if (startsWith(t, "vi")) o.viterbi = true, o.histogram = false;
    else if (startsWith(t, "pre")) o.preProcessExp = real(t, "pre_process_exp= "), o.preProcessGiven = true;
    else if (startsWith(t, "ip")) o.iprimesWeight = real(t, "iprimes_weight= ");
    else if (startsWith(t, "dif")) o.diffStatWeight = real(t, "diff_stat_weight= ");
    else if (startsWith(t, "max")) o.maxAbsFreqDif = real(t, "max_abs_freq_dif= ");
    else if (startsWith(t, "df")) o.dfStd = real(t, "df_std= ");
    else if (c == 'E' || c == 'e') {
      if (hasAfterFirst(t, "0123456789")) o.envWeight = real(t, "Ee= ");
      o.histogram = false;
    } else if (c == 'm' || c == 'M') {
      if (hasAfterFirst(t, "0123456789.")) o.specMatchWeight = real(t, "mM= ");
      o.histogram = false;
    } else if (startsWith(t, "fm")) o.f0min = real(t, "fm= ");
    else if (startsWith(t, "sm")) presmooth(integer(t, "smoth= "), false);
    else if (startsWith(t, "wsm")) presmooth(integer(t, "wsmoth= "), true);
    else if (startsWith(t, "Csm")) o.postLength = smoothingLength(integer(t, "Csmoth= ")), o.rater = true;
    else if (startsWith(t, "cgn")) o.centroidNorm = real(t, "cgn= "), o.histogram = false;
    else if (startsWith(t, "fM")) o.f0max = real(t, "fM= ");
    else if (startsWith(t, "sn")) {
      // Zero is raised to a tiny positive threshold. A negative value leaves the option unset, so
      // the 50 that init gives the estimator stays.
      float const v = static_cast<float>(real(t, "sn= "));
      if (v >= 0) o.ampThreshDB = std::max(v, 1.1920929e-7f);
    } else if (startsWith(t, "n")) o.count = integer(t, "n= ");
    else if (startsWith(t, "sub")) {
      // Read as a whole number although the option is a double: "sub=2.5" gives 2, and "sub=0.5"
      // gives 0 and is refused.
      int const v = integer(t, "sub= ");
      if (v < 1 || v > kMaxSubdivision) {
        std::string msg;
        throw ParameterError("analyseurf0::init\n",
                             CreateMessageString(msg, LookupMessage("analyse-f0:badsubdivision"), v, kMaxSubdivision), -1);
      }
      o.subdivision = v;
    }
    else if (t == "C") o.rater = true;
    else if (startsWith(t, "wf")) o.primesWeightExp = real(t, "wfexp= "), o.histogram = false;
    else if (startsWith(t, "ps")) o.salience = integer(t, "psalience= ") != 0, o.salienceGiven = true;
    else if (t == "Cdem") o.rater = true, o.raterSettings.demodulate = true;
    else if (startsWith(t, "Cnp")) {
      // A partial count implies both the rater and demodulation, so no "Cdem" is needed beside it.
      o.rater = true;
      o.raterSettings.demodulate = true;
      o.raterSettings.partialCount = integer(t, "Cnp= ");
    } else if (startsWith(t, "Cwf")) o.rater = true, o.raterSettings.windowFactor = integer(t, "Cwf= ");
    else if (startsWith(t, "Cws")) o.rater = true, o.raterSettings.quantStep = static_cast<float>(real(t, "Cws= "));
    else if (startsWith(t, "Cfil")) o.rater = true, o.confidenceFilter = real(t, "Cfil= ");
    else ComplexWarning(LookupMessage("analyse-f0:unknownpar"), t.c_str());
  }
  // An unknown token counts as a token, so it warns above and does not end up here.
  if (!anyToken) {
    std::string msg;
    throw ParameterError("analyseurf0::init\n", CreateMessageString(msg, LookupMessage("analyse-f0:badparam"), text.c_str()),
                         -1);
  }
}

QLN_END_NAMESPACE
