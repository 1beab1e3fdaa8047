// Text-to-code tables of module types, tremolo waves and analysis masks.

#include "qln/foundations/ModuleTypes.h"

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

// Turns module words into numeric codes by exact, case-sensitive comparison. The main look-up
// first tries the names that take no options, then cuts option words out of a working copy and
// compares what is left, name by name and finally against a table. Because that copy shrinks on
// the way, a name's place in the sequence helps decide which options it tolerates. The tremolo and
// mask words have look-ups of their own that share no state with it.
QLN_BEGIN_NAMESPACE

namespace {

struct Name {
  char const* text;
  ModuleTypesE code;
};

// Names compared against the option-stripped text, in the order they are tried.
Name const kPlainNames[] = {
    {"vconv", eVconv},       {"fft", eFft},
    {"freeze", eFreeze},     {"newfreeze", eNewFreeze},
    {"lpc", eLpc},           {"dap", eDap},
    {"reasfft", eReasFft},   {"ced", eCed},
    {"tenv", eTEnv},         {"pic", ePic},
    {"mask", eMask},         {"f0p", eF0p},
    {"f0", eF0},             {"raw", eRaw},
    {"formant_lpc", eFormantLpc}, {"formant_ced", eFormantCed},
    {"formant_tenv", eFormantTEnv}, {"lpc_inv", eLpcInv},
    {"dap_inv", eDapInv},    {"ced_inv", eCedInv},
    {"tenv_inv", eTEnvInv},  {"cross", eCross},
    {"mul", eMul},           {"amul", eAMul},
    {"pmul", ePMul},         {"add", eAdd},
};

// Edits the text in place and drops the found flag, since an absent option is as good as a removed
// one here.
void strip(std::string& text, char const* option) {
  bool found;
  detect_filter_option(text, option, found);
}

// A copy of `text` with the given options removed, for one comparison.
template <typename... Options>
std::string without(std::string const& text, Options... options) {
  // Working on a copy keeps options that only one name accepts from loosening the comparisons
  // after it.
  std::string copy(text);
  (strip(copy, options), ...);
  return copy;
}

}  // namespace

std::string& detect_filter_option(std::string& text, std::string const& option, bool& found) {
  if (option.empty()) {
    found = true;
    return text;
  }
  size_t const at = text.find(option);
  found = at != std::string::npos;
  // The cut is a plain substring removal at any position, and the text on both sides closes up:
  // "sub-noex-det" without "-noex" becomes "sub-det".
  if (found) text.erase(at, option.size());
  return text;
}

ModuleTypesE chainetocode(std::string const& text) {
  // Sound channels and amplitude modules take no options.
  if (text == "num-num") return eNumNum;
  if (text == "num-mem") return eNumMem;
  if (text == "num-pos") return eNumPos;
  if (text == "tremolo") return eTremolo;
  if (text == "gain") return eGain;
  if (text == "envelop") return eEnvelop;
  if (text == "filter") return eFilter;

  // Every name below also matches with one "-noex" and one "-transp" attached.
  std::string t(text);
  strip(t, "-noex");
  strip(t, "-transp");
  if (t == "gabarit") return eGabarit;
  if (t == "comgab") return eComgab;
  if (without(t, "-noex", "-transp") == "breakpt") return eBreakpt;
  if (without(t, "-noex", "-ml", "-en") == "envscal") return eEnvscal;
  if (t == "surface") return eSurface;
  if (t == "harmony") return eHarmony;

  // A second round on the same copy, so names from here on accept both options twice.
  // "fft-noex-noex" ends as "fft" and gives eFft, while "surface-noex-noex" was still
  // "surface-noex" when compared above and ends as eUnknownModuleType.
  strip(t, "-noex");
  strip(t, "-transp");
  if (t == "bande") return eBande;
  if (t == "ar") return eAr;
  // After the two rounds above, this accepts a third "-noex".
  if (without(t, "-noex") == "fifof") return eFifof;
  if (without(t, "-noex") == "fof") return eFof;
  if (without(t, "-norm") == "clip") return eClip;
  if (t == "denoise") return eDenoise;
  if (without(t, "-noex", "-det") == "sub") return eSub;
  if (without(t, "-noex") == "fshift") return eFshift;

  for (Name const& n : kPlainNames)
    if (t == n.text) return n.code;
  return eUnknownModuleType;
}

int ampliChaineToType(std::string const& word) {
  if (word == "sinus") return eSinus;
  if (word == "carre") return eCarre;
  if (word == "scie") return eScie;
  if (word == "triangle") return eTriangle;
  ComplexWarning("\n*** WARNING: %s\n", LookupMessage("ampli:badtremtype"));
  return eSinus;
}

AnaMaskE chartomask(std::string const& word) {
  if (word == "amp") return eMaskAmp;
  if (word == "freq") return eMaskFreq;
  if (word == "weight") return eMaskWeight;
  if (word == "all") return eMaskAll;
  // No warning is given here, unlike for tremolo words; the result 8 is a bit outside the other
  // masks.
  return eMaskUnknown;
}

QLN_END_NAMESPACE
