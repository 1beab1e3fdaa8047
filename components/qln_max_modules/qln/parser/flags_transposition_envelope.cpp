// Transposition flags (values added to the transposition functions, mode, modulation, voice
// aliases) and spectral-envelope flags (preservation, transposition, warping, scaling,
// glottal and Rd models, envelope mode).

#include <cstdlib>
#include <cstring>
#include <string>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/flag_handlers.h"
#include "qln/parser/value_fields.h"

// Reads transposition and spectral-envelope flags through the table that
// transpositionEnvelopeFlags returns. Transposition handlers turn on the general switches in
// Globals and then pass the value to fileornumber, to the breakpoint lists or to a modulation
// record. Envelope handlers mostly store text: splitValue first divides it between the two
// analysis records at "::", then commaList or a local step divides each record's part at its
// commas. That order matters, since the commas belong to one record's share of the word. What was
// given is also noted in the switches s.sw.
QLN_BEGIN_NAMESPACE

namespace {

using TextField = std::string ParametresAnalyseur::*;

// a::b: a into analysis 0, b into analysis 1 (unchanged without "::"; "::b" empties a).
void splitValue(ParseState& s, char const* value, TextField field) {
  std::string const v = value;
  s.g->mAnalyse[0].*field = v;
  size_t const p = v.find("::");
  if (p == std::string::npos) return;
  s.g->mAnalyse[1].*field = v.substr(p + 2);
  (s.g->mAnalyse[0].*field).erase(p);
}

// Cuts each analysis' text of the first field at its first ',' into the next field, and so
// on along the list.
void commaList(ParseState& s, std::initializer_list<TextField> fields) {
  // With three fields, "a,b,c" first becomes "a" and "b,c", and then the second field is cut to
  // "b" and the third gets "c". The last field keeps further commas.
  for (ParametresAnalyseur& ana : s.g->mAnalyse) {
    TextField const* f = fields.begin();
    // The list must hold at least one field, because f + 1 is compared with the end before
    // anything else.
    for (; f + 1 != fields.end(); ++f) {
      std::string& text = ana.**f;
      size_t const comma = text.find(',');
      // Fields further along the list keep their earlier values. This also makes it harmless to
      // visit a record that the current word did not address, as its text was already cut.
      if (comma == std::string::npos) break;
      ana.**(f + 1) = text.substr(comma + 1);
      text.erase(comma);
    }
  }
}

void transposition(ParseState& s, char letter, bool envelope, bool dilate) {
  Globals& g = *s.g;
  // The name is only for takeRequired; 'H', used by -trans, passes null. The same letter then
  // tells fileornumber which function the value belongs to.
  char const* flagText = letter == 'h' ? "-transnc" : letter == 'k' ? "-transke" : letter == 'e' ? "-transenv" : nullptr;
  char const* value = s.takeRequired(flagText);
  g.flag.mFlagTrans = true;
  if (envelope) g.flag.mEnvTranspGiven = true;
  if (dilate) g.mParams.mDilate = true;
  if (letter == 'h') s.sw.transNcGiven = true;
  fileornumber(value, letter, s.g);
}

// Shared by -age, -male and -female. The value times the factor goes to BPT_TRANS and the opposite
// amount to BPT_TRANSKE: "-female 0.5" gives 6 and -6, "-male 0.5" gives -6 and 6.
void transenvAlias(ParseState& s, char const* flag, double factor, bool nonNegative) {
  char const* value = s.takeRequired();
  std::string text;
  char* end = nullptr;
  double const v = std::strtod(value, &end);
  // strtod leaves end at the start when it finds no number, which tells a wrong word from a real
  // 0.
  if (end == value) refuseTextIn("checkpar::\n", CreateMessageString(text, LookupMessage("leccmd:parametermissing"), flag));
  // The negated comparison refuses NaN as well as negative values.
  if (nonNegative && !(v >= 0)) refuseTextIn("checkpar::\n", CreateMessageString(text, LookupMessage("leccmd:badtransenv"), flag));
  // Returning before the switches are set means that a value of 0 does not turn transposition or
  // dilation on.
  if (v == 0) return;
  Globals& g = *s.g;
  g.flag.mFlagTrans = true;
  g.mParams.mDilate = true;
  g.mParams.mTranspGiven = true;
  addToPoints(g.mBreakPoints[BPT_TRANS], v * factor);
  addToPoints(g.mBreakPoints[BPT_TRANSKE], -v * factor);
}

void modulation(ParseState& s, char const* flag, ModulationParams& m) {
  char const* value = s.takeRequired();
  Globals& g = *s.g;
  g.mParams.mTranspGiven = true;
  g.flag.mFlagTrans = true;
  g.mParams.mDilate = true;
  parseModulationArg(flag, m, value);
}

void envelopePreservation(ParseState& s) {
  ParametresAnalyseur* ana = s.g->mAnalyse;
  s.sw.envPGiven = true;
  auto both = [&] {
    ana[0].mEnvP = ana[1].mEnvP = true;
    s.sw.envPGivenSecond = true;
  };
  // The value is optional. With no word, or one of another form, both records are switched on and
  // the word stays unread.
  if (!s.hasNext()) {
    both();
    return;
  }
  char const* t = s.peek();
  auto binary = [](char c) { return c == '0' || c == '1'; };
  size_t const n = std::strlen(t);
  // Lengths are compared exactly so that a word such as "10" or "1.wav" is not mistaken for a
  // value. The accepted forms are "1", "1::0", "1::" and "::0"; a side left out keeps its setting.
  if (n == 1 && binary(t[0])) {
    ana[0].mEnvP = t[0] == '1';
  } else if (n == 4 && binary(t[0]) && t[1] == ':' && t[2] == ':' && binary(t[3])) {
    ana[0].mEnvP = t[0] == '1';
    ana[1].mEnvP = t[3] == '1';
    s.sw.envPGivenSecond = true;
  } else if (n == 3 && binary(t[0]) && t[1] == ':' && t[2] == ':') {
    ana[0].mEnvP = t[0] == '1';
  } else if (n == 3 && t[0] == ':' && t[1] == ':' && binary(t[2])) {
    ana[1].mEnvP = t[2] == '1';
    s.sw.envPGivenSecond = true;
  } else {
    both();
    return;
  }
  // Only the accepted forms get here, so just a real value is consumed.
  s.advance();
}

void envelopeScaling(ParseState& s, bool scale) {
  Globals& g = *s.g;
  if (scale) {
    // Skips the eight characters of "-envscal" to reach the suffix that selects the mode.
    char const* suffix = s.a() + 8;
    // The last branch assigns no mode, so it counts on refuseUnknownFlag not coming back.
    int mode;
    if (*suffix == '\0' || std::strcmp(suffix, "-pw") == 0) {
      mode = 0;
    } else if (std::strcmp(suffix, "-en") == 0) {
      mode = 1;
    } else if (std::strcmp(suffix, "-ml") == 0) {
      mode = 2;
    } else if (std::strncmp(suffix, "-dl", 3) == 0) {
      mode = 3;
      // "-envscal-dl,900" gives 900; without a comma right after "-dl" the frequency is 700.
      double const freq = suffix[3] == ',' ? std::atof(suffix + 4) : 700.0;
      g.mAnalyse[0].mEnvScalFreq = g.mAnalyse[1].mEnvScalFreq = freq;
    } else {
      refuseUnknownFlag(s.a());
    }
    // Mode and frequency apply to both records, while the value below can differ between them.
    g.mAnalyse[0].mEnvScal = g.mAnalyse[1].mEnvScal = mode;
  }
  char const* value = s.takeRequired(scale ? "-envscal" : nullptr);
  s.sw.envScal = scale ? ParseSwitches::eScale : ParseSwitches::eNoScale;
  // "0.5,2::0.8" gives the first record 0.5 and 2 and the second 0.8, whose second parameter stays
  // unchanged.
  splitValue(s, value, &ParametresAnalyseur::mEnvScalPar);
  commaList(s, {&ParametresAnalyseur::mEnvScalPar, &ParametresAnalyseur::mEnvScalPar2});
}

}  // namespace

std::vector<FlagEntry> const& transpositionEnvelopeFlags() {
  // Longer names stand ahead of their own prefixes, such as -transnc before -trans and -envscal-no
  // before -envscal, whose handler also expects words with a suffix. Keep that order when adding a
  // flag.
  static std::vector<FlagEntry> const flags = {
      {"-transnc", [](ParseState& s) { transposition(s, 'h', false, false); }},
      {"-transke", [](ParseState& s) { transposition(s, 'k', true, true); }},
      {"-transmo",
       [](ParseState& s) {
         int const v = std::atoi(s.takeRequired());
         // 0 and 2 stand for themselves and other numbers, such as 3 or -1, become 1.
         s.sw.transMode = v == 0 ? 0 : v == 2 ? 2 : 1;
       }},
      {"-transenv", [](ParseState& s) { transposition(s, 'e', true, true); }},
      {"-trans", [](ParseState& s) { transposition(s, 'H', false, true); }},
      {"-tr_vure",
       [](ParseState& s) {
         char const* v = s.takeRequired();
         ParametresAnalyseur& ana = s.g->mAnalyse[0];
         ana.mTrVure = static_cast<float>(std::atof(v));
         if (char const* comma = std::strchr(v, ',')) ana.mTrVure2 = static_cast<float>(std::atof(comma + 1));
       }},
      {"-tr_filt", [](ParseState& s) { s.g->mAnalyse[0].mTrFilt = static_cast<float>(std::atof(s.takeRequired())); }},
      {"-trmdlp", [](ParseState& s) { modulation(s, "-trmdlp", s.g->mParams.mModulation1); }},
      {"-trmdle", [](ParseState& s) { modulation(s, "-trmdle", s.g->mParams.mModulation2); }},
      {"-age", [](ParseState& s) { transenvAlias(s, "-age", -12, false); }},
      {"-male", [](ParseState& s) { transenvAlias(s, "-male", -12, true); }},
      {"-female", [](ParseState& s) { transenvAlias(s, "-female", 12, true); }},
      {"-envtr",
       [](ParseState& s) {
         char const* v = s.takeRequired();
         ParametresAnalyseur& ana = s.g->mAnalyse[0];
         ana.mEnvTrVal = static_cast<float>(std::atof(v));
         size_t const n = std::strlen(v);
         // A trailing "Hz" in either case marks the unit: "200Hz" stores 200 and true, "3" stores
         // 3 and false. At least one character must precede it, and each use sets the switch anew.
         ana.mEnvTr = n >= 3 && (v[n - 2] == 'H' || v[n - 2] == 'h') && (v[n - 1] == 'z' || v[n - 1] == 'Z');
       }},
      {"-envpl",
       [](ParseState& s) {
         if (!s.hasNext() || !((s.peek()[0] >= '0' && s.peek()[0] <= '9') || s.peek()[0] == ':')) refuseMissing(s.a());
         char const* v = s.take();
         // The first record is written in each case: for "::1" atoi stops at the colon and gives
         // 0, so the first record is switched off and the second on.
         s.g->mAnalyse[0].mEnvPl = std::atoi(v) != 0;
         if (char const* p = std::strstr(v, "::")) s.g->mAnalyse[1].mEnvPl = std::atoi(p + 2) != 0;
       }},
      {"-envwarp", [](ParseState& s) { splitValue(s, s.takeRequired(), &ParametresAnalyseur::mEnvWarp); }},
      {"-envglmrk",
       [](ParseState& s) {
         bool const on = std::atoi(s.takeRequired()) != 0;
         s.g->mAnalyse[0].mEnvGlMrk = s.g->mAnalyse[1].mEnvGlMrk = on;
       }},
      {"-envglnew",
       [](ParseState& s) {
         splitValue(s, s.takeRequired(), &ParametresAnalyseur::mEnvGlNew1);
         commaList(s, {&ParametresAnalyseur::mEnvGlNew1, &ParametresAnalyseur::mEnvGlNew2, &ParametresAnalyseur::mEnvGlNew3});
       }},
      {"-envrd_par", [](ParseState& s) { s.g->mAnalyse[0].mEnvRdPar = s.takeRequired(); }},
      {"-envrdnew", [](ParseState& s) { splitValue(s, s.takeRequired(), &ParametresAnalyseur::mEnvRdNew); }},
      {"-envrd",
       [](ParseState& s) {
         splitValue(s, s.takeRequired(), &ParametresAnalyseur::mEnvRd);
         for (ParametresAnalyseur& ana : s.g->mAnalyse) {
           // A part after the comma is a switch and not more text: "1.2,1" leaves "1.2" and sets
           // mEnvGl. Without a comma mEnvGl keeps its value, which -envgl may have set.
           size_t const comma = ana.mEnvRd.find(',');
           if (comma == std::string::npos) continue;
           ana.mEnvGl = std::atoi(ana.mEnvRd.c_str() + comma + 1) != 0;
           ana.mEnvRd.erase(comma);
         }
       }},
      {"-envgl",
       [](ParseState& s) {
         splitValue(s, s.takeRequired(), &ParametresAnalyseur::mEnvGlPar1);
         for (ParametresAnalyseur& ana : s.g->mAnalyse) {
           // Cut at the third comma first: a fourth part is the switch.
           std::string& p1 = ana.mEnvGlPar1;
           size_t const c1 = p1.find(',');
           // npos is carried along, so c3 is found only if there are three commas. "a,b,c,1" turns
           // mEnvGl on and leaves "a,b,c" for commaList; without this cut the third field would
           // end up as "c,1".
           size_t const c2 = c1 == std::string::npos ? c1 : p1.find(',', c1 + 1);
           size_t const c3 = c2 == std::string::npos ? c2 : p1.find(',', c2 + 1);
           if (c3 != std::string::npos) {
             ana.mEnvGl = std::atoi(p1.c_str() + c3 + 1) != 0;
             p1.erase(c3);
           }
         }
         commaList(s, {&ParametresAnalyseur::mEnvGlPar1, &ParametresAnalyseur::mEnvGlPar2, &ParametresAnalyseur::mEnvGlPar3});
       }},
      {"-envmo",
       [](ParseState& s) {
         char const* v = s.takeRequired();
         ParametresAnalyseur* ana = s.g->mAnalyse;
         char const* p = std::strstr(v, "::");
         if (!p) {
           // A single value goes to both records here, unlike with splitValue, which would fill
           // only the first.
           ana[0].mEnvMo = ana[1].mEnvMo = std::atoi(v);
           return;
         }
         ana[1].mEnvMo = std::atoi(p + 2);
         // "::2" leaves the first record unchanged.
         if (p > v) ana[0].mEnvMo = std::atoi(v);
       }},
      {"-envf0sc",
       [](ParseState& s) {
         float& v = s.g->mAnalyse[0].mEnvF0Sc;
         v = static_cast<float>(std::atof(s.takeRequired("-envf0sc")));
         if (v < 0 || v > 2) refuseRangeF(0.0, 2.0, "-envf0sc", v);
       }},
      {"-envscal-no", [](ParseState& s) { envelopeScaling(s, false); }},
      {"-envscal", [](ParseState& s) { envelopeScaling(s, true); }},
      {"-envp", envelopePreservation},
  };
  return flags;
}

QLN_END_NAMESPACE
