// The estimator's configuration life cycle, its working arrays and the per-spectrum entry, with
// the spectrum normalisation, both peak pickers and their interpolations.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "belvof0/f0config.h"
#include "belvof0/f0internal.h"

namespace BelvoF0 {

// Turns one linear magnitude spectrum into a table of ranked f0 candidates. The settings go
// through complete_initialisations, which derives the bin width, bin range and array sizes, then
// through f0_alloc, before f0_sur_un_spectre may run. Each estimate rescales the caller's spectrum
// in place, lists its peaks from entry 1 on and hands them to either the histogram or the
// candidate method. All steps share the arrays of one configuration, and max_spectre and
// freq_max_spectre also carry lagrange's result, so two threads cannot run estimates on the same
// configuration at once.
F0Config gF0Config;

namespace {

// One flag per message, shared by all configurations of the process: lagrange runs once per peak
// and could otherwise flood the error stream.
std::atomic<bool> gNegativeDiscriminantShown{false};
std::atomic<bool> gAbscissaShown{false};

}  // namespace

F0Config::F0Config() = default;

F0Config::~F0Config() = default;

// Assigning through the base reference resets the F0Params part only; members declared by F0Config
// itself keep their values, and so does temps_vocodeur.
void F0Config::resetParams() {
  int const keep = temps_vocodeur;
  static_cast<F0Params&>(*this) = F0Params();
  temps_vocodeur = keep;
}

void F0Config::complete_initialisations() {
  if (fftsize != 0)
    pas_freq = freq_ech / fftsize;
  else
    pas_freq = freq_ech / (4 * (nb_pts_fft / 2));
  if (f0_ana_min > 0)
    k_min = static_cast<int>(std::floor(f0_ana_min / pas_freq));
  else
    k_min = static_cast<int>(std::floor(0.25f * f0_minimum / pas_freq));
  // 0 stands for half the sampling rate and has to be replaced here, before k_max and the
  // histogram size are derived from it.
  if (freq_maximum == 0) freq_maximum = freq_ech / 2;
  k_max = static_cast<int>(std::floor(freq_maximum / pas_freq));
  freq_subdivisee = freq_maximum * subdivision;
  // Rounded to nearest: freq_maximum 4000, subdivision 2 and f0_minimum 50 give 8000 / 50 = 160
  // histogram rows.
  nb_max_histo = static_cast<int>(freq_subdivisee / f0_minimum + 0.5f);
  nb_max_pics = nb_pts_fft / 2;
  debut = std::max(debut, 1);
  if (debug) std::fprintf(stderr, "nb points histo = %d\n", nb_max_histo);
}

// Swapping with an empty vector gives the memory back, which clear() need not do. The raw pointers
// point into these vectors, so they are nulled along with them.
void F0Config::free_arrays() {
  std::vector<struct_pics>().swap(pics);
  std::vector<int>().swap(histo_block_);
  std::vector<int*>().swap(histo_rows_);
  std::vector<float>().swap(somme_histo_);
  std::vector<struct_pics_histo>().swap(pics_histo_);
  histo = nullptr;
  somme_histo = nullptr;
  pics_histo = nullptr;
  k_histo_max = 0;
}

// Needs nb_max_pics and nb_max_histo from complete_initialisations. The old arrays go first, so a
// bad_alloc on the way leaves no pointer to a freed block.
void F0Config::f0_alloc() {
  free_arrays();
  std::size_t npics = static_cast<std::size_t>(std::max(nb_max_pics, 1));
  std::size_t nhisto = static_cast<std::size_t>(std::max(nb_max_histo, 0));
  allouer(pics, npics, "erreur: allocation memoire pour pics");
  if (use_histo) {
    try {
      histo_block_.assign(nhisto * npics, 0);
    } catch (std::bad_alloc const&) {
      std::fprintf(stderr, "%d  ", 0);
      std::fprintf(stderr, "\t%s\n", "erreur: allocation memoire pour histo");
      throw;
    }
    allouer(histo_rows_, nhisto, "erreur: allocation memoire pour histo");
    // The counts lie in one block with row k starting at k * npics, so histo[k][i] pairs row k
    // with peak i.
    for (std::size_t k = 0; k < nhisto; ++k) histo_rows_[k] = histo_block_.data() + k * npics;
    histo = histo_rows_.data();
    allouer(somme_histo_, nhisto, "erreur: allocation memoire pour somme_histo");
    somme_histo = somme_histo_.data();
  }
  allouer(pics_histo_, nhisto, "erreur: allocation memoire pour pics_histo");
  pics_histo = pics_histo_.data();
  if (!use_histo) {
    // The candidate method's work list never grows during estimates: a spectrum has at most
    // nb_max_pics peaks. Nor does the Viterbi lattice: an entry falls into at most
    // 2 ceil(m) + 1 layers, and a candidate above f0_minimum has at most
    // ceil(m) + ceil(freq_maximum / f0_minimum) layers of a gap node each.
    allouer(loc_pics, npics, "erreur: allocation memoire pour pics");
    if (use_viterbi && f0_minimum > 0) {
      std::size_t const cm = static_cast<std::size_t>(std::ceil(max_abs_freq_dif));
      std::size_t const layers = cm + static_cast<std::size_t>(std::ceil(freq_maximum / f0_minimum));
      // For example max_abs_freq_dif 2, 1024 peaks, freq_maximum 4000 and f0_minimum 50 give cm =
      // 2, layers = 2 + 80 = 82 and 5 * 1024 + 164 = 5284 nodes.
      allouer(nodes, (2 * cm + 1) * npics + 2 * layers, "erreur: allocation memoire pour pics");
    }
  }
}

void F0Config::f0_desalloc() {
  free_arrays();
  std::vector<LocPics>().swap(loc_pics);
  std::vector<NodeInfo>().swap(nodes);
}

// Inserts by score and drops what falls off slot 4. A newcomer goes before an equal score: 7 put
// into 9, 7, 4 lands in slot 1 and gives 9, 7, 7, 4. A candidate below five higher scores is
// ignored.
void F0Config::classe_resultat(struct_resultats const& candidate, struct_resultats (*table)[5], int row) {
  struct_resultats* slots = table[row];
  for (int s = 0; s < 5; ++s) {
    if (slots[s].f0 == 0 || !(slots[s].score > candidate.score)) {
      for (int m = 4; m > s; --m) slots[m] = slots[m - 1];
      slots[s] = candidate;
      return;
    }
  }
}

void F0Config::f0_sur_un_spectre(double time, struct_fft* spectrum, struct_resultats (*res_i)[5],
                                 struct_resultats (*res_p)[5]) {
  std::memset(res_i, 0, 3 * sizeof(*res_i));
  if (resultats_p) std::memset(res_p, 0, 3 * sizeof(*res_p));
  float gain = normaliser_le_spectre(spectrum);
  struct_pics* p = pics.data();
  int n = use_peak_salience ? findPics2(spectrum, p) : trouver_les_pics(spectrum, p);
  float energie = 0;
  if (use_histo) {
    energie = somme_ampl_pics(n, p);
    if (debug) {
      ecrire_spectre_pics(spectrum, n, p);
      std::fprintf(stderr, "fft: gain %f, nb pics %d energie %f\n", gain, n, energie);
    }
  }
  if (n == 0) {
    for (int r = 0; r < 3; ++r) {
      res_i[r][0].f0 = f0_spectre_nul;
      res_p[r][0].f0 = f0_spectre_nul;
    }
    return;
  }
  if (use_histo) {
    construire_histo(n, p, histo);
    sommer_bandes_histo(n, p, histo, somme_histo);
    if (debug) ecrire_histogramme(somme_histo);
    if (histo_complet)
      ecrire_histogramme_bis(time, somme_histo, n, p, histo);
    else
      calcul_scores_harmoniques_max_histo(n, p, histo, somme_histo, pics_histo, res_i, res_p, gain, energie);
    // Has to stay last, since both branches above still read the counts.
    clear_histo(histo, n);
  } else {
    if (use_peak_salience) get_peak_salience(spectrum, n, p);
    estimate_f0(n, p, res_i);
    // The peaks were measured after scaling by gain, and energy grows with its square: at gain 10,
    // an energy of 500 is 5 in the input's scale. The test below avoids dividing by a square that
    // underflowed to 0.
    float g2 = gain * gain;
    if (g2 > 0)
      for (int r = 0; r < 3; ++r) res_i[r][0].ampl_reelle /= g2;
  }
}

void F0Config::test_init_param() const {
  float inv = 1.0f / seuil_normalisation_inv;
  std::fprintf(stderr, "flag.verbose = %d\n", verbose);
  std::fprintf(stderr, "flag.debug   = %d\n", debug);
  std::fprintf(stderr, "param.freq_ech = %f\n", freq_ech);
  std::fprintf(stderr, "param.fftsize = %d\n", fftsize);
  std::fprintf(stderr, "param.nb_pts_fft = %d\n", nb_pts_fft);
  std::fprintf(stderr, "param.pas_freq = %f\n", pas_freq);
  std::fprintf(stderr, "param.intervalle_fft = %d\n", intervalle_fft);
  std::fprintf(stderr, "param.nb_max_pics = %d\n", nb_max_pics);
  std::fprintf(stderr, "param.seuil_normalisation = %f\n", niveau_dB(inv));
  std::fprintf(stderr, "param.seuil_normalisation_inv = %f\n", seuil_normalisation_inv);
  std::fprintf(stderr, "param.seuil_moyenne = %f\n", seuil_moyenne);
  std::fprintf(stderr, "param.nb_pts_moyenne = %d\n", nb_pts_moyenne);
  std::fprintf(stderr, "param.freq_maximum = %f\n", freq_maximum);
  std::fprintf(stderr, "param.f0_minimum = %f\n", f0_minimum);
  std::fprintf(stderr, "param.f0_maximum = %f\n", f0_maximum);
  std::fprintf(stderr, "param.subdivision = %f\n", subdivision);
  std::fprintf(stderr, "param.debut = %d\n", debut);
  std::fprintf(stderr, "param.fin = %d\n", fin);
}

// Bins below k_min are not searched. Here freq_max_spectre is in Hz, whereas lagrange later leaves
// an offset in bins in it.
void F0Config::maximum_du_spectre(struct_fft const* a) {
  float m = 0;
  int km = 0;
  int const k0 = std::max(k_min, 0);
  for (int k = k0; k < nb_pts_fft; ++k) {
    if (k == k0 || a[k].mag > m) {  // the first maximal bin wins
      m = a[k].mag;
      km = k;
    }
  }
  max_spectre = m;
  freq_max_spectre = km * pas_freq;
}

// Scales the largest bin to seuil_normalisation_inv and lifts what ends up under 1 to 1, which is
// 0 dB. With 1000 and a maximum of 0.5 the gain is 2000: the maximum becomes 1000 (60 dB), and a
// bin of 0.0002 becomes 0.4, then 1. A spectrum without a positive maximum is left untouched, with
// gain 1.
float F0Config::normaliser_le_spectre(struct_fft* a) {
  maximum_du_spectre(a);
  if (!(max_spectre > 0)) return 1.0f;
  float g = seuil_normalisation_inv / max_spectre;
  seuillage_du_spectre(a, g);
  return g;
}

void F0Config::seuillage_du_spectre(struct_fft* a, float g) const {
  for (int k = 0; k < nb_pts_fft; ++k) a[k].mag = std::max(a[k].mag * g, 1.0f);
  // The maximum search skipped these bins, so they may exceed the normalised maximum and are
  // capped to it.
  for (int k = 0; k < std::min(k_min, nb_pts_fft); ++k) a[k].mag = std::min(a[k].mag, seuil_normalisation_inv);
}

// Fits the cubic y0 + c1 x + c2 x^2 + c3 x^3 through samples at x = 0, 1, 2, 3 and finds its local
// maximum. Samples 1, 4, 5, 4 give c1 = 4, c2 = -1, c3 = 0, hence x = 2 and value 5.
void F0Config::lagrange(double y0, double y1, double y2, double y3) {
  double s = -5.5 * y0 + 9 * y1 - 4.5 * y2 + y3;
  double c1 = s / 3;
  double c2 = y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3;
  double c3 = ((y3 - y0) + 3 * (y1 - y2)) / 6;
  double x, value;
  if (std::fabs(c3) < 1e-12) {
    x = -c1 / (2 * c2);
    value = y0 + x * (c1 + c2 * x);
  } else {
    // A quarter of the discriminant of the derivative c1 + 2 c2 x + 3 c3 x^2, as s is 3 c1. Of its
    // two roots, the one with the higher value is the maximum.
    double delta = c2 * c2 - s * c3;
    if (delta < 0) {
      // No stationary point: the larger of the two inner samples is the best estimate.
      if (firstTime(gNegativeDiscriminantShown))
        std::fprintf(stderr, "error:lagrange->descriminant negatif %e %e %e %e, %e %e %e %e\n", y0, y1, y2, y3,
                     c1, c2, c3, s);
      x = y2 > y1 ? 2 : 1;
      value = std::max(y1, y2);
    } else {
      double r = std::sqrt(delta);
      double x1 = (r - c2) / (3 * c3);
      double x2 = (-r - c2) / (3 * c3);
      auto p = [&](double t) { return y0 + t * (c1 + t * (c2 + t * c3)); };
      double p1 = p(x1), p2 = p(x2);
      if (p1 > p2) {
        x = x1;
        value = p1;
      } else {
        x = x2;
        value = p2;
      }
    }
  }
  if (!(x >= 0 && x <= 3) && firstTime(gAbscissaShown))
    std::fprintf(stderr, "error:lagrange->abscisse en dehors des limites \n");
  // The result is returned through these two members, x counted in bins from the first sample, so
  // the caller must read them before the next call.
  freq_max_spectre = static_cast<float>(x);
  max_spectre = static_cast<float>(value);
}

int F0Config::trouver_les_pics(struct_fft const* s, struct_pics* p) {
  // c: one float step below 1, so that rounding noise on a flat top is no rise.
  std::uint32_t bits = 0x3F7FFFECu;
  float c;
  // Reads the bit pattern as a float: 20 steps of 2^-24 under 1, about 0.9999988.
  std::memcpy(&c, &bits, sizeof c);
  p[0] = {0, 0, 1, 0};
  int n = 0;
  int const cap = static_cast<int>(pics.size()) - 1;
  // Keeps s[k + 3] inside the spectrum.
  int const end = std::min(k_max, nb_pts_fft - 3);
  for (int k = std::max(k_min, 0); k < end && n < cap; ++k) {
    float a0 = s[k].mag, a1 = s[k + 1].mag, a2 = s[k + 2].mag, a3 = s[k + 3].mag;
    if (!(a0 < c * a1)) continue;
    int base;
    // Bin k + 1 is not clearly above bin k + 2: either the curve still rises, and a later k will
    // meet the top, or this is a two-bin flat top, accepted only if it falls afterwards.
    if (a2 >= c * a1) {
      if (!(a2 <= a1 && a3 < c * a2)) continue;
      base = k;
    } else if (k == 0) {
      base = k;  // no left neighbour
    } else {
      // The four samples for the cubic need one more bin, on the right (base k) or on the left
      // (base k - 1). For l = 1 and a0..a3 = 2, 5, 3, 2, the right side falls steadily and a3 >=
      // l, so base is k.
      float l = s[k - 1].mag;
      if (a0 > l)
        base = (a3 <= a2 && a3 >= l) ? k : k - 1;
      else
        base = (a3 <= l || a3 <= a2) ? k : k - 1;
    }
    lagrange(s[base].mag, s[base + 1].mag, s[base + 2].mag, s[base + 3].mag);
    ++n;
    p[n].freq = (base + freq_max_spectre) * pas_freq;
    p[n].ampl_lin = max_spectre;
    p[n].ampl = niveau_dB(max_spectre);
    p[n].salience = 0;
  }
  return n;
}

// Vertex of the parabola through three neighbouring bins, offset counted from the centre one. It
// is fitted on logarithms if all three are positive: logs 0, 2, 1 give A = -1.5, B = 0.5, offset
// 1/6 and log value about 2.04.
void F0Config::interpol2(double l, double c, double r, double* offset, double* value) {
  double const tiny = 2.2250738585072014e-308;
  bool logs = l > tiny && c > tiny && r > tiny;
  if (logs) {
    l = std::log(l);
    c = std::log(c);
    r = std::log(r);
  }
  double A = (l - 2 * c + r) / 2;
  double B = (r - l) / 2;
  double p = 0, v = c;
  if (A != 0) {
    p = B / (-2 * A);
    v = c + (A * p + B) * p;
  }
  *offset = p;
  *value = logs ? std::exp(v) : v;
}

int F0Config::findPics2(struct_fft const* s, struct_pics* p) {
  p[0].freq = 0;
  p[0].ampl = 0;
  p[0].ampl_lin = 1;
  int n = 0;
  int const cap = static_cast<int>(pics.size()) - 1;
  // Two bins in from k_min, so that s[k - 2] exists.
  int const start = std::max(k_min, 0) + 2;
  int const end = std::min(nb_pts_fft - 1, k_max);
  for (int k = start; k < end && n < cap; ++k) {
    float l = s[k - 1].mag, c = s[k].mag, r = s[k + 1].mag;
    bool peak = l < c && c > r;
    // A flat top of two bins, as in 1, 4, 4, 2, is taken at its second bin; the test on k - 2
    // rejects longer plateaus.
    if (!peak && k != start) peak = l == c && c > r && c > s[k - 2].mag;
    if (!peak && k == start) peak = r == c && c > l && k + 2 < nb_pts_fft && c > s[k + 2].mag;
    if (!peak) continue;
    double off, val;
    interpol2(l, c, r, &off, &val);
    // A flat top yields exactly -0.5; the clamp keeps the peak strictly within half a bin of k.
    off = std::clamp(off, -0.49999994, 0.49999994);
    ++n;
    p[n].ampl_lin = static_cast<float>(val);
    p[n].ampl = niveau_dB(p[n].ampl_lin);
    p[n].freq = static_cast<float>((k + off) * pas_freq);
    p[n].salience = 0;
  }
  return n;
}

// Sums the magnitudes of the lobe around each peak, walking outwards on both sides. Magnitudes 1,
// 3, 6, 10, 4, 1 give 10 + 6 + 3 + 4 = 23 for the peak at 10. With fewer than two peaks the
// saliences stay as they are.
int F0Config::get_peak_salience(struct_fft const* a, int n, struct_pics* p) const {
  if (n < 2) return n;
  int const right_end = std::min(k_max, nb_pts_fft - 3);
  for (int i = 1; i <= n; ++i) {
    // Truncation can start one bin left of the peak, 39.7 giving 39; the walk to the right then
    // adds the peak's own bin.
    int k = static_cast<int>(p[i].freq / pas_freq);
    k = std::clamp(k, 0, nb_pts_fft - 1);
    float sal = a[k].mag;
    bool first = true;
    for (int j = k - 1; j > k_min; --j) {
      // The exact comparison works because seuillage_du_spectre sets floored bins to exactly 1.
      if (a[j].mag == 1) break;
      if (a[j - 1].mag > a[j].mag) {
        // A valley bin borders two lobes, so each gets half of it.
        sal += a[j].mag / 2;
        break;
      }
      sal += a[j].mag;
      if (!(a[j - 1].mag < a[j].mag) && !first) break;
      first = false;
    }
    first = true;
    for (int j = k + 1; j < right_end; ++j) {
      if (a[j].mag == 1) break;
      if (a[j + 1].mag > a[j].mag) {
        sal += a[j].mag / 2;
        break;
      }
      sal += a[j].mag;
      if (!(a[j + 1].mag < a[j].mag) && !first) break;
      first = false;
    }
    p[i].salience = sal;
  }
  return n;
}

// Adds levels in dB, from 1 on because entry 0 is the dummy.
float F0Config::somme_ampl_pics(int n, struct_pics const* p) {
  float s = 0;
  for (int i = 1; i <= n; ++i) s += p[i].ampl;
  return s;
}

void F0Config::ecrire_spectre_pics(struct_fft const* a, int n, struct_pics const* p) const {
  std::FILE* f = ouvrir_fichier_debug("FFT.g", "erreur d'ouverture du fichier fft");
  if (!f) return;
  test_lecture_fft(a, f);
  // Brings the curve back to zero before the peaks are appended as vertical strokes.
  std::fprintf(f, "%f   %f\n", (nb_pts_fft - 1) * pas_freq, 0.0);
  test_trouver_pics(n, p, f);
  std::fclose(f);
}

}  // namespace BelvoF0
