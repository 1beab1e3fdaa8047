// The histogram method's last step: the strongest band-sum maxima give refined f0 candidates,
// their multiples are checked against other maxima (octave choice), and each is scored.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "belvof0/f0config.h"
#include "belvof0/f0internal.h"

namespace BelvoF0 {

namespace {

// Number of entries in a rank table. filtrer_les_harmoniques keeps ranks below it, so the fixed
// arrays in choix_octave and irregularite cannot be overrun.
constexpr int kHarmoMax = 1024;

struct Score {
  struct_resultats i;
  struct_resultats p;
  float a_p;
  double irr;
};

}  // namespace

// Lists the local maxima in increasing band order, which chercher_pic relies on, with f0 at 0 to
// mark them unused. Both ends of a two-band plateau qualify: sums 1, 3, 3, 1 give two entries.
int F0Config::trouver_les_pics_histo(float const* s, struct_pics_histo* out) const {
  int const N = nb_max_histo;
  if (N < 3) return 0;
  int count = 0;
  if (s[0] > s[1]) out[count++] = {1, 0};
  for (int j = 1; j <= N - 2; ++j)
    if ((s[j] > s[j - 1] && s[j] >= s[j + 1]) || (s[j] == s[j - 1] && s[j] > s[j + 1])) out[count++] = {j, 0};
  return count;
}

// Considers entries whose f0 is still 0. The first of equal sums wins, and -1 means that no unused
// maximum has a positive sum.
int F0Config::pic_max_histo(float const* s, struct_pics_histo const* list, int count) const {
  if (debug) std::fprintf(stderr, "------------------------------------------------\n");
  int best = -1;
  float top = 0;
  for (int j = 0; j < count; ++j)
    if (list[j].f0 == 0 && s[list[j].k] > top) {
      top = s[list[j].k];
      best = j;
    }
  return best;
}

// Walks the list while the band distance to f shrinks and stops at the first entry that is no
// closer, which is enough because bands increase. There is no distance limit and used entries are
// returned too, so the caller must check f0.
int F0Config::chercher_pic(float const* s, int count, struct_pics_histo const* list, float f) const {
  if (count <= 0) return -1;
  int const kk = freq_to_k(f);
  int j = 0;
  int dist = kk;
  for (int e = 0; e < count; ++e) {
    int d = std::abs(list[e].k - kk);
    if (!(d < dist)) break;
    dist = d;
    j = e;
  }
  // At equal distance the lower band sum wins (the later entry on equal sums).
  if (j + 1 < count && std::abs(list[j + 1].k - kk) == std::abs(list[j].k - kk) &&
      !(s[list[j + 1].k] > s[list[j].k]))
    ++j;
  return j;
}

// Least-squares fit of freq = rank x f0 over the peaks that voted for band k, weighted by linear
// amplitude. Peaks at 100 and 202 Hz with ranks 1 and 2 and equal amplitude give (100 + 404) / (1
// + 4) = 100.8 Hz. Without usable votes the band's own frequency is returned, not clamped.
float F0Config::f0_regression(int k, int n, struct_pics const* p, int* const* h) const {
  if (k <= k_histo_max && k >= 0 && k < nb_max_histo && n > 0) {
    float num = 0, den = 0;
    for (int i = 1; i <= n; ++i) {
      int w = h[k][i];
      if (w == 0) continue;
      float a = p[i].ampl_lin;
      num += a * w * p[i].freq;
      den += a * w * w;
    }
    if (den > 0) return std::clamp(num / den, f0_minimum, f0_maximum);
  }
  return k_to_freq(k);
}

// Fills harmo so that harmo[rank] is the index of the voting peak nearest to rank x f0, 0 meaning
// none; peak indices therefore start at 1. Needs n of at least 1, f0 above 0 and room for
// kHarmoMax entries.
int F0Config::filtrer_les_harmoniques(float f0, int n, struct_pics const* p, int* const* h, int* harmo) const {
  // Twice the rank of the last peak, as a bound: a last peak at 1000 Hz with f0 at 100 Hz gives
  // 21, so ranks 1 to 20 fit.
  int nh = std::min(static_cast<int>(2 * (p[n].freq / f0 + 0.5f)), kHarmoMax);
  nh = std::max(nh, 1);
  std::fill(harmo, harmo + nh, 0);
  int const b = freq_to_k(f0);
  int last = 0;
  for (int i = 1; i <= n; ++i) {
    int w = h[b][i];
    if (w == 0) continue;
    last = w;
    if (w >= nh) continue;
    int cur = harmo[w];
    if (cur == 0 || std::fabs(p[i].freq - w * f0) < std::fabs(p[cur].freq - w * f0)) harmo[w] = i;
  }
  // The rank voted by the last contributing peak, or 0 when no peak voted for this band.
  return std::min(nh - 1, last);
}

// Same fit as f0_regression, but with one peak per rank, so side peaks competing for a rank no
// longer pull the result. The seed comes back when no rank has amplitude.
float F0Config::f0_regression_n(float seed, int nb_harmo, int const* harmo, struct_pics const* p) const {
  float num = 0, den = 0;
  for (int r = 1; r <= nb_harmo; ++r) {
    int i = harmo[r];
    if (i == 0) continue;
    float a = p[i].ampl_lin;
    num += a * r * p[i].freq;
    den += a * r * r;
  }
  if (!(den > 0)) return seed;
  return std::clamp(num / den, f0_minimum, f0_maximum);
}

// Strongest peak strictly between fmin and f0_maximum; f0_maximum itself when there is none, which
// leaves the search for multiples at its widest.
float F0Config::freq_max_fft_f(struct_pics const* p, int n, float fmin) const {
  float f = f0_maximum;
  float top = 0;
  for (int i = 1; i <= n; ++i)
    if (p[i].freq > fmin && p[i].freq < f0_maximum && p[i].ampl_lin > top) {
      top = p[i].ampl_lin;
      f = p[i].freq;
    }
  return f;
}

float F0Config::coeff_h(float x) const {
  if (x < 0.05f) return 1;
  if (x <= delta_f0) {
    float r = (delta_f0 - x) / (delta_f0 - 0.05f);
    return r * r;
  }
  return 0;
}

// The deviation is measured in units of f0 at any rank, so the tolerance in Hz does not widen for
// high harmonics.
float F0Config::amplitude_ponderee(float f0, int nb_harmo, int const* harmo, struct_pics const* p) const {
  float sum = 0;
  for (int r = 1; r <= nb_harmo; ++r) {
    int i = harmo[r];
    if (i != 0) sum += coeff_h(std::fabs(p[i].freq - r * f0) / f0) * p[i].ampl;
  }
  return sum;
}

float F0Config::amplitude_lineaire_non_ponderee(int nb_harmo, int const* harmo, struct_pics const* p) {
  float sum = 0;
  for (int r = 1; r <= nb_harmo; ++r) {
    int i = harmo[r];
    if (i != 0) sum += p[i].ampl_lin * p[i].ampl_lin;
  }
  return sum;
}

// Compares the points strictly between kg and kd with the chord joining them. Points below are
// raised to the chord and the lift is added to sd; the one farthest above becomes the split.
// Because the lift is stored in P, a later pass adds just the remaining gap.
int F0Config::max_et_sommer(int kg, int kd, double* sd, HullPoint* P) const {
  if (kd - kg < 2) return kg;
  float dx = P[kd].x - P[kg].x;
  float slope = dx != 0 ? (P[kd].y - P[kg].y) / dx : 0.0f;
  int split = kg;
  float top = 0;
  for (int j = kg + 1; j < kd; ++j) {
    float chord = P[kg].y + slope * (P[j].x - P[kg].x);
    float d = P[j].y - chord;
    if (d <= 0) {
      *sd += -d;
      P[j].y = chord;
    } else if (d > top) {
      top = d;
      split = j;
    }
  }
  return split;
}

// Recursion that builds the upper hull: each split point lies on it, and both halves are measured
// again against their own chords. It ends when no point rises above the chord.
void F0Config::accumule(int kg, int kd, double* sd, HullPoint* P) const {
  if (verbose) std::fprintf(stderr, "rentre dans accumule: kg= %d, kd= %d\n", kg, kd);
  int const split = max_et_sommer(kg, kd, sd, P);
  if (split != kg) {
    accumule(kg, split, sd, P);
    accumule(split, kd, sd, P);
  }
  if (verbose) std::fprintf(stderr, "sort de accumule: kg= %d, kd= %d, max= %f\n", kg, kd, *sd);
}

// Measures how far the harmonic amplitudes fall below their upper hull, which starts at the
// origin. Equally spaced amplitudes 4, 1, 2 have a hull of 4, 3, 2, so sd = 2, st = 7 and the
// result is 4 / 7 + 1 = 1.57. A regular series gives 1.
double F0Config::irregularite(float f0, int nb_harmo, int const* harmo, struct_pics const* p) const {
  std::array<HullPoint, kHarmoMax + 1> P;
  P[0] = {0, 0};
  double st = 0;
  for (int r = 1; r <= nb_harmo; ++r) {
    struct_pics const& q = p[harmo[r]];
    P[r].y = q.ampl;
    // A rank without a peak reads record 0; a zero frequency is replaced by the ideal one to keep
    // the abscissae spread out.
    P[r].x = q.freq != 0 ? q.freq : r * f0;
    st += P[r].y;
  }
  double sd = 0;
  if (nb_harmo < 2) {
    st = 1;
  } else {
    int kg = 0;
    // The hull is forced through every tenth rank, so a strong harmonic cannot hide dips far away.
    // With 23 harmonics the spans are 0-10, 10-20 and 20-23.
    for (int kd = 10; kd <= nb_harmo; kd += 10) {
      accumule(kg, kd, &sd, P.data());
      kg = kd;
    }
    accumule(kg, nb_harmo, &sd, P.data());
  }
  if (debug) std::fprintf(stderr, "\t sd: %f st: %f\n", sd, st);
  // Harmonics all at the floor lie on their hull: regular, not 0/0.
  if (sd == 0) return 1.0;
  return 2 * sd / st + 1;
}

// Fraction, from 0 to 1, of ranks reaching seuil_harmo times the strongest harmonic. With 0.3 and
// amplitudes 10, 4, 2 the threshold is 3 and the result 2/3.
float F0Config::pourcent_harmoniques(int nb_harmo, int const* harmo, struct_pics const* p) const {
  float top = 0;
  for (int r = 1; r <= nb_harmo; ++r) top = std::max(top, p[harmo[r]].ampl);
  float t = top * seuil_harmo;
  int count = 0;
  for (int r = 1; r <= nb_harmo; ++r)
    if (p[harmo[r]].ampl >= t) ++count;
  if (debug) {
    std::fprintf(stderr, "ampl +haute harmo : %f \n", top);
    std::fprintf(stderr, "ampl seuil harmo : %f \n", t);
    std::fprintf(stderr, "compteur : %d , nb_max_harmo %d \n", count, nb_harmo);
  }
  return nb_harmo == 0 ? 0.0f : static_cast<float>(count) / nb_harmo;
}

namespace {

// The first score divides the weighted amplitude by energy and irregularity; the second multiplies
// it by the share of strong harmonics. The linear sum is of squares, hence the squared gain. Both
// gain and energie must be nonzero.
Score scorer(F0Config const& c, float f0, int nb_harmo, int const* harmo, struct_pics const* p, float gain,
             float energie) {
  Score s;
  s.a_p = c.amplitude_ponderee(f0, nb_harmo, harmo, p);
  s.irr = c.irregularite(f0, nb_harmo, harmo, p);
  float e_lin = F0Config::amplitude_lineaire_non_ponderee(nb_harmo, harmo, p);
  float g2 = gain * gain;
  float coeff = s.a_p / energie;
  s.i = {f0, static_cast<float>(s.a_p / (energie * s.irr)), e_lin / g2, coeff};
  s.p = {0, 0, 0, 0};
  if (c.resultats_p) s.p = {f0, c.pourcent_harmoniques(nb_harmo, harmo, p) * s.a_p, e_lin / g2, coeff};
  return s;
}

void ecrire_score(F0Config const& c, Score const& s, char const* lead) {
  if (!c.debug) return;
  if (c.resultats_p)
    std::fprintf(stderr, "%sa_p %f irrg %f scorei %f scorep %f \n", lead, s.a_p, s.irr, s.i.score, s.p.score);
  else
    std::fprintf(stderr, "%sa_p %f irrg %f scorei %f \n", lead, s.a_p, s.irr, s.i.score);
}

}  // namespace

// Fills one row from the strongest unused maximum, then lets maxima near its multiples compete for
// the same row. When none is left the row stays as the caller set it.
void F0Config::choix_octave(int row, int n, struct_pics const* p, int* const* h, float const* somme,
                            int count, struct_pics_histo* list, struct_resultats (*res_i)[5],
                            struct_resultats (*res_p)[5], float gain, float energie) const {
  int j = pic_max_histo(somme, list, count);
  if (j < 0) return;
  int const k = list[j].k;
  float const fk = k_to_freq(k);
  float const f0 = f0_regression(k, n, p, h);
  // Marks the maximum as used, both for the multiples below and for later rows.
  list[j].f0 = f0;
  std::array<int, kHarmoMax> harmo;
  int nb = filtrer_les_harmoniques(f0, n, p, h, harmo.data());
  float f0r = f0_regression_n(f0, nb, harmo.data(), p);
  float fmax = freq_max_fft_f(p, n, 0.9f * fk);
  int const k_lim = freq_to_k(1.2f * fmax);
  if (debug) {
    std::fprintf(stderr, "max_fft: k = %d, f = %f \n", k_lim, fmax);
    std::fprintf(stderr, "UN CANDIDAT n=1 %f \n", f0r);
  }
  Score s = scorer(*this, f0r, nb, harmo.data(), p, gain, energie);
  res_i[row][0] = s.i;
  if (resultats_p) res_p[row][0] = s.p;
  ecrire_score(*this, s, "\t  ");
  for (int m = 2;; ++m) {
    float F = m * f0;
    // The frequency test also ends the loop: freq_to_k returns the last band for anything above
    // freq_maximum, so the band test alone might never fail.
    if (!(freq_to_k(F) <= k_lim && F <= freq_maximum)) break;
    int c = chercher_pic(somme, count, list, F);
    if (c < 0 || list[c].f0 != 0) continue;
    if (debug) std::fprintf(stderr, "UN CANDIDAT n=%d %f\n", m, k_to_freq(list[c].k));
    float f0c = f0_regression(list[c].k, n, p, h);
    // Marked before the rank count is tested, so a maximum without harmonics is not tried again.
    list[c].f0 = f0c;
    int nbc = filtrer_les_harmoniques(f0c, n, p, h, harmo.data());
    if (debug) std::fprintf(stderr, "UN CANDIDAT n=%d %f\n", m, f0c);
    float f0cr = f0_regression_n(f0c, nbc, harmo.data(), p);
    if (debug) std::fprintf(stderr, "UN CANDIDAT n=%d %f %d %d %d\n", m, f0cr, c, list[c].k, k);
    if (nbc == 0) continue;
    Score sc = scorer(*this, f0cr, nbc, harmo.data(), p, gain, energie);
    // A multiple that scores at least as well moves ahead of the fundamental, so column 0 may end
    // up holding the higher octave.
    classe_resultat(sc.i, res_i, row);
    if (resultats_p) classe_resultat(sc.p, res_p, row);
    ecrire_score(*this, sc, "         ");
  }
}

void F0Config::calcul_scores_harmoniques_max_histo(int n, struct_pics const* p, int* const* h,
                                                   float const* somme, struct_pics_histo* list,
                                                   struct_resultats (*res_i)[5],
                                                   struct_resultats (*res_p)[5], float gain, float energie) {
  std::FILE* fi = nullptr;
  std::FILE* fp = nullptr;
  if (debug) {
    // The score files stay empty; a file that cannot be made only warns.
    fi = ouvrir_fichier_debug("SCOREi.g", "erreur d'ouverture du fichier score_i");
    fp = ouvrir_fichier_debug("SCOREp.g", "erreur d'ouverture du fichier score_p");
  }
  int count = trouver_les_pics_histo(somme, list);
  if (debug) std::fprintf(stderr, "nb_pics_histo:  %d \n", count);
  // The rows share the list and its used marks, so a maximum consumed by one row cannot start
  // another.
  for (int row = 0; row < 3; ++row) {
    choix_octave(row, n, p, h, somme, count, list, res_i, res_p, gain, energie);
    if (debug)
      std::fprintf(stderr, "   RESULT: NUM_SCORE %d :  %f ->  %f\n", row, res_i[row][0].f0, res_i[row][0].score);
  }
  if (fi) std::fclose(fi);
  if (fp) std::fclose(fp);
}

}  // namespace BelvoF0
