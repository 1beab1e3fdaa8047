// The f0 tool's command line: options into the configuration, the usage and error texts with
// their statuses, and the bounded file names.
#include "belvof0/f0tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using BelvoF0::F0Config;
using BelvoF0::lecture_ligne_commande;

namespace {

// Status and the whole stderr text of one parse, kept together so that a test can compare the
// messages exactly, including that there are none.
struct Parsed {
  int status;
  std::string err;
};

// Runs one parse as the shell would start it: "f0" goes in front as argv[0], so an empty list
// still gives argc 1. The pointers in argv borrow from the strings in args and are taken only
// after the insertion, which may move those strings. The configuration is the caller's, so
// settings add up over successive calls.
Parsed lire(F0Config& c, std::vector<std::string> args) {
  args.insert(args.begin(), "f0");
  std::vector<char const*> argv;
  for (auto const& a : args) argv.push_back(a.c_str());
  testing::internal::CaptureStderr();
  int s = lecture_ligne_commande(c, static_cast<int>(argv.size()), argv.data());
  return {s, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(F0CommandLine, SetsTheParametersOfGluedOptions) {
  F0Config c;
  Parsed r = lire(c, {"-fe44100", "-t1024", "-fm80", "-fM400"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FLOAT_EQ(c.freq_ech, 44100);
  EXPECT_EQ(c.nb_pts_fft, 1024);
  EXPECT_FLOAT_EQ(c.f0_minimum, 80);
  EXPECT_FLOAT_EQ(c.f0_maximum, 400);

  F0Config d;
  // Two thresholds are converted on the way in: -sn takes decibels and stores the linear ratio, 60
  // giving 1000, and -sm stores its value negated, 10 giving -10.
  r = lire(d, {"-sn60", "-sm10", "-sh0.25", "-i256", "-N2048", "-fd7", "-F5000", "-b3", "-e9", "-n11",
               "-j4", "-l0.1", "-d", "-v", "-p", "-P", "-L", "-S", "-H", "-U"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(d.seuil_normalisation_inv, 1000.0f, 1000.0f * 1e-6f);  // 10^(60/20), float rounding
  EXPECT_FLOAT_EQ(d.seuil_moyenne, -10);
  EXPECT_FLOAT_EQ(d.seuil_harmo, 0.25f);
  EXPECT_EQ(d.intervalle_fft, 256);
  EXPECT_EQ(d.nb_pts_fenetre, 2048);
  EXPECT_FLOAT_EQ(d.f0_spectre_nul, 7);
  EXPECT_FLOAT_EQ(d.freq_maximum, 5000);
  EXPECT_EQ(d.debut, 3);
  EXPECT_EQ(d.fin, 9);
  EXPECT_EQ(d.nb_pts_moyenne, 11);
  EXPECT_FLOAT_EQ(d.subdivision, 4);
  EXPECT_FLOAT_EQ(d.delta_f0, 0.1f);
  // The flags are read as 13 consecutive ints from the returned pointer, so the order of these
  // fields in the configuration matters: a field inserted among them would shift every later
  // value.
  int const* flags = d.get_flag_p();
  // debug, verbose, entreestd, sortiestd, resultats_p, temps_vocodeur, version_longue, ...
  std::vector<int> const expected = {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 1};
  EXPECT_EQ(std::vector<int>(flags, flags + 13), expected);
  EXPECT_EQ(d.histo_non_pondere, 1);
}

TEST(F0CommandLine, FileNamesAndTheirMessages) {
  F0Config c;
  // Naming a spectrum and a result file also turns off standard input and output, checked below.
  // The removed -sp only prints its notice and the status stays 0.
  Parsed r = lire(c, {"-oispectre.bin", "-ooresult.txt", "-fvmlow.txt", "-fvMhigh.txt", "-sp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "variable f0 min\nvariable f0 max\n"
            "attention parameter -p did never do anything and has been removed to reduce confusion\n");
  EXPECT_STREQ(c.nom_fichier_fft, "spectre.bin");
  EXPECT_STREQ(c.nom_fichier_resultat, "result.txt");
  EXPECT_STREQ(c.nom_fichier_f0_min, "low.txt");
  EXPECT_STREQ(c.nom_fichier_f0_max, "high.txt");
  EXPECT_EQ(c.entreestd, 0);
  EXPECT_EQ(c.sortiestd, 0);
  EXPECT_EQ(c.f0_min_variable, 1);
  EXPECT_EQ(c.f0_max_variable, 1);
}

TEST(F0CommandLine, ANameTooLongForItsFieldIsRefused) {
  // 511 characters is the longest name accepted and 512 the shortest refused, which leaves one
  // place of a 512-character field for the terminator.
  std::string const fits(511, 'a');
  std::string const over(512, 'b');
  for (char const* opt : {"-oi", "-oo", "-fvm", "-fvM"}) {
    SCOPED_TRACE(opt);
    F0Config c;
    Parsed r = lire(c, {opt + fits});
    EXPECT_EQ(r.status, 0);
    // The same configuration is used again, so that a refused name can be seen to leave the
    // earlier one untouched.
    r = lire(c, {opt + over});
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(r.err.find("erreur: nom de fichier trop long pour " + std::string(opt)), std::string::npos) << r.err;
    // One option fills one field and the other three stay empty, so the joined text equals the
    // fitting name only if nothing of the refused name was stored anywhere.
    EXPECT_EQ(std::string(c.nom_fichier_fft) + c.nom_fichier_resultat + c.nom_fichier_f0_min + c.nom_fichier_f0_max,
              fits);  // the name that fitted stays
  }
}

TEST(F0CommandLine, BadArgumentsArePrintedAndRefused) {
  struct Case {
    char const* arg;
    char const* message;
  };
  // The message repeats the option only as far as its letters were read: -fq1 is reported as -fq
  // and -sz3 as -sz, without the digits.
  Case const cases[] = {
      {"-x", "erreur: mauvais argument -x\n"},      {"-fq1", "erreur: mauvais argument -fq\n"},
      {"-fvx", "erreur: mauvais argument -fvx\n"},  {"-oz", "erreur: mauvais argument -oz\n"},
      {"-sz3", "erreur: mauvais argument -sz\n"},   {"-G", "erreur: mauvais argument -G\n"},
      {"-A", "erreur: mauvais argument -A\n"},      {"-w", "erreur: mauvais argument -w\n"},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.arg);
    F0Config c;
    // The bad argument stands between two good ones. The parse must stop there, so -t99 is not
    // applied and the FFT size keeps its default.
    Parsed r = lire(c, {"-fe44100", k.arg, "-t99"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, k.message);
    EXPECT_EQ(c.nb_pts_fft, 512);  // nothing read after the error
  }
}

TEST(F0CommandLine, UsageForHelpNoArgumentOrANonOption) {
  F0Config c;
  Parsed const help = lire(c, {"-h"});
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err.rfind("\ff0\n\a\tusage: f0  -[hdvo[io]f[emMd]tiNbes[pnmh]njlFUpPL]\n\n\t-h  affiche ce menu \n", 0),
            0u);
  EXPECT_NE(help.err.find("\t-fM frequence fondamentale maximum detectable (def. 200)\n\t-fvM "), std::string::npos);
  std::string const last = "\t-H  output whole histogram instead of max value\n\n";
  // Without this guard a shorter text would make the unsigned difference below wrap round and
  // substr throw.
  ASSERT_GT(help.err.size(), last.size());
  EXPECT_EQ(help.err.substr(help.err.size() - last.size()), last);

  Parsed const none = lire(c, {});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, help.err);

  // -d alone is a valid option; the bare word after it causes the refusal. The text is the same as
  // for -h, so only the status tells the two apart.
  Parsed const word = lire(c, {"-d", "spectre.bin"});
  EXPECT_EQ(word.status, -1);  // a refused run, not a success
  EXPECT_EQ(word.err, help.err);
}

TEST(F0CommandLine, GlobalEntriesWorkOnTheGlobalConfiguration) {
  BelvoF0::F0Config& g = BelvoF0::gF0Config;
  // This configuration is shared by the whole process. The reset does not touch temps_vocodeur, so
  // the test has to put it back to 0 by hand at the end, after the last reset.
  g.temps_vocodeur = 1;
  g.freq_ech = 1;
  BelvoF0::initialisation_parametres();
  EXPECT_FLOAT_EQ(g.freq_ech, 16000);
  EXPECT_EQ(g.temps_vocodeur, 1);  // kept
  char const* argv[] = {"f0", "-fe22050"};
  EXPECT_EQ(lecture_ligne_commande(2, argv), 0);
  EXPECT_FLOAT_EQ(BelvoF0::get_param_p()->freq_ech, 22050);
  // The flag pointer is the address of debug, the first of the flags read as an array above.
  EXPECT_EQ(BelvoF0::get_flag_p(), &g.debug);
  BelvoF0::initialisation_parametres();
  g.temps_vocodeur = 0;
}
