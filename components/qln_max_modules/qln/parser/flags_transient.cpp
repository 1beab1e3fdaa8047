// The transient-detection flags "-td_...": values for one or both analysis records (a, a::b,
// ::b), stored first and then checked.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/analyse/fft/f_erf.h"
#include "qln/parser/flag_handlers.h"

// Reads the transient-detection flags through the table that transientFlags returns. Most handlers
// take one word and pass it to dual, which runs their lambda once for each analysis record the
// word addresses; dualFloat adds an optional range test, while dualText copies text unread. Other
// flags write to the first record alone. Several flags share fields, so the later one on the
// command line wins: -td_G and -td_conf both set mTdG, and -td_psa presets what -td_int and
// -td_hoff also set.
QLN_BEGIN_NAMESPACE

namespace {

// Calls apply(record, text) for the records that the word addresses: "A" the first, "A::B"
// both, "::B" the second. Numbers read the same from the word cut at "::".
template <class Apply>
void dual(ParseState& s, char const* word, Apply apply) {
  char const* p = std::strstr(word, "::");
  if (!p) {
    apply(s.g->mAnalyse[0], std::string(word));
    return;
  }
  // An empty left part means that the first record is not addressed, so apply is not called for it
  // and its value stays.
  if (p > word) apply(s.g->mAnalyse[0], std::string(word, p));
  // The right part is passed on even when empty: for "1::" the second record gets an empty text,
  // which atof and atoi read as 0.
  apply(s.g->mAnalyse[1], std::string(p + 2));
}

// A dual float field with an inclusive range; no range when min > max.
void dualFloat(ParseState& s, float ParametresAnalyseur::*field, char const* flag, double min, double max, double shownMin) {
  dual(s, s.takeRequired(), [&](ParametresAnalyseur& ana, std::string const& t) {
    float& v = ana.*field;
    v = static_cast<float>(std::atof(t.c_str()));
    // Only min and max decide; shownMin serves the message alone. The float is compared after it
    // has been stored.
    if (min <= max && (v < min || v > max)) refuseRangeF(shownMin, max, flag, v);
  });
}

void dualFloat(ParseState& s, float ParametresAnalyseur::*field, char const* flag, double min, double max) {
  dualFloat(s, field, flag, min, max, min);
}

// The limits 1 and 0 are in reverse order on purpose: min > max switches the range test off, so
// the null flag name is never used.
void dualFloat(ParseState& s, float ParametresAnalyseur::*field) { dualFloat(s, field, nullptr, 1, 0); }

void dualText(ParseState& s, std::string ParametresAnalyseur::*field) {
  char const* word = s.takeRequired();
  char const* p = std::strstr(word, "::");
  // Unlike dual, this writes the first record in each case, so "::b" leaves its field empty.
  s.g->mAnalyse[0].*field = p ? std::string(word, p) : std::string(word);
  if (p) s.g->mAnalyse[1].*field = p + 2;
}

void strength(ParseState& s) {
  dual(s, s.takeRequired(), [&](ParametresAnalyseur& ana, std::string const& t) {
    int const v = ana.mTdEvStre = std::atoi(t.c_str());
    // Besides the range, two bit pairs exclude each other: 1 with 2 and 8 with 16. So 5 passes,
    // while 3, 7 and 24 are refused although they lie within 0 to 50.
    if (static_cast<unsigned>(v) > 50u || (v & 3) == 3 || (v & 24) == 24) refuseRangeD(0, 50, "-td_evstre", v);
  });
}

void band(ParseState& s) {
  dual(s, s.takeRequired(), [&](ParametresAnalyseur& ana, std::string const& t) {
    ana.mTdBandLow = static_cast<float>(std::atof(t.c_str()));
    size_t const comma = t.find(',');
    // "200,4000" sets both edges. "200" sets only the lower one, which is then checked against the
    // upper edge already stored.
    if (comma != std::string::npos) ana.mTdBandHigh = static_cast<float>(std::atof(t.c_str() + comma + 1));
    float const low = ana.mTdBandLow, high = ana.mTdBandHigh;
    // The order of the edges matters only for a positive upper edge; with 0 or less it is not
    // compared.
    if (low < 0 || low > 100000 || (high > 0 && low > high)) {
      std::string text;
      refuseText(CreateMessageString(text, LookupMessage("leccmd:parameter_tdband"), double(low), double(high)));
    }
  });
}

void harmonicBands(ParseState& s) {
  dual(s, s.takeRequired(), [&](ParametresAnalyseur& ana, std::string const& t) {
    char const* p = t.c_str();
    ana.mTdHarmBd = std::atoi(p);
    if (static_cast<unsigned>(ana.mTdHarmBd) > 100u) refuseRangeD(0, 100, " -td_harmbd::1 ", ana.mTdHarmBd);
    // The order matches the comma list after the band count. The null entry marks the fourth part
    // of the word, the one integer among them, which goes to mTdHarmCriterion.
    float* floats[] = {&ana.mTdHarmBwFac, &ana.mTdHarmThresh, nullptr, &ana.mTdHarmCoverage, &ana.mTdHarmIntegration};
    // The list may end early, and the remaining fields keep their values: "4,0.5,2" sets the
    // count, mTdHarmBwFac and mTdHarmThresh. An empty part is not skipped but read as 0, so "4,,2"
    // sets mTdHarmBwFac to 0.
    for (float* f : floats) {
      p = std::strchr(p, ',');
      if (!p) break;
      ++p;
      if (f)
        *f = static_cast<float>(std::atof(p));
      else
        ana.mTdHarmCriterion = std::atoi(p);
    }
    // The checks from here on also cover fields this word did not set, so they hold for the record
    // as a whole.
    if (ana.mTdHarmBwFac < 0 || ana.mTdHarmBwFac > 10) refuseRangeF(0, 10, " td_harmbd:2 bwfac", ana.mTdHarmBwFac);
    // Accepted are values of 0 or less and values from 1 to 20; 0.5, for example, is refused.
    if (ana.mTdHarmThresh > 20 || (ana.mTdHarmThresh > 0 && ana.mTdHarmThresh < 1))
      refuseRangeF(-1, 20, " -td_harmbd:3 thresh ", ana.mTdHarmThresh);
    if (static_cast<unsigned>(ana.mTdHarmCriterion) > 1u)
      refuseRangeD(0, 1, " -td_harmbd:4 criterion ", ana.mTdHarmCriterion);
    if (ana.mTdHarmCoverage < 0 || ana.mTdHarmCoverage >= 1) refuseRangeF(0, 1, " -td_harmbd:5 coverage ", ana.mTdHarmCoverage);
    // The integration has no upper limit; the text shows the largest float.
    if (ana.mTdHarmIntegration < 0) refuseRangeF(0, 3.4028234663852886e38, " -td_harmbd:6 integration ", ana.mTdHarmIntegration);
  });
}

void beatPositions(ParseState& s) {
  char const* word = s.takeRequired();
  char const* p = std::strstr(word, "::");
  ParametresAnalyseur* ana = s.g->mAnalyse;
  ana[0].mTdBeatPos = p ? std::string(word, p) : std::string(word);
  if (p) ana[1].mTdBeatPos = p + 2;
  // The second record is split only when "::" was given; otherwise its text may stem from an
  // earlier flag and is left alone.
  for (int k = 0; k < (p ? 2 : 1); ++k) {
    std::string& text = ana[k].mTdBeatPos;
    char const* c = std::strchr(text.c_str(), ',');
    if (!c) continue;
    // "pos,1,2,3" leaves "pos" as text and puts 1 in mTdBeatPos1, 2 in mTdBeatPos2 and 3 in
    // mTdBeatPos0. The offset is saved now because c moves on, and the text is cut last because c
    // points into it.
    size_t const cut = c - text.c_str();
    ana[k].mTdBeatPos1 = static_cast<float>(std::atof(c + 1));
    if ((c = std::strchr(c + 1, ','))) {
      ana[k].mTdBeatPos2 = static_cast<float>(std::atof(c + 1));
      if ((c = std::strchr(c + 1, ','))) ana[k].mTdBeatPos0 = static_cast<float>(std::atoi(c + 1));
    }
    text.erase(cut);
  }
}

void confidence(ParseState& s) {
  dual(s, s.takeRequired(), [&](ParametresAnalyseur& ana, std::string const& t) {
    float const q = static_cast<float>(std::atof(t.c_str()));
    float const sqrt2 = 1.4142135f;
    // Turns a confidence into a threshold in standard deviations of a normal distribution: 0.95
    // gives about 1.4142 * 1.3859 = 1.96. It is stored in the field that -td_G sets directly.
    ana.mTdG = sqrt2 * f_erfinv(q);
    // Written as a negation so that NaN is refused too. The message converts the limits 0 and 10
    // back into confidences, 7.0710678 being 10 divided by the square root of 2.
    if (!(ana.mTdG > 0 && ana.mTdG < 10))
      refuseRangeF(f_erf(0.0f), f_erf(7.0710678f), "-td_conf", f_erf(ana.mTdG / sqrt2));
  });
}

// The optional value d, d::e or ::e of "-td_nosync" and "-td_psa"; false when the next
// argument is not of that form (it is then left for the loop).
bool binaryPairValue(ParseState& s, int& d, int& e) {
  d = e = -1;
  if (!s.hasNext() || !parseBinaryPair(s.peek(), d, e)) {
    // Set back to -1 so that callers see "not given" whatever a failed parse left in the two
    // values.
    d = e = -1;
    return false;
  }
  // The word is consumed only once it has proved to be a value.
  s.advance();
  return true;
}

// These are plain assignments, so a -td_int or -td_hoff placed after -td_psa overrides them, and
// one placed before is lost.
void preset(ParametresAnalyseur& ana) {
  ana.mTdInt = 0;
  ana.mPdMinMax = 1.5f;
  ana.mTdHoff = 0.0f;
}

}  // namespace

std::vector<FlagEntry> const& transientFlags() {
  using PA = ParametresAnalyseur;
  static std::vector<FlagEntry> const flags = {
      {"-td_psa",
       [](ParseState& s) {
         int d, e;
         // Without a value only the first record gets the preset, as e is then -1. "0::1" presets
         // the second record alone, and "0" changes nothing.
         if (!binaryPairValue(s, d, e) || d == 1) preset(s.g->mAnalyse[0]);
         if (e == 1) preset(s.g->mAnalyse[1]);
       }},
      {"-td_ampfac", [](ParseState& s) { s.g->mAnalyse[0].mTdAmpFac = s.takeRequired(); }},
      {"-td_evexp", [](ParseState& s) { dualFloat(s, &PA::mTdEvExp); }},
      {"-td_maxkeep",
       [](ParseState& s) {
         dual(s, s.takeRequired(), [](PA& ana, std::string const& t) { ana.mTdMaxKeep = std::atof(t.c_str()); });
       }},
      {"-td_evstre", strength},
      {"-td_hoff", [](ParseState& s) { dualFloat(s, &PA::mTdHoff, "-td_hoff", -20, 20); }},
      {"-td_forcerelax", [](ParseState& s) { s.g->mAnalyse[0].mTdForceRelax = true; }},
      {"-td_minren", [](ParseState& s) { dualText(s, &PA::mTdMinRen); }},
      {"-td_beatpos", beatPositions},
      {"-td_ksc",
       [](ParseState& s) {
         dual(s, s.takeRequired(), [](PA& ana, std::string const& t) { ana.mTdKsc = std::atoi(t.c_str()) != 0; });
       }},
      {"-td_durfac", [](ParseState& s) { dualFloat(s, &PA::mTdDurFac, "-td_durfac", 0, 2); }},
      {"-td_minoff", [](ParseState& s) { dualFloat(s, &PA::mTdMinOff, "-td_minoff", 0, 100, -0.0); }},
      {"-td_act", [](ParseState& s) { dualFloat(s, &PA::mTdAct, "-td_act", 0, 20); }},
      {"-td_his", [](ParseState& s) { dualFloat(s, &PA::mTdHis, "-td_his", -1, 20); }},
      {"-td_relaxto", [](ParseState& s) { s.g->mAnalyse[0].mTdRelaxTo = s.takeRequired(); }},
      {"-td_relax", [](ParseState& s) { s.g->mAnalyse[0].mTdRelax = s.takeRequired(); }},
      {"-td_mina", [](ParseState& s) { dualText(s, &PA::mTdMinA); }},
      {"-td_nosync",
       [](ParseState& s) {
         int d, e;
         if (!binaryPairValue(s, d, e)) {
           // The bare flag switches on the first record only. With a value, a side left at -1
           // keeps its setting, so "::1" touches just the second record.
           s.g->mAnalyse[0].mTdNoSync = true;
           return;
         }
         if (d >= 0) s.g->mAnalyse[0].mTdNoSync = d != 0;
         if (e >= 0) s.g->mAnalyse[1].mTdNoSync = e != 0;
       }},
      {"-td_band", band},
      {"-td_G",
       [](ParseState& s) {
         dual(s, s.takeRequired(), [](PA& ana, std::string const& t) {
           ana.mTdG = static_cast<float>(std::atof(t.c_str()));
           if (!(ana.mTdG > 0 && ana.mTdG < 10)) refuseRangeF(0, 10, "-td_G", ana.mTdG);
         });
       }},
      {"-td_int",
       [](ParseState& s) {
         dual(s, s.takeRequired(), [](PA& ana, std::string const& t) { ana.mTdInt = std::atoi(t.c_str()); });
       }},
      {"-td_harmbd", harmonicBands},
      {"-td_conf", confidence},
      {"-td_nument", [](ParseState& s) { dualFloat(s, &PA::mTdNumEnt, "-td_nument", 2, 44000); }},
      {"-td_thresh", [](ParseState& s) { dualFloat(s, &PA::mTdThresh, "-td_thresh", 1, 10); }},
      {"-td_declick", [](ParseState& s) { s.g->mAnalyse[0].mTdDeclick = static_cast<float>(std::atof(s.takeRequired())); }},
  };
  return flags;
}

QLN_END_NAMESPACE
