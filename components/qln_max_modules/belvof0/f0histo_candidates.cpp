// The candidate-evaluation method: every band frequency of the histogram grid in the f0 range is
// costed by a harmonic match (spectral match, prime harmonics and frequency differences, or a
// Viterbi match); the best few and their multiples are refined by a harmonic regression.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "belvof0/f0candidates.h"

namespace BelvoF0 {

namespace {

// Weighted sum of three costs: amplitude not explained by harmonics, roughness of the harmonic
// envelope, and a high mean rank. It keeps one peak per harmonic and leaves cur at the first peak
// from half of f0 on, so calls sharing a cursor must come with rising f0.
float cost_spectral_match(F0Config const& c, float f0, Cursor& cur, Cursor end, CostInputs const& in, float cf) {
  float const S = in.S;
  float const ws = c.spec_match_weight, we = c.env_dif_weight;
  while (cur < end && cur->freq < 0.5f * f0) ++cur;
  float D = 0, T = 0, M = 0, Q = 0, A2 = 0;
  if (cur < end) {
    float h = std::nearbyint(cur->freq / f0);
    // The envelope starts at 0 when the first peak is already above rank 1, so a missing
    // fundamental costs roughness.
    float last = h > 1.1f ? 0.0f : 1.0f;
    float env = 1;
    Cursor chosen = nullptr;
    float best = 0;
    // Books the chosen peak once its harmonic is finished. Closeness falls from 1 on the harmonic
    // to 0 halfway between two: a peak at 2.25 f0 counts for half its amplitude in M.
    auto close = [&](LocPics const& e) {
      float ac = e.amp;
      if (h > 1.5f) D += std::fabs(ac - last);
      T += 2 * ac;
      M += (1 - 2 * std::fabs(e.freq / f0 - h)) * ac;
      Q += h * h * ac * ac;
      A2 += ac * ac;
    };
    for (Cursor e = cur; e < end; ++e) {
      float x = e->freq / f0;
      float a = e->amp;
      if (x > h + 0.5f) {
        float hn = std::nearbyint(x);
        if (chosen) {
          close(*chosen);
          float ac = chosen->amp;
          env = (last + ac) / 2;
          if (hn > h + 1.1f) {  // a harmonic was skipped: the envelope falls to zero between
            D += ac;
            last = 0;
          } else {
            last = ac;
          }
        }
        h = hn;
        chosen = nullptr;
      }
      // Within one harmonic the peak wins that is both close to it and near the envelope level,
      // the mean of the last two amplitudes.
      float value = ws * a * (1 - 2 * std::fabs(x - h)) - we * std::fabs(env - a);
      if (!chosen || value > best) {
        chosen = e;
        best = value;
      }
    }
    if (chosen) {
      close(*chosen);
      D += chosen->amp;  // the envelope falls to zero after the last harmonic
    } else if (M != 0 || Q != 0 || T != 0) {
      char text[512];
      std::snprintf(text, sizeof text,
                    "eval_f0_cand::pbest is zero at the end of the evll loop\nbut evaluation indicateors have been "
                    "filled seqlen %f sumamp %f loceval %f\nThis is a bug, report this with the parameters used",
                    T, M, Q);
      throw std::logic_error(text);
    }
  }
  // T holds twice the amplitudes because a lone harmonic can add both a rise and a fall, which
  // keeps D / T at or below 1. With no peak left the full weight is charged.
  float e = T > 0 ? we * (D / T) * cf : we;
  float wc = std::max(0.0f, 1 - ws - we);
  // The root mean square rank penalises subharmonics. Two equal peaks at ranks 1 and 2 give sqrt(5
  // / 2) = 1.58; at half that f0 they are ranks 2 and 4 and give 3.16.
  float cc = A2 > 0 ? wc * std::sqrt(Q / A2) * in.invCn : wc;
  return ws * (S - M) * in.invS + e + cc;
}

}  // namespace

// Rewards peak pairs spaced by about f0: each peak is paired with its best partner 0.5 to 1.5 f0
// higher, weighted by how near the spacing is to f0. It relies on peaks sorted by frequency and
// moves cur past those below 0.7 f0. The cost is 1 when nothing matches.
float eval_f0_diff_stat(float f0, Cursor& cur, Cursor end, float norm) {
  if (cur >= end) return 1;
  while (cur < end && cur->freq < 0.7f * f0) ++cur;
  if (cur >= end) return 1;
  float sum = 0;
  for (Cursor p = cur; p + 1 < end; ++p) {
    float xp = p->freq / f0;
    float best = 0;
    for (Cursor q = p + 1; q < end; ++q) {
      float xq = q->freq / f0;
      if (xq > xp + 1.5f) break;
      if (xq >= xp + 0.5f) best = std::max(best, q->amp * std::max(0.0f, 1 - std::fabs(1 - (xq - xp))));
    }
    sum += p->amp * best;
  }
  return 1 - std::sqrt(sum) * norm;
}

// Tests divisibility by 2, 3, 5 and 7 alone, so 49 is rejected while 121 = 11 x 11 passes. 1
// counts as prime here.
bool harmonique_premiere(long m) {
  return m <= 3 || m == 5 || m == 7 || (m % 2 && m % 3 && m % 5 && m % 7);
}

// Correlates the peaks with positive lobes at prime ranks and negative lobes between ranks. The
// cursor is taken by value, so the caller's position does not move.
float eval_f0_iprimes(F0Config const& c, float f0, Cursor cur, Cursor end, float norm) {
  if (cur >= end) return 1;
  // The amplitudes were raised to pre_process_exp in estimate_f0; this exponent brings a summed
  // lobe back to a square-root scale. pre_process_exp must not be 0.
  double const p = 0.5 / c.pre_process_exp;
  double const e = c.primes_weight_exp;
  double const erb = c.erb_freq_ctrl;
  // Frequency weight, times the slope of the ERB-rate scale when it is on.
  auto W = [&](double phi) {
    double w = std::pow(phi, -e);
    if (erb > 0) w *= 21.4 * 0.4342944920063019 / (phi + erb);
    return w;
  };
  auto puissance = [&](double v) { return v > 0 ? std::pow(v, p) : 0.0; };
  double acc = 0, wsum = 0, pos = 0, neg = 0;
  long next = 1;
  for (Cursor q = cur; q < end; ++q) {
    double phi = q->freq, a = q->amp, x = phi / f0;
    long n = std::lround(x);
    // Ranks passed over without a peak still add their weight to wsum, so missing prime harmonics
    // raise the cost. Starting at next keeps a rank from being counted twice.
    for (long m = next; m <= n; ++m)
      if (harmonique_premiere(m)) {
        double w = W(m * f0);
        wsum += w * w;
        acc += puissance(pos);
        pos = 0;
      }
    if (n >= next) next = n + 1;
    // Stretches 0 to 0.5 onto 0.25 to 0.5, so that a peak below half of f0 falls in the negative
    // lobe.
    double xs = x < 0.5 ? (x + 0.5) / 2 : x;
    double d = std::fabs(xs - std::round(xs));
    // The kernel is 1 on a rank, 0 a quarter away and -1 halfway between ranks, but just -0.5 at
    // the bottom of the first lobe.
    double k;
    if (d <= 0.25)
      k = 1 - 16 * d * d;
    else if (xs < 0.75)
      k = 8 * (d - 0.5) * (d - 0.5) - 0.5;
    else
      k = 16 * (d - 0.5) * (d - 0.5) - 1;
    if (k < 0) {
      // The floor of 0.7 f0 stops the weight from growing without bound for very low peaks.
      neg += k * a * W(std::max(0.7 * f0, phi)) * c.anti_harmonic_peak_weight;
    } else if (n >= 1 && harmonique_premiere(n)) {
      if (neg < 0) {
        acc -= puissance(-neg);
        neg = 0;
      }
      pos += k * a * W(n * f0);
    }
  }
  if (neg < 0) acc -= puissance(-neg);
  if (pos > 0) acc += puissance(pos);
  return static_cast<float>(wsum > 0 ? 1 - acc / std::sqrt(wsum) * norm : 1 - acc * norm);
}

// Dynamic programming over harmonics: layer h holds the peaks within m ranks of h, and a path
// gains when successive peaks are strong and one f0 apart. Layers may overlap; with m = 0.9 a peak
// at 1.5 f0 is in layers 1 and 2.
float eval_f0_viterbi_match(F0Config& c, float f0, Cursor& cur, Cursor end, float norm) {
  float const m = c.max_abs_freq_dif, sigma = c.df_std;
  if (cur >= end) return 1;
  while (cur < end && cur->freq < f0 - m) ++cur;
  if (cur >= end) return 1;
  int const cm = static_cast<int>(std::ceil(m));
  int const H = static_cast<int>(cm + std::ceil(end[-1].freq / f0));
  if (H < 1) return 1;
  // An entry falls into at most 2 ceil(m) + 1 layers; every layer adds its gap node.
  std::size_t const entries = static_cast<std::size_t>(end - cur);
  std::size_t const need = static_cast<std::size_t>(2 * cm + 1) * entries + 2 * static_cast<std::size_t>(H);
  // The lattice is kept between calls and never shrinks here. The pointer is taken after the
  // resize, which may move the storage.
  if (c.nodes.size() < need) c.nodes.resize(need);
  NodeInfo* nodes = c.nodes.data();
  std::size_t prevStart = 0, prevEnd = 0, used = 0;
  float R = 0;
  Cursor scan = cur;
  for (int h = 1; h <= H; ++h) {
    while (scan < end && scan->freq < (h - m) * f0) ++scan;
    std::size_t const start = used;
    // A gap node has no amplitude and carries the best score of the previous layer, so a path can
    // pass a missing harmonic.
    NodeInfo gap{-1, 0, 1, 0};
    if (h >= 2) {
      std::size_t bestj = prevStart;
      for (std::size_t j = prevStart; j < prevEnd; ++j)
        if (nodes[j].score > nodes[bestj].score) bestj = j;
      gap = {static_cast<int>(bestj), std::max(nodes[bestj].score, 0.0f), static_cast<float>(h), 0};
    }
    nodes[used++] = gap;
    R = gap.score;
    for (Cursor q = scan; q < end && q->freq <= (m + h) * f0; ++q) {
      float x = q->freq / f0;
      NodeInfo node{-1, 0, x, q->amp};
      if (h == 1) {
        node.score = q->amp * std::max(0.0f, 1 - std::fabs(x - 1));
      } else {
        float w = q->amp * std::max(0.0f, 1 - std::fabs(x - h));
        float bestv = 0;
        std::size_t bestj = prevStart;
        bool any = false;
        for (std::size_t j = prevStart; j < prevEnd; ++j) {
          // Amplitude product scaled by how close the spacing is to one rank, plus a term for the
          // peak alone that fades with the square of the rank.
          float v = nodes[j].amp * w * std::max(0.0f, 1 - std::fabs(1 - std::fabs(x - nodes[j].x))) / sigma +
                    w * w / (h * h) + nodes[j].score;
          if (!any || v > bestv) {
            bestv = v;
            bestj = j;
            any = true;
          }
        }
        // Never below the running best, so R after the last layer is the best score overall.
        node.score = std::max(R, bestv);
        node.prev = static_cast<int>(any && bestv > R ? bestj : prevStart);
      }
      nodes[used++] = node;
      R = std::max(R, node.score);
    }
    prevStart = start;
    prevEnd = used;
  }
  return 1 - std::sqrt(R / 2) * norm;
}

// Scale for the mean-rank cost. A positive setting is used as it is; from -1.1 to 0 it becomes
// freq_maximum / f0_minimum, 8000 / 50 = 160 for instance; below that, the magnitude is multiplied
// by the spectral centroid over the strongest peak's frequency, at least 1.
float normaliseur_centroide(F0Config const& c, float S, float sumAF, float famax) {
  float const cpn = c.centroid_pos_norm;
  if (cpn > 0) return cpn;
  if (cpn >= -1.1f) return c.freq_maximum / c.f0_minimum;
  return -cpn * std::max(1.0f, (sumAF / S) / famax);
}

// The Viterbi match takes precedence; otherwise the two other statistics are averaged by weight,
// and the spectral match serves when neither is on. If a statistic is on but its weight is not
// positive, it is left out, and 1 is returned when none remains.
float eval_f0_cand(F0Config& c, float f0, Cursor& cur, Cursor end, CostInputs const& in, float cf) {
  if (c.use_viterbi) return eval_f0_viterbi_match(c, f0, cur, end, in.invS);
  if (c.use_diff_stat || c.use_iprimes) {
    float num = 0, den = 0;
    Cursor const entry = cur;
    bool const ds = c.use_diff_stat && c.diff_stat_weight > 0;
    bool const ip = c.use_iprimes && c.iprimes_weight > 0;
    if (ds) {
      num += c.diff_stat_weight * eval_f0_diff_stat(f0, cur, end, in.invS);
      den += c.diff_stat_weight;
    }
    if (ip) {
      num += c.iprimes_weight * eval_f0_iprimes(c, f0, entry, end, in.invSqrtE);
      den += c.iprimes_weight;
    }
    if (ds && ip) cur = entry;  // the prime-harmonic cost needs the low peaks
    return den > 0 ? num / den : 1.0f;
  }
  return cost_spectral_match(c, f0, cur, end, in, cf);
}

// Scans the grid, tries multiples of the best candidates, then refines each by regression into
// column 0 of its row. Peaks are read from p[1] to p[n] but stored from work[0], hence the i + 1
// in the indices. With no peak the rows keep f0 at 0.
void F0Config::estimate_f0(int n, struct_pics const* p, struct_resultats (*res)[5]) {
  int const count = std::clamp(best_score_count, 1, 3);
  for (int r = 0; r < count; ++r) res[r][0].f0 = 0;
  k_histo_max = std::min(nb_max_histo - 1, freq_to_k(f0_maximum) + 1);
  if (n < 1) return;

  if (loc_pics.size() < static_cast<std::size_t>(n)) loc_pics.resize(2 * static_cast<std::size_t>(n));
  LocPics* work = loc_pics.data();
  float S = 0, E = 0, amax = -1, famax = 0, sumAF = 0;
  float raw1 = -1, raw2 = 0, fraw1 = 0;
  for (int i = 0; i < n; ++i) {
    struct_pics const& q = p[i + 1];
    float A = use_peak_salience ? q.salience : q.ampl_lin;
    float amp = std::pow(A / seuil_normalisation_inv, pre_process_exp);
    work[i] = {q.freq, amp};
    S += amp;
    E += amp * amp;
    sumAF += amp * q.freq;
    if (amp > amax) {
      amax = amp;
      famax = q.freq;
    }
    if (use_diff_stat) {
      if (A > raw1) {
        // raw1 starts at -1, so the maximum keeps a lone peak's runner-up at 0.
        raw2 = std::max(raw1, 0.0f);
        raw1 = A;
        fraw1 = q.freq;
      } else if (A > raw2) {
        raw2 = A;
      }
    }
  }
  Cursor const begin = work;
  Cursor const end = work + n;

  float const cn = normaliseur_centroide(*this, S, sumAF, famax);
  CostInputs const in{S, 1 / S, 1 / std::sqrt(E), 1 / cn};
  auto eval = [&](float f0, Cursor& cur) {
    return eval_f0_cand(*this, f0, cur, end, in, (freq_maximum + f0) / freq_maximum);
  };

  Estimate best[3];
  // Starting at cost 1 means that a candidate costing 1 or more is never kept, and its slot stays
  // at f0 = 0.
  for (int r = 0; r < count; ++r) best[r] = {0, 1};
  auto worst = [&]() {
    int w = 0;
    for (int r = 1; r < count; ++r)
      if (best[r].cost > best[w].cost) w = r;
    return w;
  };

  // One peak at least 100 times stronger than the next offers no useful spacing, so its frequency
  // is taken directly at cost 0.
  if (use_diff_stat && !use_iprimes && raw1 >= 100 * raw2) {
    best[worst()] = {fraw1, 0};
  } else {
    Cursor cur = begin;
    // Bands rise in frequency, so one cursor can move forward through the whole scan; the
    // multiples below restart from the first peak.
    for (int k = 0; k <= k_histo_max; ++k) {
      float f = std::clamp(k_to_freq(k), f0_minimum, f0_maximum);
      float cost = eval(f, cur);
      int w = worst();
      if (cost < best[w].cost) best[w] = {f, cost};
    }
    for (int r = 0; r < count; ++r) {
      float const f = best[r].f0;
      // For an empty slot f is 0 and F <= 4 * f fails at once. With f = 50 and f0_maximum = 200,
      // 100 and 150 are tried but 200 is not.
      float const step = std::max(f, f0_minimum);
      Cursor mc = begin;
      for (int mult = 2;; ++mult) {
        float F = mult * step;
        if (!(F < f0_maximum && F <= 4 * f)) break;
        float cost = eval(F, mc);
        if (cost < best[r].cost) best[r] = {F, cost};
      }
    }
  }
  // By increasing cost, equal costs in list order (an insertion sort: no buffer).
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && best[j].cost < best[j - 1].cost; --j) std::swap(best[j], best[j - 1]);

  bool const dip = use_iprimes || use_diff_stat;
  float const ws = dip ? 1.0f : spec_match_weight;
  float const we = dip ? 0.0f : env_dif_weight;
  for (int r = 0; r < count; ++r) {
    float const f = best[r].f0;
    struct_resultats& out = res[r][0];
    out.f0 = f;
    out.score = 1 - best[r].cost;
    out.ampl_reelle = 0;
    out.coeff_bon_pitch = 0;
    if (!(f > 0)) continue;
    // Chooses one peak per harmonic much as the spectral match does, then fits f0 through them
    // with linear amplitudes as weights. The score keeps the cost found before this refinement.
    float h = 1, env = 1, last = 1, bestv = 0, N = 0, Dn = 0;
    int chosen = -1;
    auto add = [&](int i) {
      float a = p[i + 1].ampl_lin;
      N += work[i].freq * h * a;
      Dn += h * h * a;
      out.ampl_reelle += a * a;
    };
    for (int i = 0; i < n; ++i) {
      float x = work[i].freq / f;
      if (x < 0.5f) continue;
      if (x > h + 0.5f) {
        if (chosen >= 0) {
          env = (last + work[chosen].amp) / 2;
          last = work[chosen].amp;
          add(chosen);
        }
        h = std::round(x);
        chosen = -1;
        bestv = 0;
      }
      float value = ws * work[i].amp * (1 - 2 * std::fabs(x - h)) - we * std::fabs(env - work[i].amp);
      if (chosen < 0 || value > bestv) {
        chosen = i;
        bestv = value;
      }
    }
    // The last harmonic counts when its interval ends below freq_maximum. With f = 200 and a
    // maximum of 8000, rank 39 ends at 7900 and counts, while rank 40 ends at 8100 and does not.
    if (chosen >= 0 && (h == 1 || (h + 0.5f) * f < freq_maximum)) add(chosen);
    out.f0 = Dn > 0 ? std::clamp(N / Dn, f0_minimum, f0_maximum) : f;
  }
}

}  // namespace BelvoF0
