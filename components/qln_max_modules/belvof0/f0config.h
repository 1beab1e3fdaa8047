// The f0 estimator's configuration: every parameter with its default, the derived values, the
// working arrays of one estimator and the steps of an estimate as its members.
#pragma once

#include <cstdio>
#include <vector>

#include "belvof0/f0records.h"

namespace BelvoF0 {

// Every parameter and flag with its default, and the derived values, in declaration order.
struct F0Params {
  float freq_ech = 16000;
  int fftsize = 0;  // 0: taken from nb_pts_fft
  int nb_pts_fft = 512;
  int nb_pts_fenetre = 0;
  float pas_freq = 15.625f;
  int intervalle_fft = 64;
  int nb_max_pics = 256;
  float seuil_normalisation_inv = 316.22775f;
  float seuil_harmo = 0.3f;
  float seuil_moyenne = -10;
  int nb_pts_moyenne = 25;
  int nb_max_histo = 0;
  float freq_maximum = 0;  // 0: half the sample rate
  float f0_ana_min = -1;   // not positive: a quarter of f0_minimum
  float f0_minimum = 50;
  float f0_maximum = 200;
  float f0_spectre_nul = 0;
  float subdivision = 2;
  float delta_f0 = 0.4f;
  int k_min = 0;
  int k_max = 0;
  float freq_subdivisee = 0;
  int debut = 1;
  int fin = 2147483647;
  int histo_non_pondere = 0;
  float spec_match_weight = 0.26f;
  float env_dif_weight = 0.14f;
  float centroid_pos_norm = -1;
  int best_score_count = 1;
  int use_iprimes = 0;
  float iprimes_weight = 1;
  int use_diff_stat = 0;
  float diff_stat_weight = 1;
  int use_viterbi = 0;
  float df_std = 0.3f;
  float max_abs_freq_dif = 0.9f;
  float viterbi_reserve = 0;
  float pre_process_exp = -1;
  float anti_harmonic_peak_weight = 1;
  float primes_weight_exp = 0.5f;
  float erb_freq_ctrl = 229;
  // Flag block: consecutive ints in this order.
  int debug = 0;
  int verbose = 0;
  int entreestd = 1;
  int sortiestd = 1;
  int resultats_p = 0;
  int temps_vocodeur = 0;
  int version_longue = 0;
  int f0_min_variable = 0;
  int f0_max_variable = 0;
  int histo_complet = 0;
  int use_histo = 1;
  int use_peak_salience = 0;
  int sortie_sdif = 0;
};

struct F0Config : F0Params {
  F0Config();
  ~F0Config();
  F0Config(F0Config const&) = delete;
  F0Config& operator=(F0Config const&) = delete;

  float freq_max_spectre = 0;  // also the abscissa result of lagrange
  float max_spectre = 0;       // also the value result of lagrange
  std::vector<LocPics> loc_pics;  // work list of the candidate method
  std::vector<NodeInfo> nodes;    // lattice of the Viterbi evaluation
  std::vector<struct_pics> pics;
  int** histo = nullptr;  // rows of histo_block
  float* somme_histo = nullptr;
  struct_pics_histo* pics_histo = nullptr;
  int k_histo_max = 0;
  char nom_fichier_fft[512] = {};
  char nom_fichier_resultat[512] = {};
  char nom_fichier_f0_min[512] = {};
  char nom_fichier_f0_max[512] = {};
  std::FILE* fichier_fft = nullptr;
  std::FILE* fichier_resulti = nullptr;
  std::FILE* fichier_resultp = nullptr;

  // Every parameter and flag back to its default, temps_vocodeur kept; arrays untouched.
  void resetParams();
  void complete_initialisations();
  // Frees and reallocates the arrays for the current derived sizes; throws std::bad_alloc.
  void f0_alloc();
  void f0_desalloc();
  void f0_sur_un_spectre(double time, struct_fft* spectrum, struct_resultats (*res_i)[5],
                         struct_resultats (*res_p)[5]);
  // Inserts a candidate into one row kept in decreasing score; equal scores put it first.
  static void classe_resultat(struct_resultats const& candidate, struct_resultats (*table)[5], int row);
  F0Config* get_param_p() { return this; }
  int* get_flag_p() { return &debug; }
  void test_init_param() const;

  // Spectrum normalisation and peak picking.
  float normaliser_le_spectre(struct_fft* spectrum);
  int trouver_les_pics(struct_fft const* spectrum, struct_pics* pics);
  void lagrange(double y0, double y1, double y2, double y3);
  int findPics2(struct_fft const* spectrum, struct_pics* pics);
  static void interpol2(double left, double centre, double right, double* offset, double* value);
  int get_peak_salience(struct_fft const* spectrum, int n, struct_pics* pics) const;
  static float somme_ampl_pics(int n, struct_pics const* pics);
  void ecrire_spectre_pics(struct_fft const* spectrum, int n, struct_pics const* pics) const;

  // Harmonic histogram.
  int freq_to_k(float f) const;
  float k_to_freq(int k) const;
  void construire_histo(int n, struct_pics const* pics, int** histo);
  void sommer_bandes_histo(int n, struct_pics const* pics, int* const* histo, float* somme) const;
  void clear_histo(int** histo, int n);
  void init_histo(int** histo);
  void ecrire_histogramme(float const* somme) const;
  void ecrire_histogramme_bis(double time, float const* somme, int n, struct_pics const* pics,
                              int* const* histo) const;

  // Histogram candidates, octave choice and scores.
  void calcul_scores_harmoniques_max_histo(int n, struct_pics const* pics, int* const* histo,
                                           float const* somme, struct_pics_histo* pics_histo,
                                           struct_resultats (*res_i)[5], struct_resultats (*res_p)[5],
                                           float gain, float energie);
  void choix_octave(int row, int n, struct_pics const* pics, int* const* histo, float const* somme,
                    int nb_pics_histo, struct_pics_histo* pics_histo, struct_resultats (*res_i)[5],
                    struct_resultats (*res_p)[5], float gain, float energie) const;
  int trouver_les_pics_histo(float const* somme, struct_pics_histo* out) const;
  int pic_max_histo(float const* somme, struct_pics_histo const* list, int count) const;
  int chercher_pic(float const* somme, int count, struct_pics_histo const* list, float f) const;
  float f0_regression(int k, int n, struct_pics const* pics, int* const* histo) const;
  int filtrer_les_harmoniques(float f0, int n, struct_pics const* pics, int* const* histo, int* harmo) const;
  float f0_regression_n(float seed, int nb_harmo, int const* harmo, struct_pics const* pics) const;
  float freq_max_fft_f(struct_pics const* pics, int n, float fmin) const;
  float coeff_h(float x) const;
  float amplitude_ponderee(float f0, int nb_harmo, int const* harmo, struct_pics const* pics) const;
  static float amplitude_lineaire_non_ponderee(int nb_harmo, int const* harmo, struct_pics const* pics);
  double irregularite(float f0, int nb_harmo, int const* harmo, struct_pics const* pics) const;
  void accumule(int kg, int kd, double* sd, HullPoint* points) const;
  float pourcent_harmoniques(int nb_harmo, int const* harmo, struct_pics const* pics) const;

  // Candidate-evaluation method.
  void estimate_f0(int n, struct_pics const* pics, struct_resultats (*res)[5]);

  // Stand-alone tool: spectrum files, result files and diagnostic printers (f0tool.cpp).
  // Sizes the spectrum to nb_pts_fft zeroed records; throws std::bad_alloc after its message.
  void allocation_memoire_fft(std::vector<struct_fft>& spectrum) const;
  // Opens path with mode followed by "b"; null after a message when it fails.
  static std::FILE* ouverture_fichier_binaire(char const* path, char const* mode);
  // False after a message when the main result file cannot be opened.
  bool ouverture_fichiers_resultats();
  void fermeture_fichiers_resultats();
  // The next nb_pts_fft magnitudes of the spectrum file; false at its end (or with none open),
  // and false after a message for a value that is not a finite magnitude, negative or not a
  // finite number (the estimator's logarithms and bin indices would make undefined results of it).
  bool lire_un_spectre(struct_fft* spectrum);
  void sauter_n_spectres(int n);
  void ecrire_resultats(double time, struct_resultats (*res_i)[5], struct_resultats (*res_p)[5]) const;
  static void affiche_resultats(struct_resultats (*res)[5]);
  void maximum_du_spectre(struct_fft const* spectrum);
  void seuillage_du_spectre(struct_fft* spectrum, float gain) const;
  // One pass of accumule: gives the split point, kg when there is none.
  int max_et_sommer(int kg, int kd, double* sd, HullPoint* points) const;
  void test_lect_param() const;
  static void test_taille_int_float();
  void test_lecture_fft(struct_fft const* spectrum, std::FILE* out = stdout) const;
  static void test_trouver_pics(int n, struct_pics const* pics, std::FILE* out = stdout);
  void test_construire_histo(int n, int* const* histo) const;
  void test_sommer_bandes_histo(float const* sums) const;
  static void print_harmo(struct_pics const* pics, int nb_harmo, int const* harmo);

 private:
  void free_arrays();
  std::vector<int> histo_block_;
  std::vector<int*> histo_rows_;
  std::vector<float> somme_histo_;
  std::vector<struct_pics_histo> pics_histo_;
};

// The configuration the C-style tool functions work on.
extern F0Config gF0Config;

}  // namespace BelvoF0
