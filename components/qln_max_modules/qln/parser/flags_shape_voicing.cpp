// Shape-invariance, random-phase and voiced/unvoiced analysis flags. The voicing values go
// to the first analysis record; none of these flags takes the a::b form.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/flag_handlers.h"

// Reads the shape, random-phase and voicing flags through the table that shapeVoicingFlags
// returns, with short handlers as lambdas and longer ones as functions above it. Each handler
// takes its word from ParseState, converts it, often into another unit such as dB to linear gain
// or kHz to Hz, and stores it in Globals. Several store before they test the range. Some flags
// share a field, so their order on the command line matters: -rnd_nfbp and -rnd_ff write the same
// frequency, and -vu_rep and -vu_repset can both turn on mVuRep.
QLN_BEGIN_NAMESPACE

namespace {


// Partial lists longer than this are refused: a range such as 1:2000000000 would otherwise
// take gigabytes.
constexpr long kMaxRepPartials = 10000;
// 2^30 is the largest power of two of the 32-bit exponent field.
constexpr int kMaxPeakStExponent = 30;

// Each letter turns on its own switch, in either case, so "TD" sets both. Nothing here turns a
// switch off again.
void keepUV(ParseState& s) {
  char const* word = s.takeNotDash();
  ParametresAnalyseur& ana = s.g->mAnalyse[0];
  for (char const* c = word; *c; ++c) {
    if (*c == 'T' || *c == 't')
      ana.mKeepUV = true;
    else if (*c == 'D' || *c == 'd')
      ana.mKeepUV2 = true;
    else
      refuseMissing("-keepUV");
  }
}

void shape(ParseState& s) {
  char const* word = s.takeRequired();
  int const v = s.g->mParams.mShape = std::atoi(word);
  // Values up to 2 pass without this test; larger ones must be a power of two. For 6, p goes from
  // 4 to 8, which differs from 6, so it is refused; for 8 it stops at 8 and passes.
  if (v > 2) {
    long p = 4;
    while (p < v) p *= 2;
    if (p != v) {
      std::string text;
      refuseText(CreateMessageString(text, LookupMessage("leccmd:parametershape"), v));
    }
  }
}

void repPartials(ParseState& s) {
  char const* word = s.takeRequired();
  ParametresAnalyseur& ana = s.g->mAnalyse[0];
  // A repeated flag replaces the earlier list instead of extending it. "1,3:5" gives 1, 3, 4, 5.
  ana.mVuRepSet.clear();
  long count = 0;
  auto append = [&](long n) {
    // The count is tested before the push, so a huge range is refused at its 10001st number and
    // not after the list has grown.
    if (++count > kMaxRepPartials) {
      std::string text;
      refuseText(CreateMessageString(text, "-vu_repset:: at most %ld partials can be replaced", kMaxRepPartials));
    }
    ana.mVuRepSet.push_back(static_cast<float>(n));
  };
  for (char const* c = word; *c;) {
    // Any non-digit outside a range acts as a separator, so a comma, a space and a minus sign are
    // all skipped alike.
    if (!isDigit(*c)) {
      ++c;
      continue;
    }
    long const n = std::atol(c);
    if (n < 1) refuseText("-vu_repset:: partial numbers need to be >=1");
    while (isDigit(*c)) ++c;
    if (*c != ':') {
      append(n);
      continue;
    }
    // The end of a range must follow the colon directly; "3:" and "3: 5" are refused.
    if (!isDigit(c[1])) refuseText("-vu_repset::range specification error");
    long const m = std::atol(++c);
    if (m < 1) refuseText("-vu_repset:: partial numbers need to be >=1");
    while (isDigit(*c)) ++c;
    // A range that ends more than one below its start is an error; one below is empty.
    if (m < n - 1) refuseText("-vu_repset::range specification error");
    for (long k = n; k <= m; ++k) append(k);
  }
  // An empty list leaves mVuRep as it was, since -vu_rep may have turned it on before.
  if (ana.mVuRepSet.size() > 0) ana.mVuRep = true;
}

// Reads up to three parts split by '/'. "3/0.5/4" stores 3, 0.5 and 1 << 4 = 16. An empty first or
// second part leaves its field unchanged, so "//4" sets only the power.
void peakStatistics(ParseState& s) {
  char const* word = s.takeRequired();
  ParametresAnalyseur& ana = s.g->mAnalyse[0];
  if (word[0] != '/') ana.mVuPeakSt = std::atoi(word);
  char const* first = std::strchr(word, '/');
  if (!first) return;
  if (first[1] != '/') ana.mVuPeakSt2 = std::atof(first + 1);
  char const* second = std::strchr(first + 1, '/');
  if (!second) return;
  int e = std::atoi(second + 1);
  // A negative exponent is raised to 0 and gives the power 1, whereas one above the limit is
  // refused because the shift would leave the range of int.
  if (e < 0) e = 0;
  if (e > kMaxPeakStExponent) refuseRangeD(0, kMaxPeakStExponent, "-vu_peakst", e);
  ana.mVuPeakStPow = 1 << e;
}

void frequencyRange(ParseState& s) {
  char const* word = s.takeNumber();
  ParametresAnalyseur& ana = s.g->mAnalyse[0];
  double const low = std::atof(word);
  char const* comma = std::strchr(word, ',');
  // Without a comma the upper limit already stored is used for the comparison below.
  double const high = comma ? std::atof(comma + 1) : ana.mVuFrHigh;
  ana.mVuFrLow = static_cast<float>(low);
  if (comma) ana.mVuFrHigh = static_cast<float>(high);
  // Keeps the upper limit at least about one percent above the lower one, replacing what was just
  // stored. "100,50" gives max(50.5, 101) = 101, and "995,1000" gives max(1010, 1004.95) = 1010.
  if (low > 0.99 * high) ana.mVuFrHigh = static_cast<float>(std::max(1.01 * high, 1.01 * low));
}

}  // namespace

std::vector<FlagEntry> const& shapeVoicingFlags() {
  static std::vector<FlagEntry> const flags = {
      {"-keepUV", keepUV},
      {"-sh_rand", [](ParseState& s) { s.g->mParams.mShRand = s.takeRequired(); }},
      {"-sh_intth", [](ParseState& s) { s.g->mParams.mShIntTh = static_cast<float>(std::atof(s.takeRequired())); }},
      {"-sh_ampsumth",
       [](ParseState& s) {
         char const* word = s.takeRequired();
         float& v = s.g->mParams.mShAmpSumTh;
         v = static_cast<float>(std::atof(word));
         if (v < 0 || v > 1) refuseRangeF(0, 1, word, v);
       }},
      {"-sh_ovmod",
       [](ParseState& s) {
         char const* word = s.takeRequired();
         int const v = s.g->mParams.mShOvMod = std::atoi(word);
         if (static_cast<unsigned>(v) > 3u) refuseRangeD(0, 3, word, v);
       }},
      {"-shape", shape},
      {"-rnd_stval", [](ParseState& s) { s.g->mParams.mRndStVal = static_cast<float>(std::atof(s.takeNumber())); }},
      {"-rnd_force", [](ParseState& s) { s.g->mParams.mRndForce = true; }},
      {"-force_orig_phases", [](ParseState& s) { s.g->mParams.mForceOrigPhases = true; }},
      {"-rnd_vufke",
       [](ParseState& s) {
         s.g->mParams.mRndVufKe = std::atoi(s.takeNumber()) != 0;
         // Lets later code tell an explicit 0 from a flag that was not given.
         s.g->mParams.mRndVufKeSet = true;
       }},
      {"-rnd_nfbp",
       [](ParseState& s) {
         char const* word = s.takeNumber();
         ComplexWarning("%s",
                        "interpretation of -rnd_nfbp flag has been changed. Normalized frequency reference is now 22kHz.  "
                        "-rnd_nfbp will soon be removed, use -rnd_ff and specify maximum randomization frequency in kHz");
         // The normalized value is scaled to Hz, so 0.5 becomes 11025. It lands in the same field
         // as -rnd_ff, and the later of the two flags wins.
         s.g->mParams.mRndFf = static_cast<float>(std::atof(word) * 22050);
       }},
      {"-rnd_ff", [](ParseState& s) { s.g->mParams.mRndFf = static_cast<float>(std::atof(s.takeNumber()) * 1000); }},
      {"-rnd_sin", [](ParseState& s) { s.g->mParams.mRndSin = static_cast<float>(std::atof(s.takeRequired())); }},
      {"-rnd_voi", [](ParseState& s) { s.g->mParams.mRndVoi = static_cast<float>(std::atof(s.takeRequired())); }},
      {"-rnd_calcpoly", [](ParseState& s) { s.g->mParams.mRndCalcPoly = true; }},
      {"-Vuf", [](ParseState& s) { s.g->mCanal[0].mVuf = s.takeRequired(); }},
      {"-vuf", [](ParseState& s) { s.g->mCanal[1].mVuf = s.takeRequired(); }},
      {"-vu_nument",
       [](ParseState& s) {
         float& v = s.g->mAnalyse[0].mVuNumEnt;
         v = static_cast<float>(std::atof(s.takeNumber()));
         if (v < 2 || v > 44000) refuseRangeF(2, 44000, "-vu_nument", v);
       }},
      {"-vu_f0lim",
       [](ParseState& s) {
         std::string const word = s.takeNumber();
         ParametresAnalyseur& ana = s.g->mAnalyse[0];
         size_t const comma = word.find(',');
         // "80,400" fills both limits. Without a comma substr returns the whole word and the
         // second limit keeps its value.
         ana.mVuF0Lim1 = word.substr(0, comma);
         if (comma != std::string::npos) ana.mVuF0Lim2 = word.substr(comma + 1);
       }},
      {"-vu_fac",
       [](ParseState& s) {
         float& v = s.g->mAnalyse[0].mVuFac;
         v = static_cast<float>(std::atof(s.takeNumber()));
         if (v < 0 || v > 40000) refuseRangeF(0, 40000, "-vu_fac", v);
       }},
      {"-vu_dem",
       [](ParseState& s) {
         int const v = std::atoi(s.takeNumber());
         if (static_cast<unsigned>(v) > 11u) refuseRangeD(0, 11, "-vu_dem", v);
         // Within 0 to 11 the bit worth 4 must be clear, which leaves 0 to 3 and 8 to 11. The
         // field is written only after both tests.
         if (v & 4) {
           std::string text;
           refuseText(CreateMessageString(text, "invalid parameter bit %d set in %s %d\n", 4, "-vu_dem", v));
         }
         s.g->mAnalyse[0].mVuDem = v;
       }},
      {"-vu_errlev", [](ParseState& s) { s.g->mAnalyse[0].mVuErrLev = s.takeRequired(); }},
      {"-vu_rth",
       [](ParseState& s) {
         float& v = s.g->mAnalyse[0].mVuRth;
         v = static_cast<float>(std::atof(s.takeNumber()));
         if (v < 0 || v > 1) refuseRangeF(0, 1, "-vu_rth", v);
       }},
      {"-vu_fr", frequencyRange},
      {"-vu_repset", repPartials},
      {"-vu_rep",
       [](ParseState& s) {
         ParametresAnalyseur& ana = s.g->mAnalyse[0];
         // The value is in dB: 6 gives a gain of about 1.995. Only a gain above 1 turns mVuRep on,
         // so 0 dB stores 1 and leaves the switch as it is; a later, lower value does not turn it
         // off.
         double const gain = std::pow(10.0, std::atof(s.takeNumber()) / 20.0);
         ana.mVuRepVal = static_cast<float>(gain);
         if (gain > 1) ana.mVuRep = true;
       }},
      {"-vu_remix", [](ParseState& s) { s.g->mAnalyse[0].mVuRemix = s.takeRequired(); }},
      {"-vu_res", [](ParseState& s) { s.g->mAnalyse[0].mVuRes = std::atoi(s.takeRequired()) != 0; }},
      {"-vu_peakst", peakStatistics},
  };
  return flags;
}

QLN_END_NAMESPACE
