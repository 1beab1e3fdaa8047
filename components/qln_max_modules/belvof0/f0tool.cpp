// The stand-alone f0 tool's members of the configuration: reading spectrum files, writing result
// lines and files, and the diagnostic printers.
#include <algorithm>
#include <cmath>
#include <string>

#include "belvof0/f0config.h"
#include "belvof0/f0internal.h"
#include "belvof0/f0tool.h"

namespace BelvoF0 {

// Feeds spectra stored as raw floats to the estimator and prints what it finds. The buffer is
// sized from nb_pts_fft, which must not change while it is in use, because lire_un_spectre fills
// that many bins. Reading and skipping advance the same stream, fichier_fft, so their order
// decides which spectrum comes next. Result streams are opened first, written once per spectrum by
// ecrire_resultats and closed at the end. The printers only read the state they are given.
void F0Config::allocation_memoire_fft(std::vector<struct_fft>& spectrum) const {
  allouer(spectrum, static_cast<std::size_t>(std::max(nb_pts_fft, 0)), "erreur: allocation memoire pour fft");
}

// The "b" stops platforms such as Windows from translating line ends inside the float data; a mode
// of "r" becomes "rb", and so does a null one. The caller owns the stream and must handle null.
std::FILE* F0Config::ouverture_fichier_binaire(char const* path, char const* mode) {
  std::string const m = std::string(mode ? mode : "r") + "b";
  std::FILE* f = path ? std::fopen(path, m.c_str()) : nullptr;
  if (!f) std::fprintf(stderr, "erreur d'ouverture du fichier %s\n", path ? path : "");
  return f;
}

// Only the main result file is essential: if RESULTp.g cannot be opened, the failure is printed,
// fichier_resultp stays null and ecrire_resultats skips it.
bool F0Config::ouverture_fichiers_resultats() {
  if (sortiestd == 1) {
    fichier_resulti = stdout;
  } else {
    fichier_resulti = std::fopen(nom_fichier_resultat, "w");
    if (!fichier_resulti) {
      std::fprintf(stderr, "erreur d'ouverture du fichier resulti '%s'\n", nom_fichier_resultat);
      return false;
    }
  }
  if (resultats_p == 1) {
    fichier_resultp = std::fopen("RESULTp.g", "w");
    if (!fichier_resultp) std::fprintf(stderr, "erreur d'ouverture du fichier resultp\n");
  }
  return true;
}

// Nulling both pointers makes a second call find nothing to close.
void F0Config::fermeture_fichiers_resultats() {
  if (fichier_resulti == stdout)
    std::fflush(stdout);  // standard output stays open for the caller
  else if (fichier_resulti)
    std::fclose(fichier_resulti);
  fichier_resulti = nullptr;
  if (fichier_resultp) std::fclose(fichier_resultp);
  fichier_resultp = nullptr;
}

// False means end of file, a read error or a bad value, and only the last two print a message. The
// bins before the failure are already overwritten, so the buffer must not be used after false.
bool F0Config::lire_un_spectre(struct_fft* spectrum) {
  // Without bins there is no spectrum to read: "all read" would hold for ever.
  if (!fichier_fft || nb_pts_fft < 1) return false;
  for (int k = 0; k < nb_pts_fft; ++k) {
    float v;
    if (std::fread(&v, sizeof v, 1, fichier_fft) != 1) {
      if (std::ferror(fichier_fft)) std::fprintf(stderr, "\t%s\n", "erreur: lecture du fichier fft");
      return false;
    }
    // Written as !(v >= 0) so that NaN is refused along with negatives. An infinite maximum would
    // turn the normalisation gain into 0.
    if (!(v >= 0) || !std::isfinite(v)) {
      std::fprintf(stderr, "\t%s %d: %g\n", "erreur: magnitude negative ou non finie dans le fichier fft, point", k, v);
      return false;
    }
    spectrum[k].mag = v;
  }
  return true;
}

// Reads and discards instead of seeking, so it also works on a pipe. Skipping 3 spectra of 1025
// bins consumes 3075 floats; a zero or negative n skips nothing.
void F0Config::sauter_n_spectres(int n) {
  if (!fichier_fft) return;
  for (long i = 0; i < static_cast<long>(n) * nb_pts_fft; ++i) {
    float v;
    if (std::fread(&v, sizeof v, 1, fichier_fft) != 1) return;  // nothing left to skip
  }
}

void F0Config::ecrire_resultats(double time, struct_resultats (*res_i)[5], struct_resultats (*res_p)[5]) const {
  // Of the three rows, only the one with the best first candidate is written, and only that
  // candidate.
  struct_resultats const& ri = res_i[max_result(res_i, 3)][0];
  struct_resultats const* rp = resultats_p == 1 && res_p ? &res_p[max_result(res_p, 3)][0] : nullptr;
  if (version_longue == 1) {
    if (fichier_resulti)
      std::fprintf(fichier_resulti, "%f  %f %f %f %f\n", time, ri.f0, ri.score, ri.ampl_reelle, ri.coeff_bon_pitch);
    if (rp && fichier_resultp)
      std::fprintf(fichier_resultp, "%f  %f %f %f %f\n", time, rp->f0, rp->score, rp->ampl_reelle,
                   rp->coeff_bon_pitch);
  } else if (!histo_complet) {
    if (fichier_resulti) std::fprintf(fichier_resulti, "%f  %f\n", time, ri.f0);
    if (rp && fichier_resultp) std::fprintf(fichier_resultp, "%f  %f\n", time, rp->f0);
  }
  if (debug == 1) {
    std::fprintf(stderr, "----------------------------------\n");
    affiche_resultats(res_i);
  }
}

void F0Config::affiche_resultats(struct_resultats (*res)[5]) {
  for (int row = 0; row < 3; ++row) {
    // An f0 of 0 marks an empty slot; the first row without a candidate ends the whole listing,
    // not just that row.
    if (res[row][0].f0 == 0) return;
    std::fprintf(stderr, "\nnum score %d\n\nnum   f0      score       ampl_reelle coeff_bon_pitch\n", row);
    for (int i = 0; i < 5 && res[row][i].f0 != 0; ++i) {
      struct_resultats const& r = res[row][i];
      std::fprintf(stderr, " %d %f %f %f %f\n", i, r.f0, r.score, r.ampl_reelle, r.coeff_bon_pitch);
    }
  }
}

// Goes to standard output, unlike test_init_param, which uses the error stream.
void F0Config::test_lect_param() const {
  std::printf("nom fichier fft:%s\n", nom_fichier_fft);
  std::printf("flag.verbose = %d\n", verbose);
  std::printf("flag.debug   = %d\n", debug);
  std::printf("flag.entreestd = %d\n", entreestd);
  std::printf("param.freq_ech = %f\n", freq_ech);
  std::printf("param.nb_pts_fft = %d\n", nb_pts_fft);
  std::printf("param.pas_freq = %f\n", pas_freq);
  std::printf("param.intervalle_fft = %d\n", intervalle_fft);
  std::printf("param.nb_max_pics = %d\n", nb_max_pics);
  // The setting is stored as an inverse, so 1000 is shown as -60 dB.
  std::printf("param.seuil_normalisation = %f\n", niveau_dB(1.0f / seuil_normalisation_inv));
  std::printf("param.seuil_normalisation_inv = %f\n", seuil_normalisation_inv);
  std::printf("param.seuil_moyenne = %f\n", seuil_moyenne);
  std::printf("param.nb_pts_moyenne = %d\n", nb_pts_moyenne);
  std::printf("param.freq_maximum = %f\n", freq_maximum);
  std::printf("param.f0_minimum = %f\n", f0_minimum);
  std::printf("param.f0_maximum = %f\n", f0_maximum);
  std::printf("param.subdivision = %f\n", subdivision);
  std::printf("param.debut = %d\n", debut);
  std::printf("param.fin = %d\n", fin);
  std::printf("nom de fichier FFT: %s\n", nom_fichier_fft);
}

void F0Config::test_taille_int_float() {
  using unsi_short = unsigned int;  // the tool's own names: its "short" is four bytes
  using unsi_long = unsigned long;
  // The casts match %lu on platforms where size_t is not unsigned long, such as 64-bit Windows.
  std::printf("longueur d'un unsi_short: %lu\n", static_cast<unsigned long>(sizeof(unsi_short)));
  std::printf("longueur d'un unsi_long : %lu\n", static_cast<unsigned long>(sizeof(unsi_long)));
  std::printf("longueur d'un int : %lu\n", static_cast<unsigned long>(sizeof(int)));
  std::printf("longueur d'un short : %lu\n", static_cast<unsigned long>(sizeof(short)));
  std::printf("longueur d'un long : %lu\n", static_cast<unsigned long>(sizeof(long)));
  std::printf("longueur d'un float : %lu\n", static_cast<unsigned long>(sizeof(float)));
  std::printf("longueur d'un double : %lu\n", static_cast<unsigned long>(sizeof(double)));
}

// One line per bin: the frequency rounded to the nearest Hz, so bin 2 at 10.8 Hz per bin prints
// 22, then the level in dB.
void F0Config::test_lecture_fft(struct_fft const* spectrum, std::FILE* out) const {
  for (int k = 0; k < nb_pts_fft; ++k)
    std::fprintf(out, "%d %f\n", static_cast<int>(k * pas_freq + 0.5f), niveau_dB(spectrum[k].mag));
}

// Three points per peak, down, up, down, make a line plot draw a vertical stroke. Starting at 0
// includes the dummy, a stroke of no height at 0 Hz.
void F0Config::test_trouver_pics(int n, struct_pics const* pics, std::FILE* out) {
  for (int i = 0; i <= n; ++i) {
    std::fprintf(out, "%f   %f\n", pics[i].freq, 0.0);
    std::fprintf(out, "%f   %f\n", pics[i].freq, pics[i].ampl);
    std::fprintf(out, "%f   %f\n", pics[i].freq, 0.0);
  }
}

// Columns are peak indices, matching the peak list. Must run before clear_histo, or the counts are
// gone.
void F0Config::test_construire_histo(int n, int* const* histo) const {
  std::printf("nb_pics = %d,   nb_max_histo = %d\n", n, nb_max_histo);
  for (int k = 0; k < nb_max_histo; ++k) {
    std::printf("freq(%d) = %f\n", k, k_to_freq(k));
    for (int i = 0; i <= n; ++i)
      if (histo[k][i] != 0) std::printf("histo(%d,%d) = %d\n", k, i, histo[k][i]);
  }
}

// The array must hold nb_max_histo sums, the size f0_alloc gives somme_histo.
void F0Config::test_sommer_bandes_histo(float const* sums) const {
  for (int k = 0; k < nb_max_histo; ++k) std::printf("%d  %f\n", k, sums[k]);
}

// harmo[r] is the peak index matched to harmonic r, counted from 1; index 0, the dummy peak, means
// no match. Frequency over rank is the f0 that peak implies: 660 Hz at rank 3 gives 220 Hz.
void F0Config::print_harmo(struct_pics const* pics, int nb_harmo, int const* harmo) {
  for (int r = 1; r <= nb_harmo; ++r) {
    int const i = harmo[r];
    if (i == 0) continue;
    std::printf("harmo.  %d    freq   %f     freq/n  %f   ampl %f\n", r, pics[i].freq, pics[i].freq / r,
                pics[i].ampl);
  }
}

}  // namespace BelvoF0
