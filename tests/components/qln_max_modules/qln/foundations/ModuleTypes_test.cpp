// Module type names: the whole chainetocode table with its option words, option removal,
// tremolo wave types and analysis masks.

#include "qln/foundations/ModuleTypes.h"

#include <gtest/gtest.h>

#include "../test_support/ErrfileCapture.h"
#include "qln/core/QLNLibrary.h"

using namespace QLN_NAMESPACE;

namespace {

struct NameCase {
  char const* text;
  int code;
};

// Every text that names a type, then the option words each name accepts, then texts that
// must not match.
NameCase const kNames[] = {
    {"num-num", 1},        {"num-pos", 2},         {"num-mem", 3},          {"fft", 256},
    {"ced", 257},          {"f0", 258},            {"formant_ced", 259},    {"lpc", 260},
    {"formant_lpc", 261},  {"freeze", 262},        {"mask", 263},           {"newfreeze", 264},
    {"pic", 265},          {"reasfft", 266},       {"tenv", 267},           {"formant_tenv", 268},
    {"dap", 269},          {"ced_inv", 273},       {"f0p", 274},            {"lpc_inv", 276},
    {"tenv_inv", 283},     {"dap_inv", 285},       {"bande", 512},          {"gabarit", 513},
    {"harmony", 514},      {"breakpt", 515},       {"ar", 516},             {"surface", 517},
    {"fifof", 518},        {"fof", 519},           {"comgab", 520},         {"clip", 521},
    {"denoise", 522},      {"fshift", 523},        {"sub", 524},            {"envscal", 525},
    {"vconv", 526},        {"cross", 768},         {"add", 769},            {"mul", 770},
    {"amul", 786},         {"pmul", 802},          {"envelop", 1536},       {"gain", 1537},
    {"filter", 1538},      {"tremolo", 1539},      {"raw", 2560},
    // one "-noex" and one "-transp" are dropped for every name from the filters on, and a
    // second pair for every name from "bande" on
    {"fft-noex", 256},     {"lpc-transp-noex", 260}, {"cross-noex", 768},   {"gabarit-transp", 513},
    {"harmony-noex", 514}, {"tenv_inv-noex-transp", 283}, {"fft-noex-noex", 256},
    {"denoise-noex-noex", 522}, {"pmul-transp-noex-transp-noex", 802},
    // names with options of their own
    {"bande-noex-transp", 512}, {"ar-noex-noex-transp-transp", 516},
    {"breakpt-noex-noex-transp-transp", 515}, {"breakpt-noex-transp", 515},
    {"envscal-ml-en", 525}, {"envscal-noex-noex-ml-en", 525}, {"envscal-en", 525},
    {"fifof-noex-noex-noex", 518}, {"fof-noex-noex-noex", 519}, {"clip-norm", 521},
    {"clip-noex-norm", 521}, {"sub-det", 524}, {"sub-noex-noex-noex-det", 524},
    {"fshift-noex-noex-noex", 523}, {"-noexdenoise", 522},
    // no match
    {"tremolo-noex", 2816}, {"num-mem-noex", 2816}, {"gain-transp", 2816}, {"FFT", 2816},
    {"", 2816},            {"fft ", 2816},          {"fft-noex-noex-noex", 2816}, {"gabarit-noex-noex", 2816},
    {"clip-norm-norm", 2816}, {"sub-det-det", 2816}, {"envscal-ml-ml", 2816}, {"fft-ml", 2816},
    {"harmony-transp-transp", 2816}, {"fifo", 2816}, {"thread", 2816},
};

TEST(ModuleTypes, ChainetocodeTable) {
  for (NameCase const& c : kNames) EXPECT_EQ(chainetocode(c.text), c.code) << '"' << c.text << '"';
}

TEST(ModuleTypes, InverseAnalysesAreTheirBasePlus16) {
  for (char const* base : {"ced", "lpc", "tenv", "dap"})
    EXPECT_EQ(chainetocode(std::string(base) + "_inv"), chainetocode(base) + 16) << base;
}

TEST(ModuleTypes, DetectFilterOption) {
  bool found = false;
  std::string text = "bande-noex-transp-noex";
  EXPECT_EQ(detect_filter_option(text, "-noex", found), "bande-transp-noex");
  EXPECT_TRUE(found);
  EXPECT_EQ(&detect_filter_option(text, "-transp", found), &text);
  EXPECT_EQ(text, "bande-noex");

  found = true;
  EXPECT_EQ(detect_filter_option(text, "-det", found), "bande-noex");
  EXPECT_FALSE(found);

  std::string shortText = "-no";
  found = true;
  EXPECT_EQ(detect_filter_option(shortText, "-noex", found), "-no");
  EXPECT_FALSE(found);

  std::string empty;
  found = true;
  EXPECT_EQ(detect_filter_option(empty, "-noex", found), "");
  EXPECT_FALSE(found);

  found = false;
  EXPECT_EQ(detect_filter_option(text, "", found), "bande-noex");
  EXPECT_TRUE(found);
}

TEST(ModuleTypes, TremoloWaveTypes) {
  initLibrary(false);
  qln_test::ErrfileCapture out;
  EXPECT_EQ(ampliChaineToType("sinus"), 0);
  EXPECT_EQ(ampliChaineToType("carre"), 1);
  EXPECT_EQ(ampliChaineToType("scie"), 2);
  EXPECT_EQ(ampliChaineToType("triangle"), 3);
  EXPECT_EQ(out.take(), "");
  // No catalogue is loaded here: the key stands in for its text, after the look-up warning.
  EXPECT_EQ(ampliChaineToType("square"), 0);
  EXPECT_EQ(out.take(), "No message ampli:badtremtype defined\n\n*** WARNING: ampli:badtremtype\n");
}

TEST(ModuleTypes, AnalysisMasks) {
  EXPECT_EQ(chartomask("amp"), 1);
  EXPECT_EQ(chartomask("freq"), 2);
  EXPECT_EQ(chartomask("weight"), 4);
  EXPECT_EQ(chartomask("all"), 6);
  EXPECT_EQ(chartomask("phase"), 8);
  EXPECT_EQ(chartomask("Amp"), 8);
  EXPECT_EQ(chartomask(""), 8);
}

}  // namespace
