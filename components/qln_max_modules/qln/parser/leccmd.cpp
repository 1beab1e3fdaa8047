// The parser frame: recognition of flags (prefix tests in a fixed order with the length
// rule, whole-text flags, one-letter flags, "--" forms), the output name, and the run of
// the argument loop and the completion.

#include "qln/parser/leccmd.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/logical_cpus.h"
#include "qln/parser/flag_handlers.h"
#include "qln/parser/leccmd_completion.h"
#include "qln/parser/usage.h"

// Turns the argument vector into settings in Globals. A table of long flag names, joined with the
// handlers of six flag families, is tried first; what it leaves goes to the one-letter flags, then
// the "--" forms, then the output name. One ParseState passes through the loop, the handlers and
// the completion. The completion weighs flags against each other, so it runs once, after the last
// argument; a handler that sets mStop ends the call before it.
QLN_BEGIN_NAMESPACE

namespace {

// How an argument is compared with a flag name.
enum Match {
  ePrefix,     // the first characters equal the name; a longer argument is refused
  eExact,      // the whole text equals the name, else the next flag is tried
  eFreePrefix  // the first characters equal the name; anything may follow
};

struct OrderedFlag {
  char const* name;
  Match match;
};

// Every flag ahead of any shorter flag that is a prefix of it: the first hit wins.
OrderedFlag const kFlagOrder[] = {
    {"-ns", ePrefix}, {"-dup", ePrefix}, {"-logfile", ePrefix}, {"-numC", ePrefix}, {"-info", ePrefix},
    {"-meta", ePrefix}, {"-isdata", ePrefix}, {"-ramp", ePrefix}, {"-resW", eFreePrefix}, {"-resM", ePrefix},
    {"-resS", ePrefix}, {"-nvec", ePrefix}, {"-oversamp", ePrefix}, {"-sync_pc", ePrefix}, {"-parover", ePrefix},
    {"-filterFreqLimFac", ePrefix}, {"-keepUV", ePrefix}, {"-tirel", ePrefix}, {"-avseg", ePrefix},
    {"-sh_rand", eExact}, {"-sh_intth", ePrefix}, {"-sh_ampsumth", ePrefix}, {"-sh_ovmod", eExact},
    {"-shape", ePrefix}, {"-stab_ar", ePrefix}, {"-F0", ePrefix}, {"-f0", ePrefix}, {"-rnd_stval", ePrefix},
    {"-rnd_force", ePrefix}, {"-force_orig_phases", ePrefix}, {"-rnd_vufke", ePrefix}, {"-rnd_nfbp", ePrefix},
    {"-rnd_ff", ePrefix}, {"-rnd_sin", ePrefix}, {"-rnd_voi", ePrefix}, {"-rnd_calcpoly", ePrefix},
    {"-Vuf", ePrefix}, {"-vuf", ePrefix}, {"-vu_nument", ePrefix}, {"-vu_f0lim", ePrefix}, {"-vu_fac", ePrefix},
    {"-vu_dem", ePrefix}, {"-vu_errlev", ePrefix}, {"-vu_rth", ePrefix}, {"-vu_fr", ePrefix},
    {"-vu_repset", ePrefix}, {"-vu_rep", ePrefix}, {"-pd_minmax", ePrefix}, {"-td_psa", ePrefix},
    {"-fCombineMax", ePrefix}, {"-FCombineMax", ePrefix}, {"-fCombineMul", ePrefix}, {"-FCombineMul", ePrefix},
    {"-truelpc", ePrefix}, {"-nn", ePrefix}, {"-norm", ePrefix}, {"-psn", ePrefix}, {"-xp_pipe", eFreePrefix},
    {"-inplace", ePrefix}, {"-quiet", ePrefix}, {"-transnc", ePrefix}, {"-transke", ePrefix},
    {"-transmo", ePrefix}, {"-transenv", ePrefix}, {"-trans", ePrefix}, {"-tr_vure", ePrefix},
    {"-tr_filt", ePrefix}, {"-trmdlp", ePrefix}, {"-trmdle", ePrefix}, {"-age", ePrefix}, {"-male", ePrefix},
    {"-female", ePrefix}, {"-mixlist", ePrefix}, {"-mt", ePrefix}, {"-nmt", ePrefix}, {"-envtr", ePrefix},
    {"-envpl", ePrefix}, {"-envwarp", ePrefix}, {"-envglmrk", ePrefix}, {"-envglnew", ePrefix},
    {"-envrd_par", ePrefix}, {"-envrdnew", ePrefix}, {"-envrd", ePrefix}, {"-envgl", ePrefix},
    {"-envmo", ePrefix}, {"-envf0sc", ePrefix}, {"-envscal-no", ePrefix}, {"-envscal", eFreePrefix},
    {"-envp", ePrefix}, {"-vu_remix", ePrefix}, {"-vu_res", ePrefix}, {"-vu_peakst", ePrefix},
    {"-td_ampfac", ePrefix}, {"-td_evexp", ePrefix}, {"-td_maxkeep", ePrefix}, {"-td_evstre", ePrefix},
    {"-td_hoff", ePrefix}, {"-td_forcerelax", ePrefix}, {"-td_minren", ePrefix}, {"-td_beatpos", ePrefix},
    {"-td_ksc", eExact}, {"-td_durfac", ePrefix}, {"-td_minoff", ePrefix}, {"-td_act", ePrefix},
    {"-td_his", ePrefix}, {"-td_relaxto", ePrefix}, {"-td_relax", ePrefix}, {"-td_mina", ePrefix},
    {"-ps_fac", ePrefix}, {"-cross_ps", ePrefix}, {"-ps_cross", ePrefix}, {"-cross_exp", ePrefix},
    {"-icps", ePrefix}, {"-syntr", ePrefix}, {"-synsub", ePrefix}, {"-td_nosync", ePrefix},
    {"-td_band", ePrefix}, {"-td_G", ePrefix}, {"-td_int", ePrefix}, {"-td_harmbd", ePrefix},
    {"-td_conf", ePrefix}, {"-td_nument", ePrefix}, {"-td_thresh", ePrefix}, {"-td_declick", ePrefix},
    {"-avsfac", ePrefix}, {"-avalpha", ePrefix}, {"-avbeta", ePrefix}, {"-avrelax", ePrefix},
    {"-avdet", ePrefix}, {"-avgamma", ePrefix}, {"-memfft", eExact}, {"-memfullfft", eExact},
    {"-memana", eExact}, {"-filepat", ePrefix}, {"-ofilepat", ePrefix},
    // Whole-text flags, tested after every prefix flag.
    {"-winn", eExact}, {"-envorder", eExact}, {"-lpcorder", eExact}, {"-envf0max", eExact},
    {"-output_vuf", eExact}, {"-output_env", eExact},
};

// Joins kFlagOrder, which fixes the order and the match rule, with the families, which supply the
// handlers. A new multi-letter flag needs both: listed only in the table it makes the constructor
// throw, listed only in a family it is never found here.
struct Recogniser {
  struct Entry {
    char const* name;
    size_t length;
    Match match;
    void (*handle)(ParseState&);
  };
  std::vector<Entry> entries;

  Recogniser() {
    std::unordered_map<std::string, void (*)(ParseState&)> handlers;
    // The families are merged by name; emplace keeps the first handler when a name comes twice.
    for (auto const* family : {&analysisFrameFlags(), &transpositionEnvelopeFlags(), &transientFlags(),
                               &shapeVoicingFlags(), &phaseCrossFlags(), &generalFlags()})
      for (FlagEntry const& f : *family) handlers.emplace(f.name, f.handle);
    for (OrderedFlag const& f : kFlagOrder) {
      auto const h = handlers.find(f.name);
      if (h == handlers.end()) throw InternalError("leccmd::", std::string("no handler for ") + f.name, -1);
      entries.push_back({f.name, std::strlen(f.name), f.match, h->second});
    }
  }

  // The handler of a, or null when no multi-letter flag takes it; a prefix hit with more
  // characters is refused.
  void (*find(char const* a) const)(ParseState&) {
    // The first hit ends the search, so "-envrd_par" has to stand before "-envrd". The other way
    // round, "-envrd" would match the first six characters and the argument would be refused for
    // the rest.
    for (Entry const& e : entries) {
      if (e.match == eExact) {
        if (std::strcmp(a, e.name) == 0) return e.handle;
        // A whole-text flag that differs leaves the argument to later entries and at last to the
        // letters: "-winner" is not "-winn", so it reaches letter w with the value "inner".
        continue;
      }
      if (std::strncmp(a, e.name, e.length) != 0) continue;
      // The refusal throws, so "-mt4" never reaches the handler of "-mt", while "-resW" with more
      // text behind it does reach its own.
      if (e.match == ePrefix && a[e.length] != '\0') refuseUnknownFlag(a);
      return e.handle;
    }
    return nullptr;
  }
};

// Built at the first lookup and then shared; if the constructor throws, the next call tries again.
Recogniser const& recogniser() {
  static Recogniser const r;
  return r;
}

// The value points just behind the letter: "-S400" gives "400", a letter standing alone gives an
// empty string.
void letterFlag(ParseState& s, char c, char const* value) {
  switch (c) {
    case 'A':
    case 'a': letterAnalysis(s, c, value); return;
    case 'O': letterDataOutput(s, value); return;
    case 'M': case 'N': case 'P': case 'p': case 'R': case 'r': case 'S': case 's': case 'T': case 't':
    case 'U': case 'u': case 'W': case 'w': case 'X': case 'x': case 'Y': case 'y': case 'q': case 'Z':
    case 'v': letterAnalysisFrame(s, c, value); return;
    case 'o': case 'I': case 'i': case 'B': case 'E': case 'b': case 'e': case 'C': case 'c': case 'm':
    case 'n': case 'D': case 'H': case 'G': case 'F': case 'f': case 'g': case 'J':
    case 'h': letterInputOutput(s, c, value); return;
    // Letters without a handler, such as d or K, end here, and so do the characters between Z and
    // a, such as the underscore, which the range test of the caller lets through.
    default: refuseUnknownFlag(s.a());
  }
}

void argument(ParseState& s) {
  char const* a = s.a();
  // Long names go first because many begin with a letter that is a flag too: "-male" would
  // otherwise be read as letter m with the value "ale".
  if (auto handle = recogniser().find(a)) {
    handle(s);
    return;
  }
  // The range stops at y, so "-z" is refused further down, as are a lone "-" and a dash followed
  // by a digit.
  if (a[0] == '-' && a[1] >= 'A' && a[1] <= 'y') {
    letterFlag(s, a[1], a + 2);
    return;
  }
  Parametres& params = s.g->mParams;
  if (a[0] == '-' && a[1] == '-') {
    // In last place a "--" text gives the output name with one dash removed, so "--x" becomes
    // "-x"; "--data_frame" is the exception. Anywhere else only "--rt_param_bpf" is accepted.
    if (s.isLast()) {
      if (std::strcmp(a, "--data_frame") == 0) {
        params.mOutputName = "-";
        s.g->mFullFrameOut = true;
      } else {
        params.mOutputName = a + 1;
      }
    } else if (std::strcmp(a, "--rt_param_bpf") == 0) {
      rtParamBpf(s);
    } else {
      refuseUnknownFlag(a);
    }
    return;
  }
  if (a[0] == '-') refuseUnknownFlag(a);
  // Plain text counts as the output name only in last place; earlier it is refused, for instance a
  // value left over behind a flag that takes none.
  if (!s.isLast()) {
    std::string text;
    refuseText(CreateMessageString(text, LookupMessage("leccmd:outputfilepos"), a));
  }
  params.mOutputName = a;
}

// An empty string passes as well, since both counts are 0.
bool allDigits(char const* a) { return std::strspn(a, "0123456789") == std::strlen(a); }

}  // namespace

// Without arguments the result is true. A null entry is read as empty text, which matches no form
// and gives false.
bool isInfoOnlyCall(int argc, char const* const* argv) {
  for (int i = 1; i < argc; ++i) {
    char const* a = argv[i] ? argv[i] : "";
    if (std::strncmp(a, "-h", 2) == 0 || std::strncmp(a, "-xp_pipe", 8) == 0) continue;
    if (std::strcmp(a, "-nmt") == 0 || std::strcmp(a, "-v") == 0 || std::strcmp(a, "-vv") == 0) continue;
    if (std::strcmp(a, "-mt") == 0) {
      // The value has to be skipped, or "-mt 4 -v" would fail on "4". In "-mt x" the x is judged
      // as the next argument and gives false.
      if (i + 1 < argc && argv[i + 1] && allDigits(argv[i + 1])) ++i;
      continue;
    }
    return false;
  }
  return true;
}

bool leccmd(int argc, char const* const* argv, Globals* globals, bool infoOnly) {
  if (argc <= 1) {
    usage(argc > 0 ? argv[0] : nullptr, nullptr);
    return true;
  }
  // Set ahead of the loop so that a flag can still replace it.
  globals->mParams.mNumThreadLimit = get_number_of_logical_cpus();
  ParseState s(argc, argv, globals, infoOnly);
  for (; !s.atEnd(); s.advance()) {
    argument(s);
    if (s.mStop) return true;
  }
  completeParameters(s);
  return infoOnly;
}

QLN_END_NAMESPACE
