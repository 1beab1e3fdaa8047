// The f0 tool's members: spectrum files read and skipped, result files opened and written, the
// result row choice, the hull pass and the diagnostic printers.
#include "belvof0/f0tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using BelvoF0::F0Config;
using BelvoF0::struct_fft;
using BelvoF0::struct_resultats;

namespace {

// Names are fixed, so a test that uses the same name again, as the loops below do, overwrites the
// previous file.
std::string chemin(char const* name) { return testing::TempDir() + "f0tool_" + name; }

// Reads in binary mode so that line ends are compared as written. A file that cannot be opened
// gives an empty string, just as an empty file does.
std::string contenu(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bare floats in the machine's own byte order, one magnitude per point with no header
// between spectra. It returns void because ASSERT_NE needs that; a failure leaves this helper but
// does not stop the calling test.
void ecrire_floats(std::string const& path, std::vector<float> const& v) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(v.data(), sizeof(float), v.size(), f);
  std::fclose(f);
}

}  // namespace

TEST(F0ToolSpectra, ReadsWholeSpectraAndStopsSilentlyInsideOne) {
  std::string const path = chemin("spectra.bin");
  ecrire_floats(path, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // two spectra of 4 and half a third
  F0Config c;
  c.nb_pts_fft = 4;
  std::vector<struct_fft> s;
  // The size comes from nb_pts_fft, which therefore has to be set first.
  c.allocation_memoire_fft(s);
  ASSERT_EQ(s.size(), 4u);
  c.fichier_fft = F0Config::ouverture_fichier_binaire(path.c_str(), "r");
  ASSERT_NE(c.fichier_fft, nullptr);
  // Skipping one spectrum passes over 4 floats, so the next read starts at the value 5.
  c.sauter_n_spectres(1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(c.lire_un_spectre(s.data()));
  EXPECT_FLOAT_EQ(s[0].mag, 5);
  EXPECT_FLOAT_EQ(s[3].mag, 8);
  // Only 9 and 10 are left, half a spectrum. That counts as the end of the data and not as an
  // error, hence the empty stderr below.
  EXPECT_FALSE(c.lire_un_spectre(s.data()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::fclose(c.fichier_fft);
  // The test closed the file itself, so the pointer must be cleared before the next call looks at
  // it.
  c.fichier_fft = nullptr;
  EXPECT_FALSE(c.lire_un_spectre(s.data()));  // no file: nothing to read
}

// Magnitudes the estimator cannot take are refused with their position; a zero is a magnitude.
TEST(F0ToolSpectra, ValuesThatAreNoMagnitudesAreRefused) {
  struct Case {
    float bad;
    char const* text;
  };
  Case const cases[] = {{-1.0f, "-1"}, {std::nanf(""), "nan"}, {HUGE_VALF, "inf"}, {-HUGE_VALF, "-inf"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    std::string const path = chemin("bad.bin");
    // The bad value is the sixth in the file but index 1 of the second spectrum, and the message
    // counts within the spectrum: point 1. The first spectrum begins with 0 and must still be
    // read.
    ecrire_floats(path, {0, 1, 2, 3, 4, c.bad, 6, 7});
    F0Config cfg;
    cfg.nb_pts_fft = 4;
    std::vector<struct_fft> s(4);
    cfg.fichier_fft = F0Config::ouverture_fichier_binaire(path.c_str(), "r");
    ASSERT_NE(cfg.fichier_fft, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cfg.lire_un_spectre(s.data()));
    EXPECT_FALSE(cfg.lire_un_spectre(s.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("\terreur: magnitude negative ou non finie dans le fichier fft, point 1: ") + c.text + "\n");
    std::fclose(cfg.fichier_fft);
  }
}

TEST(F0ToolSpectra, SkippingPastTheEndStops) {
  std::string const path = chemin("short.bin");
  ecrire_floats(path, {1, 2, 3});
  F0Config c;
  c.nb_pts_fft = 2;
  std::vector<struct_fft> s(2);
  c.fichier_fft = F0Config::ouverture_fichier_binaire(path.c_str(), "r");
  ASSERT_NE(c.fichier_fft, nullptr);
  // The file holds one and a half spectra of two points, far fewer than are skipped. The call must
  // still return, and the read after it finds nothing.
  c.sauter_n_spectres(1000000);
  EXPECT_FALSE(c.lire_un_spectre(s.data()));
  std::fclose(c.fichier_fft);
}

TEST(F0ToolFiles, UnopenableFilesAreReportedAndRefused) {
  // The directory does not exist, so opening fails for writing as well as for reading.
  std::string const missing = chemin("no/such/dir/file");
  testing::internal::CaptureStderr();
  EXPECT_EQ(F0Config::ouverture_fichier_binaire(missing.c_str(), "r"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "erreur d'ouverture du fichier " + missing + "\n");

  F0Config c;
  // With standard output switched off, the file name decides where the results go.
  c.sortiestd = 0;
  std::snprintf(c.nom_fichier_resultat, sizeof c.nom_fichier_resultat, "%s", missing.c_str());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(c.ouverture_fichiers_resultats());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "erreur d'ouverture du fichier resulti '" + missing + "'\n");
  EXPECT_EQ(c.fichier_resulti, nullptr);

  F0Config d;  // standard output is used and left open
  EXPECT_TRUE(d.ouverture_fichiers_resultats());
  EXPECT_EQ(d.fichier_resulti, stdout);
  // Closing may only drop the pointer when it is stdout: the stream belongs to the process, and
  // gtest still prints to it.
  d.fermeture_fichiers_resultats();
  EXPECT_EQ(d.fichier_resulti, nullptr);
  EXPECT_GE(std::fprintf(stdout, "%s", ""), 0);
  EXPECT_EQ(std::ferror(stdout), 0);
}

TEST(F0ToolResults, TheRowWithTheHighestFirstScoreEarliestOnTies) {
  struct Case {
    std::vector<float> scores;
    int row;
  };
  Case const cases[] = {{{0.2f, 0.5f, 0.5f}, 1}, {{0.5f, 0.2f, 0.5f}, 0}, {{0.1f, 0.2f, 0.3f}, 2}, {{0, 0, 0}, 0}};
  for (Case const& k : cases) {
    struct_resultats res[3][5] = {};
    // Only the first slot of each row is given a score, since that is the one that decides. With
    // all scores at 0 the answer is row 0, so the result is a usable index even when nothing was
    // found.
    for (int r = 0; r < 3; ++r) res[r][0].score = k.scores[size_t(r)];
    EXPECT_EQ(BelvoF0::max_result(res, 3), k.row);
  }
}

TEST(F0ToolResults, ResultLinesShortLongAndNoneForTheWholeHistogram) {
  struct_resultats ri[3][5] = {};
  struct_resultats rp[3][5] = {};
  // The fields are f0, score, ampl_reelle and coeff_bon_pitch, in the order of the long line. Row
  // 1 scores 0.7 against 0.2, so the main file must show 220 and not the 100 of row 0.
  ri[0][0] = {100, 0.2f, 3, 0.5f};
  ri[1][0] = {220, 0.7f, 4, 0.25f};
  rp[0][0] = {110, 0.9f, 1, 0.125f};
  struct Case {
    char const* name;
    int longue, histo;
    char const* main;
    char const* second;
  };
  Case const cases[] = {
      {"short", 0, 0, "1.500000  220.000000\n", "1.500000  110.000000\n"},
      {"long", 1, 0, "1.500000  220.000000 0.700000 4.000000 0.250000\n",
       "1.500000  110.000000 0.900000 1.000000 0.125000\n"},
      {"whole histogram", 0, 1, "", ""},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.name);
    std::string const pi = chemin("resulti.txt"), pp = chemin("resultp.txt");
    F0Config c;
    c.sortiestd = 0;
    std::snprintf(c.nom_fichier_resultat, sizeof c.nom_fichier_resultat, "%s", pi.c_str());
    ASSERT_TRUE(c.ouverture_fichiers_resultats());
    // The second result is switched on only after the opening call, and its file is opened here by
    // hand, so the test chooses its path.
    c.resultats_p = 1;
    c.fichier_resultp = std::fopen(pp.c_str(), "w");
    c.version_longue = k.longue;
    c.histo_complet = k.histo;
    c.ecrire_resultats(1.5, ri, rp);
    // Closing flushes the buffered lines; the files can be compared only after this.
    c.fermeture_fichiers_resultats();
    EXPECT_EQ(contenu(pi), k.main);
    EXPECT_EQ(contenu(pp), k.second);
  }
}

TEST(F0ToolResults, DebugDumpEndsAtTheFirstEmptyRowAndSlot) {
  struct_resultats res[3][5] = {};
  // Row 0 has two filled slots and its third is empty, which ends the row. The empty first slot of
  // row 1 then ends the whole dump, so just the heading for score 0 appears.
  res[0][0] = {200, 0.5f, 1, 0.25f};
  res[0][1] = {100, 0.25f, 2, 0.5f};
  res[2][0] = {300, 1, 1, 1};  // after the empty row 1: not shown
  testing::internal::CaptureStderr();
  F0Config::affiche_resultats(res);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nnum score 0\n\nnum   f0      score       ampl_reelle coeff_bon_pitch\n"
            " 0 200.000000 0.500000 1.000000 0.250000\n"
            " 1 100.000000 0.250000 2.000000 0.500000\n");
}

TEST(F0ToolHull, OnePassClampsBelowTheChordAndGivesTheSplit) {
  F0Config c;
  // The chord runs from (0, 0) to (3, 0). Point 1 lies 1 below it, so it is raised to 0 and its
  // depth is added to the sum: 0.5 + 1 = 1.5. Point 2 lies 2 above, keeps its value and is
  // returned as the place to split.
  BelvoF0::HullPoint p[] = {{0, 0}, {1, -1}, {2, 2}, {3, 0}};
  double sd = 0.5;
  EXPECT_EQ(c.max_et_sommer(0, 3, &sd, p), 2);
  EXPECT_DOUBLE_EQ(sd, 1.5);
  EXPECT_FLOAT_EQ(p[1].y, 0);
  EXPECT_FLOAT_EQ(p[2].y, 2);
  // Neighbouring ends have no point between them, so the start index comes back, meaning no split,
  // and the sum is left alone.
  EXPECT_EQ(c.max_et_sommer(1, 2, &sd, p), 1);  // nothing between
  BelvoF0::HullPoint q[] = {{0, 0}, {1, -1}, {2, 0}};
  EXPECT_EQ(c.max_et_sommer(0, 2, &sd, q), 0);  // all below: no split
  // 1.5 + 1 = 2.5: the sum carries on over successive passes, and the call on neighbouring points
  // added nothing to it.
  EXPECT_DOUBLE_EQ(sd, 2.5);
}

TEST(F0ToolPrinters, TypeSizesAndHarmonics) {
  testing::internal::CaptureStdout();
  F0Config::test_taille_int_float();
  // These sizes hold where long has 8 bytes, as on 64-bit Linux and macOS; a platform with a
  // 4-byte long prints other values.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "longueur d'un unsi_short: 4\nlongueur d'un unsi_long : 8\nlongueur d'un int : 4\n"
            "longueur d'un short : 2\nlongueur d'un long : 8\nlongueur d'un float : 4\n"
            "longueur d'un double : 8\n");

  BelvoF0::struct_pics pics[] = {{0, 0, 1, 0}, {200, 30, 1, 0}, {401, 20, 1, 0}};
  // harmo maps a rank to a peak index, and 0 means that no peak was found for the rank. Rank 3
  // therefore prints no line, and rank 2 shows 401 / 2 = 200.5.
  int harmo[] = {0, 1, 2, 0};
  testing::internal::CaptureStdout();
  F0Config::print_harmo(pics, 3, harmo);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "harmo.  1    freq   200.000000     freq/n  200.000000   ampl 30.000000\n"
            "harmo.  2    freq   401.000000     freq/n  200.500000   ampl 20.000000\n");
}

TEST(F0ToolPrinters, SpectrumLevelsInDecibels) {
  F0Config c;
  c.nb_pts_fft = 3;
  c.pas_freq = 10.3f;
  struct_fft s[] = {{0, 0}, {10, 0}, {1000, 0}};
  testing::internal::CaptureStdout();
  c.test_lecture_fft(s);
  // Levels are 20 log10 of the magnitude, 10 giving 20 and 1000 giving 60, while a zero magnitude
  // prints 0 instead of minus infinity. Frequencies are rounded to the nearest whole number: point
  // 2 lies at 20.6 and prints 21.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 0.000000\n10 20.000000\n21 60.000000\n");
}
