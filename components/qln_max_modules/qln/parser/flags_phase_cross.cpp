// Phase-synchronisation, cross-synthesis and averaging flags. The averaging values are kept
// for the completion, which gives them to every filter of both inputs.

#include <cstdlib>
#include <cstring>
#include <string>

#include "qln/parser/flag_handlers.h"

// Maps phase-synchronisation, cross-synthesis and averaging flags to handlers through a table that
// phaseCrossFlags returns. A handler pulls its words from ParseState and writes to the parameters
// or analysis records in Globals, or to the parse switches s.sw. Numeric values are mostly stored
// first and tested afterwards, so the range message can show the stored value.
QLN_BEGIN_NAMESPACE

namespace {


// "0.3" sets the first record, "0.3::0.5" both and "::0.5" only the second. The uncut word can
// serve for the first record because atof stops at the colons.
void phaseSyncFactor(ParseState& s) {
  char const* word = s.takeRequired();
  char const* p = std::strstr(word, "::");
  auto set = [](ParametresAnalyseur& ana, char const* t) {
    ana.mPsFac = static_cast<float>(std::atof(t));
    // The float nearest to 0.9 lies slightly below the double 0.9, so the limit itself is
    // accepted.
    if (double(ana.mPsFac) < 0 || double(ana.mPsFac) > 0.9) refuseRangeF(0, 0.9, "-ps_fac", ana.mPsFac);
  };
  if (!p || p > word) set(s.g->mAnalyse[0], word);
  if (p) set(s.g->mAnalyse[1], p + 2);
}

void crossPhase(ParseState& s) {
  char const* word = s.takeRequired();
  float& v = s.g->mParams.mPsCross;
  v = static_cast<float>(std::atof(word));
  if (v < 0 || v > 0.5) refuseRangeF(0, 0.5, word, v);
}

void interChannelPhase(ParseState& s) {
  Parametres& params = s.g->mParams;
  char const* word = nullptr;
  // The value is optional: a next word that does not start with a digit stays unread and 1200 is
  // used.
  if (s.hasNext() && isDigit(s.peek()[0])) word = s.take();
  params.mIcpsArg = word ? std::atof(word) : 1200.0;
  if (params.mIcpsArg > 10000) refuseRangeF(0, 10000, "-icps", params.mIcpsArg);
  // The first number is the value and the rest is a channel list counted from 1: "1200,1,2" gives
  // 1200 and stores channels 0 and 1. A trailing comma reads as channel 0 and is refused.
  for (char const* c = word ? std::strchr(word, ',') : nullptr; c; c = std::strchr(c + 1, ',')) {
    int const channel = std::atoi(c + 1);
    if (channel < 1) refuseRangeI(1, 10000, "-icps channel list", channel);
    params.mIcpsChannels.push_back(channel - 1);
  }
}

void averagingSegments(ParseState& s) {
  Globals& g = *s.g;
  g.mAvSegText = s.takeRequired();
  g.mDataOutRequested = true;
  // If the first analysis already outputs data, its chosen format is kept; otherwise the format is
  // set to typed, non-ASCII 'f'.
  if (!g.mAnalyse[0].mOutIsData) {
    g.mDataOutAscii = false;
    g.mGabaritFromMode = false;
    g.mDataOutTyped = true;
    g.mDataOutPrecision = 'f';
  }
  if (g.mDataOutMVariant == 0) g.mDataOutMVariant = 1;
}

}  // namespace

std::vector<FlagEntry> const& phaseCrossFlags() {
  // The table is built on the first call and then kept, so the returned reference stays valid.
  static std::vector<FlagEntry> const flags = {
      {"-ps_fac", phaseSyncFactor},
      {"-cross_ps", crossPhase},
      {"-ps_cross", crossPhase},
      {"-cross_exp", [](ParseState& s) { s.g->mParams.mCrossExp = s.takeRequired(); }},
      {"-icps", interChannelPhase},
      {"-syntr", [](ParseState& s) { s.g->mAnalyse[0].mSynTr = true; }},
      {"-synsub",
       [](ParseState& s) {
         int const v = s.g->mParams.mSynSub = std::atoi(s.takeRequired());
         // The cast turns a negative value into a very large one, so a single comparison covers
         // both ends of the range.
         if (static_cast<unsigned>(v) > 100u) refuseRangeD(0, 100, "-synsub", v);
       }},
      {"-avsfac", [](ParseState& s) { s.sw.avSFac = s.takeRequired(); }},
      {"-avalpha", [](ParseState& s) { s.sw.avAlpha = s.takeRequired(); }},
      {"-avbeta", [](ParseState& s) { s.sw.avBeta = s.takeRequired(); }},
      {"-avrelax", [](ParseState& s) { s.sw.avRelax = s.takeRequired(); }},
      {"-avdet", [](ParseState& s) { s.sw.avDet = s.takeRequired(); }},
      {"-avgamma",
       [](ParseState& s) {
         int const v = std::atoi(s.takeRequired("-avgamma"));
         if (v != 1 && v != 2) refuseRangeD(1, 2, "-avgamma", v);
         s.sw.avGamma = v;
       }},
      {"-avseg", averagingSegments},
  };
  return flags;
}

QLN_END_NAMESPACE
