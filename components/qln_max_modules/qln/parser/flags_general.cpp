// General, run-time and input/output flags: channels, threads, vector paths, oversampling,
// file patterns, memory input kinds, and the flags kept for compatibility or refused.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qln/foundations/ParameterHandler.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/foundations/logical_cpus.h"
#include "qln/parser/flag_handlers.h"
#include "qln/parser/usage.h"

// Handles flags that are looked up by their full name. generalFlags returns a table pairing each
// name with a handler, which receives the ParseState, takes the values its flag needs and writes
// the result into Globals. Short handlers are lambdas inside the table, longer ones are the
// functions before it. Settings meant for both inputs are written to index 0 and 1 alike.
// rtParamBpf stands outside the table and prepares the real-time function slots.
QLN_BEGIN_NAMESPACE

namespace {

// The comma-separated pieces after the first '=' go to `values` (a final empty piece is not
// kept) and the pattern is cut at the '='.
void splitPatternValues(std::string& pattern, std::vector<std::string>& values) {
  // "out=a,,b," leaves the pattern "out" and the values "a", "" and "b": an empty piece in the
  // middle counts, the last one does not. Without '=' nothing changes.
  size_t const eq = pattern.find('=');
  if (eq == std::string::npos) return;
  std::string rest = pattern.substr(eq + 1);
  pattern.erase(eq);
  for (size_t start = 0;;) {
    size_t const comma = rest.find(',', start);
    if (comma == std::string::npos) {
      if (start < rest.size()) values.push_back(rest.substr(start));
      return;
    }
    values.push_back(rest.substr(start, comma - start));
    start = comma + 1;
  }
}

// Reads analyzer oversampling, synthesizer oversampling and skip, separated by commas; a slash
// adds a startup value to either of the first two. "8/4,4/2,10" gives 8 with startup 4, synthesis
// 4 with startup 2, and skip 10. The pointer p moves forward through the text, so the fields must
// be read in this order.
void oversampling(ParseState& s) {
  Globals& g = *s.g;
  char const* v = s.takeRequired("-oversamp");
  double const A = g.mOversamp = std::atof(v);
  // Written as a negated range so that a NaN is refused as well; the upper bound has a little
  // slack for rounding.
  if (!(A >= 2.0 && A <= 64.0001)) refuseRangeF(2.0, 64.0, "-oversamp", A);
  char const* p = v;
  if (char const* slash = std::strchr(v, '/')) {
    g.mOversampStartup = std::atof(slash + 1);
    if (g.mOversampStartup > A)
      refuseText("refuse to set analyzer oversampling for startup larger than standard analyzer oversampling");
    p = slash + 1;
  } else {
    g.mOversampStartup = A;
  }
  double const As = g.mOversampStartup;
  // A synthesizer without its own startup value is scaled in the analyzer's ratio: with "8/4", a
  // synthesis value of 4 starts at 2. A negative analyzer startup passes the check above and
  // switches the scaling off.
  auto startupOf = [&](double x) { return As < 0 ? x : x * (As / A); };
  char const* comma = std::strchr(p, ',');
  if (!comma) {
    g.mMinSyntOversamp = A;
    g.mMinSyntOversampStartup = startupOf(A);
    // The default skip is a third above the oversampling but at least 6: 8 gives 10.64, while 4
    // would give 5.32 and is raised to 6.
    g.mSyntSkip = std::max(6.0, 1.33 * A);
    return;
  }
  p = comma + 1;
  // An empty field keeps the analyzer value: "8/4,,10" gives synthesis 8, startup 4 and skip 10.
  if (*p == ',' || *p == '/') {
    g.mMinSyntOversamp = A;
  } else {
    g.mMinSyntOversamp = std::atof(p);
    double const S = g.mMinSyntOversamp;
    if (!(S >= 1.5 && S <= 64.0001)) refuseRangeF(3.0, 64.0, "-oversamp x,minsynt,x", S);
    if (S > A) refuseText("refused to set synthesizer oversampling larger than analyzer oversampling");
  }
  double const S = g.mMinSyntOversamp;
  if (char const* slash = std::strchr(p, '/')) {
    g.mMinSyntOversampStartup = std::atof(slash + 1);
    if (g.mMinSyntOversampStartup > S)
      refuseText("refuse to set synthesizer oversampling for startup larger than standard  synthesizer oversampling");
    p = slash + 1;
  } else {
    g.mMinSyntOversampStartup = startupOf(S);
  }
  // p is now within or just behind the synthesizer field, so the next comma introduces the skip.
  if (char const* skip = std::strchr(p, ',')) {
    g.mSyntSkip = std::atof(skip + 1);
    if (!(g.mSyntSkip >= 3.0 && g.mSyntSkip <= 64.00001)) refuseRangeF(3.9, 64.0, "-oversamp x,syntskip", g.mSyntSkip);
  } else {
    g.mSyntSkip = std::max(6.0, 1.33 * A);
  }
}

void threads(ParseState& s) {
  char const* next = s.peek();
  // The count is optional, so the next argument is taken only if it consists of digits throughout;
  // a file name such as "2.wav" stays in the list and the number of logical CPUs is used.
  if (next && std::strspn(next, "0123456789") == std::strlen(next)) {
    s.g->mParams.mNumThreadLimit = std::atoi(s.take());
  } else {
    s.g->mParams.mNumThreadLimit = get_number_of_logical_cpus();
  }
}

void filePatterns(ParseState& s) {
  Globals& g = *s.g;
  std::string const v = s.takeRequired();
  g.mCanal[0].mFilePattern = v;
  g.mCanal[1].mFilePattern.clear();
  // The inputs must be separated before the '=' is handled, or the second pattern would end up
  // among the values of the first. "x=1,2::y=3" gives "x" with 1 and 2 for input 0, and "y" with 3
  // for input 1.
  size_t const p = v.find("::");
  if (p != std::string::npos) {
    g.mCanal[1].mFilePattern = v.substr(p + 2);
    if (p > 0) g.mCanal[0].mFilePattern.erase(p);
  }
  for (int k = 0; k < 2; ++k) splitPatternValues(g.mCanal[k].mFilePattern, g.mCanal[k].mFilePatternValues);
}

void outputFilePattern(ParseState& s) {
  ParametresOcanalSon& out = s.g->mOcanal[0];
  out.mOutFilePattern = s.takeRequired();
  splitPatternValues(out.mOutFilePattern, out.mOutFilePatternValues);
}

}  // namespace

// Takes a comma-separated list of slot numbers and puts an empty function in each named slot.
// "0,3" grows the list to four slots, fills 0 and 3 and leaves 1 and 2 as null pointers, so a
// reader has to test a slot before using it.
void rtParamBpf(ParseState& s) {
  char const* list = s.take();
  for (char const* p = list;;) {
    // strtol stops at the comma and saturates on overflow, so an oversized number still fails the
    // range check below.
    long const k = std::strtol(p, nullptr, 10);
    // Slots beyond the largest real-time slot could never be read; refusing them also keeps
    // a typing error from allocating gigabytes.
    if (k < 0 || k > ParameterHandler<false>::kMaxSlot) {
      std::string text;
      refuseText(CreateMessageString(text, "Invalid value for %s: \"%s\"\n\n", "--rt_param_bpf", list));
    }
    auto& slots = s.g->mRtParamBpfs;
    // The list only grows; slots filled by an earlier flag keep their place.
    if (k >= static_cast<int>(slots.size())) slots.resize(static_cast<size_t>(k) + 1);
    // A slot given twice gets a fresh function; the one it replaces is released.
    slots[k] = std::make_unique<BPF>();
    slots[k]->reserve(20);
    p = std::strchr(p, ',');
    if (!p) break;
    ++p;
  }
}

std::vector<FlagEntry> const& generalFlags() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static std::vector<FlagEntry> const flags = {
      {"-ns",
       [](ParseState& s) {
         s.g->mAnalyse[0].mNs = true;
         s.g->mAnalyse[1].mNs = true;
       }},
      {"-dup",
       [](ParseState& s) {
         // The flag is refused either way; the test only chooses the message, unsupported effect
         // or missing value.
         if (s.hasNext() && s.peek()[0] != '-')
           refuseText("-dup effect not supported in this version of qln, need to replace >> stringstream");
         refuseMissing(s.a());
       }},
      // The pre-scan acted on it; its value is skipped unread.
      {"-logfile",
       [](ParseState& s) {
         if (s.hasNext()) s.advance();
       }},
      {"-numC", [](ParseState& s) { s.g->mNumChannels = std::atoi(s.takeRequired()); }},
      {"-info", [](ParseState& s) { s.g->mOcanal[0].mInfo = std::atoi(s.takeRequired()) != 0; }},
      {"-meta", [](ParseState& s) { s.g->mOcanal[0].mMeta = std::atoi(s.takeRequired()) != 0; }},
      {"-isdata",
       [](ParseState& s) {
         // A missing value becomes an empty string, which falls through to the same refusal as a
         // wrong letter.
         char const* v = s.hasNext() ? s.take() : "";
         if (v[0] == 'S')
           s.g->flag.mIsData = true;
         else if (v[0] == 's')
           s.g->flag.mIsData2 = true;
         else
           refuseText(LookupMessage("leccmd:isdataerror"));
       }},
      {"-ramp", [](ParseState& s) { s.g->mParams.mRamp = true; }},
      {"-resW", [](ParseState&) { dieText(LookupMessage("leccmd:reswindow")); }},
      {"-resM", [](ParseState& s) { s.g->mParams.mResM = std::atof(s.takeRequired("-resM")); }},
      {"-resS", [](ParseState& s) { s.g->mParams.mResS = std::atof(s.takeRequired("-resS")); }},
      {"-nvec",
       [](ParseState& s) {
         int const n = std::atoi(s.takeRequired("-nvec"));
         // The value is a set of bits that switch things off: 2 clears both support flags, 1
         // clears both simple flags, 3 clears all four and 0 leaves all four on.
         s.g->mSseSupport = s.g->mSse2Support = (n & 2) == 0;
         s.g->mSseSimple = s.g->mSse2Simple = (n & 1) == 0;
       }},
      {"-oversamp", oversampling},
      {"-sync_pc",
       [](ParseState& s) {
         bool const on = std::atoi(s.takeNotDash()) != 0;
         s.g->mCanal[0].mSyncPc = on;
         s.g->mCanal[1].mSyncPc = on;
       }},
      {"-parover",
       [](ParseState& s) {
         int const v = std::atoi(s.takeRequired());
         s.g->mCanal[0].mParOver = v;
         s.g->mCanal[1].mParOver = v;
         // Both inputs already hold the value when it is checked.
         if (v < 1 || v > 128) refuseRangeD(1, 128, "-parover", v);
       }},
      {"-filterFreqLimFac",
       [](ParseState& s) {
         float& f = s.g->flag.mMaxFreqDevFac_In_filterFreqLim;
         f = static_cast<float>(std::atof(s.takeRequired()));
         std::fprintf(stderr, ",flag.mMaxFreqDevFac_In_filterFreqLim %f\n", f);
         // Negative factors down to -2 are accepted.
         if (f < -2.0) refuseRangeF(-1.0, 1e10, "-filterFreqLimFac", f);
       }},
      // The value is copied: the caller's vector need not outlive the instance.
      {"-tirel", [](ParseState& s) { s.g->mOcanal[0].mTiRel = s.takeRequired(); }},
      {"-psn",
       [](ParseState& s) {
         usage(s.program(), "-psn");
         // The stop is requested through the parse state after the usage text.
         s.mStop = true;
       }},
      {"-xp_pipe", [](ParseState&) {}},
      {"-inplace", [](ParseState& s) { s.g->mOcanal[0].mInPlace = 1; }},
      {"-quiet", [](ParseState&) {}},
      {"-mixlist",
       [](ParseState& s) {
         std::string const v = s.takeRequired();
         // Only the first comma separates the inputs: "a,b,c" gives "a" to input 0 and "b,c" to
         // input 1. Without a comma, npos makes substr return the whole text and input 1 keeps its
         // list.
         size_t const comma = v.find(',');
         s.g->mCanal[0].mMixList = v.substr(0, comma);
         if (comma != std::string::npos) s.g->mCanal[1].mMixList = v.substr(comma + 1);
       }},
      {"-mt", threads},
      {"-nmt", [](ParseState& s) { s.g->mParams.mNumThreadLimit = 1; }},
      {"-memfft", [](ParseState& s) { s.g->flag.mInputDataKind = 2; }},
      {"-memfullfft", [](ParseState& s) { s.g->flag.mInputDataKind = 1; }},
      {"-memana",
       [](ParseState& s) {
         // Unlike the two other memory kinds, this one also marks input 0 as data, as "-isdata S"
         // does.
         s.g->flag.mInputDataKind = 3;
         s.g->flag.mIsData = true;
       }},
      {"-filepat", filePatterns},
      {"-ofilepat", outputFilePattern},
      {"-output_vuf", [](ParseState& s) { s.g->mAnalyse[0].mOutputVuf = true; }},
      {"-output_env", [](ParseState& s) { s.g->mAnalyse[0].mOutputEnv = true; }},
  };
  return flags;
}

QLN_END_NAMESPACE
