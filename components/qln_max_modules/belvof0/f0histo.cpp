// The harmonic histogram: every peak votes, with its harmonic rank, for the bands of a grid
// uniform in period that could hold its fundamental; the votes are summed per band.
#include <algorithm>
#include <array>
#include <cmath>

#include "belvof0/f0config.h"
#include "belvof0/f0internal.h"

namespace BelvoF0 {

int F0Config::freq_to_k(float f) const {
  if (nb_max_histo <= 0) return 0;
  if (f > freq_maximum) return nb_max_histo - 1;
  if (!(f > 0)) return 0;
  double j = static_cast<double>(freq_subdivisee) / f + 0.5;
  if (j > nb_max_histo) return 0;
  // With a sub-division below 0.5 the top frequency would round to a band past the grid.
  return std::min(nb_max_histo - static_cast<int>(j), nb_max_histo - 1);
}

float F0Config::k_to_freq(int k) const { return freq_subdivisee / (nb_max_histo - k); }

void F0Config::construire_histo(int n, struct_pics const* p, int** h) {
  float const delta = delta_f0;
  float f_top = std::min(freq_maximum, (1 + delta) * f0_maximum);
  k_histo_max = std::min(freq_to_k(f_top), nb_max_histo);
  if (nb_max_histo <= 0) return;
  for (int i = 1; i <= n; ++i) {
    float f = p[i].freq;
    if (!(f < freq_maximum)) break;
    for (int w = 1;; ++w) {
      float s = f / w;
      if (!(s > f0_minimum)) break;
      if (!(s < f0_maximum)) continue;
      float d = delta * s / w;
      int ku = std::min(freq_to_k(std::min(freq_maximum, s + d)), k_histo_max);
      float low = std::max(f0_minimum, s - d);
      int kl = low > freq_maximum ? nb_max_histo - 1 : freq_to_k(low);
      for (int k = kl; k <= ku; ++k) {
        int& cell = h[k][i];
        if (cell == 0) {
          cell = w;
        } else if (w > 1) {
          // 2 x the midpoint between rank w's upper edge and rank w-1's lower edge: an overlapped
          // band goes to the rank whose interval it lies in more deeply.
          float l = (2 * w - 1) * (s - d / (w - 1)) / (w - 1);
          float fk = k_to_freq(k);
          if (verbose) {
            float fmax_n = s + d;
            float fmin_n1 = f / (w - 1) * (1 - delta / (w - 1));
            float milieu = l / 2;
            std::fprintf(stderr, "ATTENTION: recouvrement de la bande %d de l'histogramme\n", k);
            std::fprintf(stderr, "           pour le pic %d du spectre\n", i);
            std::fprintf(stderr, "           on choisit n =  %d \n", milieu > fk ? w : w - 1);
            std::fprintf(stderr, "\tfmax n = %f   fmin n-1 = %f   milieu = %f\n\t   f kc = %f\n", fmax_n, fmin_n1,
                         milieu, fk);
          }
          if (l > 2 * fk) cell = w;
        }
      }
      if (verbose)
        std::fprintf(stderr, "HHHH km %d k %d kp %d i %d n %d f %f\n", kl, freq_to_k(s), ku, i, w, s);
    }
  }
}

void F0Config::sommer_bandes_histo(int n, struct_pics const* p, int* const* h, float* somme) const {
  int const top = std::clamp(k_histo_max, 0, nb_max_histo);
  for (int k = 0; k < top; ++k) {
    float sum = 0;
    float fk = k_to_freq(k);
    for (int i = 1; i <= n; ++i) {
      int w = h[k][i];
      if (w == 0) continue;
      if (histo_non_pondere) {
        sum += p[i].ampl;
        continue;
      }
      int hk = freq_to_k(p[i].freq / w);
      if (hk == k) {
        sum += p[i].ampl;
        continue;
      }
      // The vote fades with the distance of w x the band edge facing the peak's own band.
      float l = static_cast<float>(nb_max_histo - k);
      float edge = hk < k ? freq_subdivisee / (l + 0.5f) : freq_subdivisee / (l - 0.5f);
      float x = std::fabs(w * edge - p[i].freq) / (delta_f0 * fk);
      if (x < 1) sum += (1 - x) * p[i].ampl;
    }
    somme[k] = sum;
  }
  for (int k = top; k < nb_max_histo; ++k) somme[k] = 0;
}

void F0Config::clear_histo(int** h, int n) {
  int const rows = std::min(k_histo_max, nb_max_histo - 1);
  int const cells = std::min(n + 1, nb_max_pics);
  for (int k = 0; k <= rows; ++k) std::fill(h[k], h[k] + cells, 0);
  k_histo_max = 0;
}

void F0Config::init_histo(int** h) {
  for (int k = 0; k < nb_max_histo; ++k) std::fill(h[k], h[k] + nb_max_pics, 0);
  k_histo_max = 0;
}

void F0Config::ecrire_histogramme(float const* somme) const {
  std::FILE* f = ouvrir_fichier_debug("HISTO.g", "erreur d'ouverture du fichier histogramme");
  if (!f) return;
  for (int k = 0; k < nb_max_histo; ++k) std::fprintf(f, "%d  %f  %f\n", k, k_to_freq(k), somme[k]);
  std::fclose(f);
}

void F0Config::ecrire_histogramme_bis(double time, float const* somme, int n, struct_pics const* p,
                                      int* const* h) const {
  std::FILE* out = fichier_resulti ? fichier_resulti : stdout;
  std::fprintf(out, "%f\t", time);
  std::array<int, 1024> harmo{};
  int const last = freq_to_k(f0_maximum);
  for (int k = 0; k < nb_max_histo && k <= last; ++k) {
    float fk = k_to_freq(k);
    int nb = filtrer_les_harmoniques(fk, n, p, h, harmo.data());
    float f0 = f0_regression_n(fk, nb, harmo.data(), p);
    std::fprintf(out, " %.2f %.2f", f0, somme[k]);
  }
  std::fprintf(out, "\n");
}

}  // namespace BelvoF0
