// One sinusoid per spectral peak: its first estimate, the check that keeps its frequency
// inside the peak's region, its complex template, and the frame's sinusoidal and residual
// spectra built from the accepted sinusoids.
#include <algorithm>
#include <cmath>
#include <limits>

#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/peaks/PeakProcessor.h"
#include "qln/modules/peaks/peak_regions.h"
#include "qln/modules/peaks/sinusoid_model.h"

// Splits a frame's spectrum into a sinusoidal part and a residual, peak by peak.
// extractSinusoidalParameters takes a first estimate for the eligible peaks, has fixSinParFreq
// pull the frequency into the peak's region, then renders the accepted sinusoid over that region,
// adding it to one spectrum and subtracting it from the other. Peaks that are not accepted still
// get a frequency, but their amplitude, phase and slope stay zero and their bins remain in the
// residual.
QLN_BEGIN_NAMESPACE

void estimateSinusoidalParams(PeakProcessor*, DataFrameAna const* ana, PeakSLInfo2<float> const* sl, int peak,
                              double& freq, double& amp, double& phase, double& slope) {
  VectorSlice<float> const& A = ana->mAmp;
  VectorSlice<float> const& ph = ana->mPha;
  int const S = A.size();
  int const m = ana->mMaxPos[peak];
  // A maximum on the first or last bin has only one neighbour: the bin estimate.
  if (m >= 1 && m < S - 1) {
    float const a0 = A[m], am = A[m - 1], ap = A[m + 1];
    // Both neighbours must lie between a tenth of the maximum and the maximum itself; with the
    // floor on a0 this also keeps the three logarithms finite.
    bool const wellFormed = a0 >= 1.1920929e-7f && am >= 0.1f * a0 && ap >= 0.1f * a0 && am <= a0 && ap <= a0;
    if (wellFormed && modelAbeSmithEst(sl, std::log(am), std::log(a0), std::log(ap), ph[m - 1], ph[m], ph[m + 1], m,
                                       freq, phase, amp, slope))
      return;
  }
  freq = ana->mFre[m] / ana->fhead.mSampleRate;
  slope = 0.0;
  phase = ph[m];
  LorvekVector<int> const& L = ana->mMinPos;
  float E = 0.0f;
  // Sums both bordering minima inclusively, clipped to the spectrum. Without a right border the
  // energy, and so the amplitude, is zero.
  if (peak + 1 < L.size())
    for (int k = std::max(L[peak], 0); k <= std::min(L[peak + 1], S - 1); ++k) E += A[k] * A[k];
  amp = std::sqrt(E / (2 * S - 2) * ana->mWinEnergyNorm);
}

bool PeakProcessor::fixSinParFreq(DataFrameAna const* ana, bool estimated, int i, double& freq, double& phase,
                                  double& slope) {
  VectorSlice<float> const& A = ana->mAmp;
  VectorSlice<float> const& ph = ana->mPha;
  LorvekVector<signed char> const& code = ana->mPhaseSyncMarks;
  int const S = A.size();
  int const m = ana->mMaxPos[i];
  LorvekVector<int> const& R = regionStarts(ana);
  int const lo = R[i], hi = R[i + 1] - 1;
  // Half a bin of tolerance on each side: a region of bins 10 to 14 accepts positions from 9.5 to
  // 14.5.
  auto inside = [&] {
    double const x = mFftSize * freq;
    return lo <= x + 0.5 && x - 0.5 <= hi;
  };
  // An estimate already inside keeps its frequency, phase and slope. The caller's -1 for an
  // unestimated peak lands below a region starting at bin 0 or higher, so such a peak goes on to
  // the search.
  if (inside()) return estimated;

  auto isFree = [&](int k) { return k >= code.size() || code[k] == 0; };
  int up = -1, down = -1;
  for (int k = m; k <= hi && k < S; ++k)
    if (isFree(k)) {
      up = k;
      break;
    }
  for (int k = std::min(m, S - 1); k >= lo && k >= 0; --k)
    if (isFree(k)) {
      down = k;
      break;
    }
  // Takes the nearest unmarked bin on each side of the maximum, which is the maximum itself when
  // unmarked. The larger amplitude wins and a tie goes to the upper one; with none found the
  // frequency stays as it was.
  int const chosen = up >= 0 && down >= 0 ? (A[up] >= A[down] ? up : down) : up >= 0 ? up : down;
  if (chosen >= 0) freq = ana->mFre[chosen] / mSampleRate;
  bool const accepted = inside();
  if (!accepted) {
    if (m > 0 && m < S - 1) {
      double l = A[m - 1], c = A[m], r = A[m + 1];
      double const tiny = std::numeric_limits<double>::min();
      if (l > tiny && c > tiny && r > tiny) {
        l = std::log(l);
        c = std::log(c);
        r = std::log(r);
      }
      // Vertex of a parabola through the three bins, in logarithms when all are positive enough.
      // Values 1, 3, 2 give d = -1.5 and an offset of about 0.17 bin; a flat fit or an offset
      // beyond half a bin falls back to the bin centre.
      double const d = 0.5 * (l - 2.0 * c + r);
      float o = 0.0f;
      if (d != 0.0) {
        o = static_cast<float>(-0.5 * (r - l) / (2.0 * d));
        if (std::fabs(o) > 0.5f) o = 0.0f;
      }
      freq = (static_cast<float>(m) + o) / static_cast<float>(2 * S - 2);
    } else {
      freq = static_cast<float>(m) / static_cast<float>(2 * S - 2);
    }
  }
  slope = 0.0;
  double const y = mFftSize * freq;
  int const f = static_cast<int>(std::floor(y)), c = static_cast<int>(std::ceil(y));
  int const len = ph.size();
  // The phase is read again at the new position. Near either end it comes from the closest inner
  // bin; elsewhere it is interpolated along the wrapped difference, so y = 5.25 takes a quarter of
  // the step from bin 5 to bin 6. On a whole bin f equals c and the step is zero.
  if (f < 1)
    phase = wrapPhase(ph[std::min(std::max(c, 1), len - 1)]);
  else if (c >= len - 1)
    phase = wrapPhase(ph[std::max(std::min(f, len - 2), 0)]);
  else
    phase = ph[f] + (1.0 - c + y) * wrapPhase(ph[c] - ph[f]);
  // A frequency from the parabola or the bare bin is only reported: the peak is still refused.
  return estimated && accepted;
}

void getCplxPeakForSlope(DataFrameAna const* ana, PeakSLInfo2<float> const* sl, Globals*, double phase, double slope,
                         double binPos, lorvek::Range<int> const& bins, LorvekVector<cplx<float>>& out, float amp,
                         double windowSize, float ampFactor) {
  int const b0 = bins.first, b1 = bins.last;
  int const c = static_cast<int>(std::nearbyint(binPos));
  double const frac = binPos - c;
  int const lo0 = b0 - c, hi0 = b1 - c;
  int const q = modelHalfReach(sl);
  // Clips the region to the template's reach. Bins 10 to 14 with binPos 12.3 give offsets -2 to 2;
  // a reach of q = 2 leaves -1 to 1, written from out[1] on, and the rest stays zero.
  int const lo = std::max(lo0, 1 - q), hi = std::min(hi0, q - 1);
  int const n = b1 - b0 + 1;
  if (out.size() != n) out.resize(n);
  out.fill(cplx<float>());
  if (lo <= hi)
    modelPeakCplx(sl, slope * windowSize, frac, std::fabs(frac) < 1e-5, lo, hi, out.data() + (lo - lo0));
  float E = 0.0f;
  for (int k = 0; k < n; ++k) E += out[k].re * out[k].re + out[k].im * out[k].im;
  int const S = ana->mAmp.size();
  float const e = std::sqrt(E / ((2 * S - 2) * ampFactor * ampFactor) * ana->mWinEnergyNorm);
  // A template without energy has no scale: it stays zero rather than NaN.
  float const s = e > 0.0f ? amp / std::sqrt(e) : 0.0f;
  float const psi = static_cast<float>(phase);
  cplx<float> const rot(s * std::cos(psi), s * std::sin(psi));
  for (int k = 0; k < n; ++k) out[k] = out[k] * rot;
}

void PeakProcessor::extractSinusoidalParameters(DataFrameAna* ana, PeakSLInfo2<float> const* sl,
                                                LorvekVector<unsigned char> const& exclude) {
  if (ana->fhead.mEndOfInput) return;
  int const P = ana->mMaxPos.size();
  FrameHeaderExt const& ext = ana->getHeaderExt("PeakProcessor::extractSinusoidalParameters");
  LorvekVector<BoolEl> const& reset = ana->mTransientBins;
  if (!reset.empty() && (ext.mTransDetState != 1 || ext.mSpecInfo.size() < 4))
    throw InternalError("PeakProcessor::extractSinusoidalParameters::incoherent restart info\n", -1);
  LorvekVector<cplx<float>> const& X = ana->mOriCplx;
  ana->mvOriCplx_Sin.resize(X.size());
  ana->mvOriCplx_Sin.set_column(X.is_column());
  ana->mvOriCplx_Sin.fill(cplx<float>());
  // The residual starts as the full input, and each template is later taken out of it.
  copyVector(ana->mvOriCplx_Res, X);
  for (LorvekVector<double>* v : {&ana->mSinFreq, &ana->mSinAmp, &ana->mSinPha, &ana->mSinSlope}) {
    v->resize(P);
    v->fill(0.0);
  }
  LorvekVector<int> const& R = regionStarts(ana);
  LorvekVector<unsigned char> const& sinMask = ana->mBinMask;
  double const W = ext.mWindowSize;
  // R must hold one more entry than there are peaks, as each region ends just before the next
  // start; peaks without an end keep zero parameters.
  for (int i = 0; i < P && i + 1 < R.size(); ++i) {
    double freq = -1.0, amp = 0.0, phase = 0.0, slope = 0.0;
    int const m = ana->mMaxPos[i];
    bool const isReset = !reset.empty() && m < reset.size() && reset[m];
    bool const estimated = !isReset && m < sinMask.size() && sinMask[m] != 0 &&
                           (exclude.empty() || m >= exclude.size() || exclude[m] == 0);
    if (estimated) estimateSinusoidalParams(this, ana, sl, i, freq, amp, phase, slope);
    bool const ok = fixSinParFreq(ana, estimated, i, freq, phase, slope);
    // Stored before the checks below, so reset and refused peaks carry a frequency too.
    ana->mSinFreq[i] = freq;
    int const b0 = R[i], b1 = R[i + 1] - 1;
    if (isReset || b0 > b1 || !ok) continue;
    ana->mSinSlope[i] = slope;
    ana->mSinAmp[i] = amp;
    ana->mSinPha[i] = phase;
    getCplxPeakForSlope(ana, sl, mGlobals, phase, slope, mFftSize * freq, lorvek::Range<int>(b0, b1), mPeakCplx,
                        static_cast<float>(amp), W, ext.mWinNormFact);
    for (int k = b0; k <= b1; ++k) {
      cplx<float> const t = mPeakCplx[k - b0];
      addToPackedBin(ana->mvOriCplx_Sin, k, t);
      addToPackedBin(ana->mvOriCplx_Res, k, cplx<float>(-t.re, -t.im));
    }
  }
}

QLN_END_NAMESPACE
