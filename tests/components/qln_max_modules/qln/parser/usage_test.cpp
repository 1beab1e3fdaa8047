// The help writer: which sections each help letter prints, the plain and the mark-up forms of
// tags, lists and references, and a usage text that names every flag.

#include "qln/parser/usage.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "../test_support/ErrfileCapture.h"
#include "../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNMessageCatalogue.h"

using namespace QLN_NAMESPACE;

namespace {

// Calls usage() with a program name and a help argument, captures what it writes to the error
// stream and searches that text. The letter after "-h" selects the sections, and "html" after a
// section letter switches from plain text to mark-up. Entries printed unchanged are found through
// their catalogue key, the others through literal pieces of the output. The shipped catalogue must
// therefore be loaded before any test runs.
class Help : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
  }
  // The capture has to exist before usage() writes, and take() hands over all that was written
  // since.
  static std::string help(char const* program, char const* arg) {
    qln_test::ErrfileCapture out;
    usage(program, arg);
    return out.take();
  }
  // Works only for entries printed exactly as they stand in the catalogue; one whose tags or
  // references are rewritten on output would never match.
  static bool has(std::string const& text, char const* key) { return text.find(LookupMessage(key)) != std::string::npos; }
  // Collects the page names that references lead to, without the anchor after "#". Repeated links
  // collapse in the set, so a test can compare the pages but not the number of links.
  static std::set<std::string> pages(std::string const& text) {
    std::set<std::string> found;
    std::regex const ref("\\[REF \"([A-Za-z]+\\.html)#");
    // The default-constructed iterator "none" is the end mark of the search.
    for (std::sregex_iterator m(text.begin(), text.end(), ref), none; m != none; ++m) found.insert((*m)[1].str());
    return found;
  }
};

TEST_F(Help, ShortUsageAndIntroduction) {
  // The cast is needed because a bare nullptr and a string literal would not give the list a
  // common element type. A missing argument must behave like "-h".
  for (char const* arg : {static_cast<char const*>(nullptr), "-h"}) {
    std::string const text = help("/usr/bin/quillon", arg);
    EXPECT_NE(text.find("2.99.139"), std::string::npos) << "banner";
    EXPECT_TRUE(has(text, "leccmd:usagehelp"));
    EXPECT_EQ(text.find("-hA :"), std::string::npos);
  }
  std::string const intro = help("qln", "-hh");
  EXPECT_NE(intro.find("version 2.99.139."), std::string::npos);
  EXPECT_FALSE(has(intro, "leccmd:usagehelp"));
  // An unknown letter is not refused. The longer "version 2.99.139." belongs to the introduction,
  // while the bare number is also in the banner, so the two checks together show that only the
  // banner came out.
  std::string const none = help("qln", "-hx");
  EXPECT_EQ(none.find("version 2.99.139."), std::string::npos);
  EXPECT_NE(none.find("2.99.139"), std::string::npos) << "banner only";
}

TEST_F(Help, SectionLettersSelectTheirEntries) {
  // Plain entries print their catalogue text unchanged, so they mark which sections ran.
  struct Case {
    char const* arg;
    std::set<std::string> printed;
    std::set<std::string> absent;
  } const cases[] = {
      {"-hp", {"leccmd:usage-age", "leccmd:usage-D", "leccmd:usage-female", "leccmd:usage-H", "leccmd:usage-t", "leccmd:usage-Z"},
       {"leccmd:usage-B", "leccmd:outputfile", "leccmd:usage-S"}},
      {"-ho", {"leccmd:outputfile", "leccmd:usagebody-Oformat"}, {"leccmd:usage-age", "leccmd:usage-t", "leccmd:usage-B"}},
      {"-he", {}, {"leccmd:usage-t", "leccmd:usage-female", "leccmd:usage-age"}},
      {"-hi", {"leccmd:usage-B", "leccmd:usage-C", "leccmd:usage-E", "leccmd:usage-inplace", "leccmd:usage-S"}, {"leccmd:usage-age"}},
      {"-ha", {"leccmd:usage-B", "leccmd:usage-age", "leccmd:outputfile", "leccmd:usage-t", "leccmd:usage-Z"}, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.arg);
    std::string const text = help("qln", c.arg);
    for (auto const& k : c.printed) EXPECT_TRUE(has(text, k.c_str())) << k;
    for (auto const& k : c.absent) EXPECT_FALSE(has(text, k.c_str())) << k;
  }
  // -he prints the envelope section with the LPC order, -hp the filter section without the
  // filter-file entries.
  std::string const env = help("qln", "-he");
  EXPECT_NE(env.find("-envscal-no <"), std::string::npos);
  EXPECT_NE(env.find("-lpcorder <a[::b]>"), std::string::npos);
  // The processing help only points to "-hf" for the filter files; the "-Fbande" entry itself
  // appears under "-hf".
  std::string const proc = help("qln", "-hp");
  EXPECT_NE(proc.find("-hf : filters"), std::string::npos);
  EXPECT_EQ(proc.find("-Fbande <file>"), std::string::npos);
  EXPECT_NE(help("qln", "-hf").find("-Fbande <file>"), std::string::npos);
}

TEST_F(Help, PlainModePrintsNoMarkUp) {
  // The program name is cut at a backslash as well as at a slash and keeps its extension, so this
  // path gives "qln.exe".
  std::string const text = help("C:\\tools\\qln.exe", "-hs");
  // The bracket test suits this section only: "-he", for one, prints "-lpcorder <a[::b]>" in plain
  // text.
  EXPECT_EQ(text.find('['), std::string::npos);
  // A command reference is a quoted command line; a tag is one blank.
  EXPECT_NE(text.find("\"qln.exe -hv\""), std::string::npos);
  EXPECT_NE(text.find(" -shape <n>"), std::string::npos);
  EXPECT_NE(help("/opt/q/bin/quillon", "-hs").find("\"quillon -hr\""), std::string::npos);
}

TEST_F(Help, HtmlPageOfOneSection) {
  std::string const text = help("qln", "-hAhtml");
  // Nothing but line breaks may come before the document type.
  EXPECT_EQ(text.find("<!DOCTYPE html>"), text.find_first_not_of('\n'));
  EXPECT_NE(text.find("<title>qln help</title>"), std::string::npos);
  EXPECT_NE(text.find("</body></html>"), std::string::npos);
  EXPECT_NE(text.find("[TAG \"-Afft\"]"), std::string::npos);
  EXPECT_NE(text.find("[startLIST]"), std::string::npos);
  // A reference holds the page, the flag as anchor and the visible label. Flags described in
  // another section must lead to that section's page, as "-envf0sc" does below.
  EXPECT_NE(text.find("[REF \"qlnhelpAnalyse.html#-Afft\">(see details)]"), std::string::npos);
  EXPECT_NE(text.find("[REF \"qlnhelpEnv.html#-envf0sc\">-envf0sc]"), std::string::npos);
  EXPECT_NE(text.find("[REF \"qlnhelpTransients.html#-ht\">Transients ]"), std::string::npos);
  EXPECT_NE(text.find("[REF \"qlnhelpOutput.html#-O\">qln -O]"), std::string::npos);
  // These are the permitted targets, not a list of pages that must all occur; the loop fails on a
  // link to any other page.
  std::set<std::string> const allowed = {"qlnhelpAnalyse.html", "qlnhelpEnv.html", "qlnhelpProcessing.html",
                                         "qlnhelpOutput.html", "qlnhelpTransients.html"};
  for (auto const& p : pages(text)) EXPECT_TRUE(allowed.count(p)) << p;
  EXPECT_EQ(help("qln", "-hhtml").find("[TAG"), std::string::npos) << "-hhtml is no mark-up request";
}

TEST_F(Help, HtmlPageOfEverythingLinksToOnePage) {
  // With all sections on one page the references go to that page instead of one page per section,
  // apart from the single fixed one.
  std::string const text = help("qln", "-hahtml");
  EXPECT_EQ(pages(text), (std::set<std::string>{"qlnhelpAll.html", "qlnhelpTransients.html"}));
  // The one fixed reference: "-ht" in the phase-mode entry.
  size_t const first = text.find("qlnhelpTransients.html");
  EXPECT_NE(text.rfind(LookupMessage("leccmd:usage-quiet"), std::string::npos), std::string::npos);
  // Together with the last check this ties the exception to its place: it occurs once, and after
  // the heading of the phase-mode entry.
  EXPECT_EQ(text.find("qlnhelpTransients.html", first + 1), std::string::npos);
  EXPECT_NE(text.find("-P[0|1|2|n]"), std::string::npos);
  EXPECT_LT(text.find("-P[0|1|2|n]"), first);
}

TEST_F(Help, UsageTextNamesEveryFlag) {
  std::string const text = help("qln", "-ha");
  // A flag added to the parser has to be added here by hand, as the list is not derived from the
  // parser.
  char const* const flags[] = {
      "-ns", "-dup", "-logfile", "-numC", "-info", "-meta", "-isdata", "-ramp", "-resW", "-resM", "-resS", "-nvec",
      "-oversamp", "-sync_pc", "-parover", "-filterFreqLimFac", "-keepUV", "-tirel", "-avseg", "-sh_rand", "-sh_intth",
      "-sh_ampsumth", "-sh_ovmod", "-shape", "-stab_ar", "-F0", "-f0", "-rnd_stval", "-rnd_force", "-force_orig_phases",
      "-rnd_vufke", "-rnd_nfbp", "-rnd_ff", "-rnd_sin", "-rnd_voi", "-rnd_calcpoly", "-Vuf", "-vuf", "-vu_nument",
      "-vu_f0lim", "-vu_fac", "-vu_dem", "-vu_errlev", "-vu_rth", "-vu_fr", "-vu_repset", "-vu_rep", "-pd_minmax",
      "-td_psa", "-fCombineMax", "-FCombineMax", "-fCombineMul", "-FCombineMul", "-truelpc", "-nn", "-norm", "-psn",
      "-xp_pipe", "-inplace", "-quiet", "-transnc", "-transke", "-transmo", "-transenv", "-trans", "-tr_vure", "-tr_filt",
      "-trmdlp", "-trmdle", "-age", "-male", "-female", "-mixlist", "-mt", "-nmt", "-envtr", "-envpl", "-envwarp",
      "-envglmrk", "-envglnew", "-envrd_par", "-envrdnew", "-envrd", "-envgl", "-envmo", "-envf0sc", "-envscal-no",
      "-envscal", "-envp", "-vu_remix", "-vu_res", "-vu_peakst", "-td_ampfac", "-td_evexp", "-td_maxkeep", "-td_evstre",
      "-td_hoff", "-td_forcerelax", "-td_minren", "-td_beatpos", "-td_ksc", "-td_durfac", "-td_minoff", "-td_act",
      "-td_his", "-td_relaxto", "-td_relax", "-td_mina", "-ps_fac", "-cross_ps", "-ps_cross", "-cross_exp", "-icps",
      "-syntr", "-synsub", "-td_nosync", "-td_band", "-td_G", "-td_int", "-td_harmbd", "-td_conf", "-td_nument",
      "-td_thresh", "-td_declick", "-avsfac", "-avalpha", "-avbeta", "-avrelax", "-avdet", "-avgamma", "-memfft",
      "-memfullfft", "-memana", "-filepat", "-ofilepat", "-winn", "-envorder", "-lpcorder", "-envf0max", "-output_vuf",
      "-output_env", "--data_frame", "--rt_param_bpf", "-A", "-a", "-B", "-b", "-C", "-c", "-D", "-E", "-e", "-F", "-f",
      "-G", "-g", "-H", "-h", "-I", "-i", "-J", "-M", "-m", "-N", "-n", "-O", "-o", "-P", "-p", "-R", "-r", "-S", "-s",
      "-T", "-t", "-U", "-u", "-W", "-w", "-X", "-x", "-Y", "-y", "-q", "-Z", "-v", "-vv",
  };
  for (char const* f : flags) {
    // The flag must stand as a word of its own: "-td_relaxto" does not count for "-td_relax", nor
    // "--data_frame" for "-d". A dash may follow, so "-envscal-no" does satisfy "-envscal". The
    // names go into the pattern unescaped, which works as long as they contain no regex operators.
    std::regex const word(std::string("(^|[^-A-Za-z0-9_])") + f + "([^A-Za-z0-9_]|$)");
    EXPECT_TRUE(std::regex_search(text, word)) << f;
  }
}

}  // namespace
