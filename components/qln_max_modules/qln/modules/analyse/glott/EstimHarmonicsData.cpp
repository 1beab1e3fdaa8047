// Harmonic extraction: peak search with four-point interpolation, peak phases, the sieve
// that gives each harmonic number its strongest peak, and the three output forms.

#include "qln/modules/analyse/glott/EstimHarmonicsData.h"

#include <algorithm>
#include <cmath>

#include "qln/foundations/lagrange.h"

QLN_BEGIN_NAMESPACE

namespace {

VectorSlice<float> sliceOf(LorvekVectorDC<float> const& v) {
  return VectorSlice<float>(const_cast<float*>(v.data()), v.size(), 1, v.is_column());
}

// The bin nearest to harmonic k, halves away from zero; inside the spectrum.
int nominalBin(int k, float f0, int N, float sr, int bins) {
  float const pos = static_cast<float>(k) * f0 * static_cast<float>(N) / sr;
  return std::min(static_cast<int>(std::round(pos)), bins - 1);
}

// The peak around bin c from the four samples starting at s: value and position from s. A
// peak within about a third of a bin of a Hann-like lobe's centre leaves the fourth sample on
// the lobe's zero flank, where the log amplitude bends away and the four-point fit follows it
// (a quarter too high and 0.4 bin off on a bin); there the three-point log parabola holds
// the amplitude within 2 % and the frequency within 0.02 bin.
std::pair<float, float> peakOf(VectorSlice<float> const& a, int c, int s) {
  constexpr float kZeroFlank = 0.1f;  // -20 dB below the peak bin
  float const outer = s == c - 2 ? a[c - 2] : a[c + 2];
  float const l = a[c - 1], m = a[c], r = a[c + 1];
  if (outer < kZeroFlank * m && l > 0.f && r > 0.f) {
    double const ll = std::log(static_cast<double>(l)), lm = std::log(static_cast<double>(m)),
                 lr = std::log(static_cast<double>(r));
    double const curve = ll - 2.0 * lm + lr;
    if (curve < 0.0) {
      double const p = 0.5 * (ll - lr) / curve;
      return {static_cast<float>(std::exp(lm - 0.25 * (ll - lr) * p)), static_cast<float>(c - s + p)};
    }
  }
  return qln_internal::lagrange(a[s], a[s + 1], a[s + 2], a[s + 3]);
}

}  // namespace

// L + 1 slots, the highest harmonic at least one bin below Nyquist. No slot for an f0 or a
// sample rate that is not finite and positive. Harmonics denser than two per bin carry
// nothing the spectrum holds; the cap keeps a tiny f0 from sizing the output without bound.
int EstimHarmonicsData::harmonicCount(int bins, float sr, float f0) const {
  if (bins < 2 || !(f0 > 0.f) || !std::isfinite(f0) || !(sr > 0.f) || !std::isfinite(sr)) return 0;
  int const N = 2 * (bins - 1);
  float const top = 0.5f * sr - sr / static_cast<float>(N);
  float const l = std::floor(top / f0);
  int L = l > static_cast<float>(N) ? N : static_cast<int>(l);
  if (mMaxHarm >= 0) L = std::min(L, mMaxHarm);
  return std::max(L + 1, 0);
}

int EstimHarmonicsData::findPicsL(VectorSlice<float> const& a, LorvekVectorDC<unsigned char> const& mask, float sr,
                                  int start, int end, int N, float threshold) {
  mPeakAmps.clear();
  mPeakFreqs.clear();
  mPeakFlags.clear();
  for (int c = start + 1; c <= end - 3; ++c) {
    float const ac = a[c];
    // A plateau of two equal bins counts once, at its first bin; NaN compares false.
    if (!(a[c - 1] < ac)) continue;
    if (!(ac > a[c + 1] || (ac == a[c + 1] && ac > a[c + 2]))) continue;
    int s;
    if (a[c - 1] > a[c - 2])
      s = (a[c + 2] > a[c + 1] || a[c + 2] < a[c - 2]) ? c - 2 : c - 1;
    else
      s = a[c + 2] > a[c - 2] ? c - 2 : c - 1;
    std::pair<float, float> const vt = peakOf(a, c, s);
    if (!(vt.first >= threshold)) continue;
    mPeakAmps.push_back(vt.first);
    mPeakFreqs.push_back((static_cast<float>(s) + vt.second) * sr / static_cast<float>(N));
    mPeakFlags.push_back(s < mask.size() ? static_cast<signed char>(mask[s]) : static_cast<signed char>(0));
  }
  return mPeakAmps.size();
}

int EstimHarmonicsData::detectSpectralPeaks(VectorSlice<float> const& amp, VectorSlice<float> const* pha,
                                            LorvekVectorDC<unsigned char> const& mask, float sr, int N,
                                            float threshold) {
  int const room = N / 2 - 3;
  mPeakAmps.reserve(room);
  mPeakFreqs.reserve(room);
  mPeakFlags.reserve(room);
  if (pha) mPeakPhases.reserve(room);
  int const P = findPicsL(amp, mask, sr, 2, N / 2 - 2, N, threshold);
  if (pha) findPhase(*pha, amp, sr / static_cast<float>(N), N);
  return P;
}

void EstimHarmonicsData::findPhase(VectorSlice<float> const& ph, VectorSlice<float> const& a, float binWidth, int N) {
  int const P = mPeakFreqs.size();
  mPeakPhases.resize(P);
  double const pi = 3.141592653589793, twoPi = 6.283185307179586;
  // Brings q next to p0 (within pi).
  auto near = [&](double q, double p0) {
    if (std::fabs(q - p0) > pi) q += q > p0 ? -twoPi : twoPi;
    return q;
  };
  for (int i = 0; i < P; ++i) {
    int const m = static_cast<int>(std::nearbyint(static_cast<double>(mPeakFreqs[i] / binWidth)));
    double const p0 = ph[m];
    double phi = 0.0, w = a[m];
    if (m >= 1 && m < N / 2 - 1) {
      double const pl = near(ph[m - 1], p0), pr = near(ph[m + 1], p0);
      phi = pl * a[m - 1] + pr * a[m + 1];
      w += static_cast<double>(a[m + 1]) + static_cast<double>(a[m - 1]);
    }
    phi = w > 0.0 ? (p0 * a[m] + phi) / w : 0.0;
    float const f = static_cast<float>(phi);
    float const turns = std::nearbyint(f * 0.15915494f);
    mPeakPhases[i] = f - turns * 6.2831855f;
  }
}

int EstimHarmonicsData::seeve(float f0, float tolerancePercent, int count) {
  mHarmToPeak.resize(std::max(count, 0));
  for (int& h : mHarmToPeak) h = -1;
  if (count <= 1) return 0;
  float const tol = std::min(0.5f, tolerancePercent / 100.f);
  float const tol2 = tol * tol;
  float const inv = 1.f / f0;
  int const P = mPeakFreqs.size();
  int i = 0, found = 0;
  // One pass over peaks and harmonic numbers together: a peak competes only for the
  // harmonic its frequency rounds to; the first of equally strong peaks wins.
  for (int j = 1; j < count && i < P; ++j) {
    float best = -1.f;
    int choice = -1;
    while (true) {
      float const h = mPeakFreqs[i] * inv;
      int const g = static_cast<int>(h + 0.5f);
      float const d = h - static_cast<float>(g);
      if (g == j && d * d < tol2 && mPeakAmps[i] > best) {
        best = mPeakAmps[i];
        choice = i;
      }
      if (g > j) break;
      if (++i == P) break;
    }
    if (choice != -1) {
      mHarmToPeak[j] = choice;
      ++found;
    }
  }
  return found;
}

int EstimHarmonicsData::getHarmonics(VectorSlice<float> const& amp, VectorSlice<float> const& pha,
                                     LorvekVectorDC<unsigned char> const& mask, float sr, float f0, int& validRun,
                                     LorvekVector<cplx<float>>& out) {
  int const bins = amp.size();
  int const count = harmonicCount(bins, sr, f0);
  validRun = 0;
  out.resize(count);
  mHarmToPeak.resize(0);
  if (count == 0) return 0;
  int const N = 2 * (bins - 1);
  detectSpectralPeaks(amp, &pha, mask, sr, N, 0.f);
  seeve(f0, 50.f, count);
  bool open = true;
  for (int k = 0; k < count; ++k) {
    int const p = mHarmToPeak[k];
    if (p != -1) {
      float const phi = mPeakPhases[p];
      out[k] = cplx<float>(mPeakAmps[p] * std::cos(phi), mPeakAmps[p] * std::sin(phi));
      if (open) {
        if (mPeakFlags[p] != 0) validRun = k;
        else open = false;
      }
    } else {
      int const b = nominalBin(k, f0, N, sr, bins);
      out[k] = cplx<float>(amp[b] * std::cos(pha[b]), amp[b] * std::sin(pha[b]));
      if (k > 0) open = false;
    }
  }
  return count;
}

int EstimHarmonicsData::amplitudeForm(VectorSlice<float> const& amp, float sr, float f0, LorvekVector<double>& amps,
                                      LorvekVector<double>& freqs) {
  int const bins = amp.size();
  int const count = harmonicCount(bins, sr, f0);
  amps.resize(count);
  freqs.resize(count);
  mHarmToPeak.resize(0);
  if (count == 0) return 0;
  int const N = 2 * (bins - 1);
  detectSpectralPeaks(amp, nullptr, mNoMask, sr, N, 0.f);
  seeve(f0, 50.f, count);
  for (int k = 0; k < count; ++k) {
    int const p = mHarmToPeak[k];
    if (p != -1) {
      amps[k] = mPeakAmps[p];
      freqs[k] = mPeakFreqs[p];
    } else {
      amps[k] = amp[nominalBin(k, f0, N, sr, bins)];
      freqs[k] = static_cast<double>(k) * f0;
    }
  }
  return count;
}

int EstimHarmonicsData::getHarmonics(VectorSlice<float> const& amp, float sr, float f0, LorvekVector<double>& amps,
                                     LorvekVector<double>& freqs) {
  return amplitudeForm(amp, sr, f0, amps, freqs);
}

int EstimHarmonicsData::getHarmonics(LorvekVectorDC<float> const& amp, float sr, float f0, LorvekVector<double>& amps,
                                     LorvekVector<double>& freqs) {
  return amplitudeForm(sliceOf(amp), sr, f0, amps, freqs);
}

float EstimHarmonicsData::getBinFreqF0(float f0, float scale) const {
  if (mHarmToPeak.size() > 1 && mHarmToPeak[1] != -1) return mPeakFreqs[mHarmToPeak[1]] * scale;
  return f0 * scale;
}

QLN_END_NAMESPACE
