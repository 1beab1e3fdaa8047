// Peak replacement from a target envelope: harmonics below the cut-off that lie far below the
// envelope get a copy of a strong neighbour's peak, scaled to the envelope and given a phase
// coherent with the other harmonics through an estimated glottal pulse time.
#include <algorithm>
#include <cmath>

#include "lorvek/lorvek_interp.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/vuf_position.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/phase_wrap.h"
#include "qln/modules/peaks/PeakProcessor.h"

// A voiced frame is handled harmonic by harmonic: replacePeaks finds the peak of partial k
// (harmonic k + 1), picks a source for those too weak against the envelope, has getPulsRefTime fit
// one pulse time to the partials' phases, then writes the copies into the frame's amplitudes,
// phases and frequencies. The steps share member vectors indexed by partial, so their order
// matters: sources come from the analysed peaks, and the pulse time from the states and phases
// held before this call. Frames must arrive in sequence, because mPartialState, mPartialPha and
// mLastPha carry over to the next one.
QLN_BEGIN_NAMESPACE

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Removes jumps of more than half a turn between neighbours by adding whole turns, leaving the
// first value as it is.
template <class V>
void unwrapAlong(V& p, int n) {
  for (int i = 1; i < n; ++i) {
    double const d = p[i] - p[i - 1];
    // The predecessor is already corrected, so the turns accumulate: after 3.0 a value of -3.0
    // differs by -6.0, which rounds to -1 turn, and becomes 3.283.
    if (std::fabs(d) > 3.1415927) p[i] = static_cast<float>(p[i] - kTwoPi * std::round(d / kTwoPi));
  }
}

// The set holds one-based harmonic numbers stored as floats, so callers pass k + 1 for partial k.
bool listed(LorvekVector<float> const& set, int partialNumber) {
  for (int i = 0; i < set.size(); ++i)
    if (set[i] == static_cast<float>(partialNumber)) return true;
  return false;
}
}  // namespace

// Returns the time in seconds, within about ±maxTime, at which the phases of neighbouring partials
// agree best. It tries 41 evenly spaced times and refines the best one with a parabola. Phases are
// in radians and frequencies in Hz; the first s entries are left out, and at least two must remain
// to form a pair.
double PeakProcessor::getPulsRefTime(LorvekVector<float> const& phases, LorvekVector<float> const& freqs,
                                     LorvekVector<float> const& weights, double maxTime, int s) {
  int const n = phases.size();
  if (n - s < 2) throw InternalError("PeakProcessor::getPulsRefTime", "called with empty partial vector", -1);
  mPulsWork2.resize(41);
  mPulsWork.resize(n);
  for (int j = 0; j <= 40; ++j) {
    double const t = (j - 20) * maxTime / 20.0;
    for (int i = 0; i < n; ++i) mPulsWork[i] = static_cast<float>(phases[i] + kTwoPi * freqs[i] * t);
    double E = 0.0, A = 0.0;
    for (int i = s + 1; i < n; ++i) {
      // With dw in radians per sample, dpsi / dw is the pair's time error in samples, so the error
      // of a candidate is a weighted mean distance from the pulse.
      double const dw = (freqs[i - 1] - freqs[i]) * kTwoPi / mSampleRate;
      // Two partials of one frequency say nothing about the time.
      if (dw == 0.0) continue;
      double const a = std::sqrt(std::min(weights[i], weights[i - 1]));
      double const dpsi = wrapPhase(mPulsWork[i - 1] - mPulsWork[i]);
      E += std::fabs(dpsi / dw) * a;
      A += a;
    }
    mPulsWork2[j] = static_cast<float>(A != 0.0 || std::isnan(A) ? E / A : E / (n - s - 1));
  }
  int m = 0;
  for (int j = 1; j <= 40; ++j)
    if (mPulsWork2[j] < mPulsWork2[m]) m = j;
  // A parabola needs both neighbours, and a nearly zero minimum or a nearly flat curve is not
  // refined. Errors 3, 1, 2 around m = 25 give c = 1.5 and a vertex at 25.167, hence 0.258 *
  // maxTime.
  if (m > 0 && m < 40 && mPulsWork2[m] >= 0.01f) {
    double const c = (mPulsWork2[m + 1] + mPulsWork2[m - 1] - 2.0 * mPulsWork2[m]) / 2.0;
    if (c >= 0.01) return (m - 0.5 * (mPulsWork2[m + 1] - mPulsWork2[m - 1]) / (2.0 * c) - 20.0) * maxTime / 20.0;
  }
  return (m - 20) * maxTime / 20.0;
}

void PeakProcessor::replacePeaks(DataFrameAna* ana, bool prewarp, LorvekVector<float> const& envAmp,
                                 LorvekVector<float> const&, int, bool, bool, bool) {
  FrameHeaderExt const& ext = ana->getHeaderExt("PeakProcessor::replacePeaks");
  VectorSlice<float>& amp = ana->mAmp;
  VectorSlice<float>& pha = ana->mPha;
  LorvekVectorDC<float>& fre = ana->mFre;
  LorvekVector<cplx<float>> const& X = ana->mOriCplx;
  LorvekVector<signed char>& code = ana->mPhaseSyncMarks;
  LorvekVector<unsigned char>& mask = ana->mBinMask;
  int const N = mFftSize, S = amp.size();
  double const sr = mSampleRate;
  double const step = ana->fhead.mInFrameStep;
  if (mLastPha.empty()) {
    mLastPha.resize(pha.size());
    mLastPha.fill(0.0f);
  }
  // Bin 0 counts as silent because the packed first element mixes DC and Nyquist.
  auto energy = [&](int b) { return b > 0 && b < X.size() ? norm(X[b]) : 0.0f; };
  auto codeAt = [&](int b) { return b >= 0 && b < code.size() ? static_cast<int>(code[b]) : 0; };

  if (ext.mF0 > 0.0 && ext.mVUF > 0.0) {
    float const f0 = static_cast<float>(ext.mF0);
    float const g = static_cast<float>(ana->fhead.mEnvTransFactor);
    float const L = getPrewarpedVufPosition(prewarp, g, static_cast<float>(ext.mVUF),
                                            static_cast<float>(ext.mSinFreqLimit));
    for (auto* v : {&mPartialAmp}) v->clear();
    mPeakRanges.clear();
    mPartialMaxBin.clear();
    mPartialPeak.clear();
    int const top = N / 2 - 1;
    auto toBin = [&](float hz) { return std::clamp(static_cast<int>(std::nearbyint(hz * N / sr)), 1, top); };
    // The band of a harmonic reaches half a fundamental to either side, kept within 1 .. N/2-1.
    // With f0 = 200, N = 4096 and sr = 44100 the first band is 100 to 300 Hz, bins 9 up to but
    // excluding 28.
    for (float hf = f0; hf < L; hf += f0) {
      int const hi = toBin(hf + f0 / 2), lo = toBin(hf - f0 / 2);
      int m = -1;
      float best = 0.0f;
      for (int b = lo; b < hi; ++b)
        if (energy(b) > best) {
          best = energy(b);
          m = b;
        }
      // An entry is pushed even for a harmonic without a peak, so that index k means the same
      // partial in the four vectors; -1 and the empty range mark the absence.
      mPeakRanges.push_back(lorvek::Range<int>(0, -1));
      mPartialMaxBin.push_back(m);
      mPartialAmp.push_back(m >= 0 ? std::sqrt(best) : 0.0f);
      mPartialPeak.push_back(-1);
      if (m < 0) continue;
      // The band's master bin: free itself, others locked to it, classified as sinusoid.
      int p = -1;
      float pe = -1.0f;
      for (int b = lo + 1; b <= hi - 1; ++b) {
        if (codeAt(b) != 0 || (!mask.empty() && (b >= mask.size() || mask[b] == 0))) continue;
        if (!(codeAt(b - 1) > 0 || codeAt(b + 1) < 0)) continue;
        if (energy(b) > pe) {
          pe = energy(b);
          p = b;
        }
      }
      if (p < 0) continue;  // no master bin: the partial has no peak
      // The peak extends from the strongest bin down to the nearest energy minimum on either side,
      // or to the band edge. It counts only if the master bin lies between those two, which later
      // keeps pq - a inside the phase shape.
      int a = m;
      while (a > lo && !(energy(a + 1) > energy(a) && energy(a) < energy(a - 1))) --a;
      int b = m;
      while (b < hi && !(energy(b - 1) > energy(b) && energy(b) < energy(b + 1))) ++b;
      if (a <= p && p <= b) {
        mPartialPeak.back() = p;
        mPeakRanges.back() = lorvek::Range<int>(a, b);
      }
    }
    int const n = mPartialPeak.size();

    // Sources.
    mPartialSource.clear();
    double const B = g * f0 * N / sr;
    int const envLen = envAmp.size();
    auto envBin = [&](int k) { return static_cast<int>(std::nearbyint(B * (k + 1))); };
    for (int k = 0; k < n; ++k) {
      int const t = envBin(k);
      // Partials past the end of the envelope get no entry, so mPartialSource can be shorter than
      // n and the replacement loop has to check its size.
      if (t >= envLen) break;
      float const E = envAmp[t];
      // An analysed peak stays, marked -1, unless it is listed for replacement or the envelope
      // exceeds its amplitude by more than the factor mPeakReplaceLimit.
      if (mPartialPeak[k] >= 0 && !listed(mRepPartials, k + 1) && E <= mPeakReplaceLimit * mPartialAmp[k]) {
        mPartialSource.push_back(-1);
        continue;
      }
      // The search starts at the harmonic nearest to (k + 1) * g. For harmonic 5 and g = 1.2 that
      // is 6: one search runs down from harmonic 6, the other up from 7, and the stronger of the
      // two finds wins.
      int const c = std::min(std::max(1, static_cast<int>(std::nearbyint((k + 1) * g))), n);
      auto qualifies = [&](int j) {
        if (j == k || mPartialPeak[j] < 0 || listed(mRepPartials, j + 1)) return false;
        int const tj = envBin(j);
        if (tj < 0 || tj >= envLen) return false;  // its own envelope value is unknown
        float const Aj = mPartialAmp[j] * mPeakReplaceLimit;
        // The second condition means that the source passes the keep test itself, so the
        // replacement loop never clears a peak that it still has to copy from.
        return Aj > E && Aj > envAmp[tj];
      };
      int jd = -1, ju = -1;
      for (int j = c - 1; j >= 0; --j)
        if (qualifies(j)) {
          jd = j;
          break;
        }
      for (int j = c; j < n; ++j)
        if (qualifies(j)) {
          ju = j;
          break;
        }
      int src = jd >= 0 && ju >= 0 ? (mPartialAmp[ju] > mPartialAmp[jd] ? ju : jd) : jd >= 0 ? jd : ju;
      mPartialSource.push_back(src);
    }

    // The partials' phases for the pulse time.
    mWorkBuf.clear();
    mPartialFreqs.clear();
    mPartialWeights.clear();
    int hPrev = 0, skips = 0;
    float fPrev = 0.0f;
    // A partial without a peak still contributes if its state was 63 (analysed) or 192 (replaced):
    // its old phase is advanced by one step at a frequency scaled from the last peak below it.
    // This must run before the states are overwritten further down.
    for (int k = 0; k < n; ++k) {
      int const p = mPartialPeak[k];
      if (p >= 0) {
        mWorkBuf.push_back(pha[p]);
        mPartialFreqs.push_back(fre[p]);
        mPartialWeights.push_back(1.0f);
        hPrev = k + 1;
        fPrev = fre[p];
      } else if (hPrev == 0 || (mPartialState[k] != 63 && mPartialState[k] != 192)) {
        if (k < 2) ++skips;
      } else {
        float const f = (k + 1) * fPrev / hPrev;
        mWorkBuf.push_back(static_cast<float>(mPartialPha[k] + kTwoPi * f * step / sr));
        mPartialFreqs.push_back(f);
        mPartialWeights.push_back(1.0f);
      }
    }
    // The first two harmonics are kept out of the pulse fit. The list has no gaps, so those
    // already missing are subtracted: with harmonic 1 absent, s = 1 is the entry of harmonic 3.
    int const s = 2 - skips;
    if (s < 0) throw InternalError("PeakProcessor::replacePeaks", "startInd below 0\n", -1);
    bool on = true;
    double Y = 0.0;
    if (mWorkBuf.size() >= s + 2) {
      Y = getPulsRefTime(mWorkBuf, mPartialFreqs, mPartialWeights, 0.5 / f0, s);
    } else if (mWorkBuf.empty() || n == 0 || mPartialPeak[0] < 0 || mPartialFreqs[0] == 0.0f) {
      on = false;  // nothing to refer the phases to
    } else {
      Y = mWorkBuf[0] / mPartialFreqs[0];
    }
    int const nl = mWorkBuf.size();
    if (on) {
      mWorkBuf4.resize(nl);
      // Moved to the pulse time the phases vary little between partials, so after unwrapping they
      // form a curve that can be interpolated over frequency.
      for (int i = 0; i < nl; ++i) mWorkBuf4[i] = static_cast<float>(mWorkBuf[i] + kTwoPi * Y * mPartialFreqs[i]);
      unwrapAlong(mWorkBuf4, nl);
    }

    // Replacement.
    mTargetRanges.resize(n);
    for (int k = 0; k < n; ++k) mTargetRanges[k] = lorvek::Range<int>(0, -1);
    for (int k = 0; k < n && k < mPartialState.size(); ++k) {
      int const pk = mPartialPeak[k];
      mPartialState[k] = pk >= 0 ? 63 : 0;
      if (k < mPartialPha.size()) mPartialPha[k] = pk >= 0 ? pha[pk] : 0.0f;
      if (!on || k >= mPartialSource.size() || mPartialSource[k] < 0) continue;
      int const q = mPartialSource[k];
      int const pq = mPartialPeak[q];
      lorvek::Range<int> const src = mPeakRanges[q];
      if (pq < 0 || src.first > src.last) continue;
      float const fq = fre[pq];
      int t;
      double df;
      if (pk >= 0) {
        t = pk;
        df = fre[pk] - fq;
      } else {
        // Without a peak of its own the partial is placed by the harmonic ratio: a source at
        // harmonic 3 and 600 Hz puts harmonic 4 at 800 Hz, so df is 200.
        double const r = static_cast<double>(k + 1) / (q + 1);
        t = static_cast<int>(std::nearbyint(fq * r * N / sr));
        df = (r - 1.0) * fq;
      }
      float const d = static_cast<float>(df * N / sr);
      int const d0 = static_cast<int>(std::nearbyint(d));
      float const phi = d - d0;
      int const a = src.first, b = src.last;
      int lo, hi;
      float w1, w2;
      // The shift of d bins is split into whole bins and a fraction, and target bin lo + m mixes
      // source bins a + m and a + m + 1. For d = 3.25 and a = 10, lo is 14, which corresponds to
      // source position 10.75: weights 0.25 and 0.75. A fractional shift makes the range one bin
      // shorter, since both source bins must exist.
      if (std::fabs(phi) <= 1.1920929e-7f) {
        lo = a + d0, hi = b + d0, w1 = 1.0f, w2 = 0.0f;
      } else if (phi > 0) {
        lo = a + d0 + 1, hi = b + d0, w1 = phi, w2 = 1.0f - phi;
      } else {
        lo = a + d0, hi = b + d0 - 1, w1 = 1.0f + phi, w2 = -phi;
      }
      if (!(std::max(hi, t) < envLen - 1) || lo < 0 || hi >= S - 1 || lo > hi) continue;
      mTargetRanges[k] = lorvek::Range<int>(lo, hi);
      float M = 0.0f;
      for (int j = a; j <= b; ++j) M = std::max(M, amp[j]);
      if (!(M > 0.0f)) {  // a silent source has no scale
        mTargetRanges[k] = lorvek::Range<int>(0, -1);
        continue;
      }
      // Scales the copy so that the source's largest amplitude lands on the envelope value at t:
      // 0.1 over a maximum of 0.5 gives 0.2.
      float const Rg = envAmp[t] / M;
      // Source pairs (a+m, a+m+1); the second of the last pair lies past the range only
      // with weight 0.
      auto srcAmp = [&](int j) { return std::max(1.1920929e-7f, j < S ? amp[j] : 0.0f); };
      // Phase shape of the source, relative to its peak.
      int const width = b - a + 1;
      mPulsWork.resize(width + 1);
      for (int j = 0; j < width; ++j) mPulsWork[j] = pha[a + j];
      unwrapAlong(mPulsWork, width);
      float const ref = mPulsWork[pq - a];
      for (int j = 0; j < width; ++j) mPulsWork[j] -= ref;
      // The spare last element repeats its neighbour, so that reading m + 1 stays inside the
      // buffer when the shift is a whole number of bins.
      mPulsWork[width] = mPulsWork[width - 1];
      double const F = fq + df;
      double const Phi = lorvek::base_algo::interp1m(mPartialFreqs, mWorkBuf4, static_cast<float>(F));
      // Takes the interpolated phase from the pulse time back to the frame's time and wraps it to
      // within half a turn.
      double const x = Phi - kTwoPi * F * Y;
      double const P = x - kTwoPi * std::nearbyint(x * 0.15915494309189535);
      mPartialState[k] = 192;
      if (k < mPartialPha.size()) mPartialPha[k] = static_cast<float>(P);
      // Sync codes reaching into the target from outside are freed.
      for (int j = lo - 1; j >= 0 && j < code.size() && code[j] > 0; --j) code[j] = 0;
      for (int j = hi + 1; j < code.size() && code[j] < 0; ++j) code[j] = 0;
      int const count = hi - lo + 1;
      mPeakBins.resize(count);
      // The codes are gathered from the nearer source bin before any is written, because source
      // and target ranges can overlap.
      for (int m = 0; m < count; ++m) mPeakBins[m] = codeAt(w1 < w2 ? a + m + 1 : a + m);
      for (int m = 0; m < count; ++m) {
        int const j = lo + m;
        // Interpolating logarithms gives a geometric mean: 1 and 4 at equal weights make 2, not
        // 2.5. The floor in srcAmp keeps the logarithm finite.
        amp[j] = std::exp(w1 * std::log(srcAmp(a + m)) + w2 * std::log(srcAmp(a + m + 1))) * Rg;
        float const ph = w1 * mPulsWork[m] + static_cast<float>(P) + w2 * mPulsWork[m + 1];
        pha[j] = static_cast<float>(ph - kTwoPi * std::round(ph / kTwoPi));
        if (j < mask.size()) mask[j] = 255;
        if (j < code.size()) code[j] = static_cast<signed char>(mPeakBins[m]);
        if (j < fre.size() && j < mLastPha.size() && step != 0.0) {
          double const e = j * kTwoPi * step / N;
          double const dp = pha[j] - mLastPha[j];
          // The phase advance since the last frame is moved by whole turns to lie closest to the
          // bin centre's advance e, then converted to Hz. With N = 1024, step 256, sr = 48000 and
          // j = 10, e is 15.708; dp = 3.0 becomes 15.566, or about 464.5 Hz against a centre of
          // 468.75.
          fre[j] = static_cast<float>((dp - kTwoPi * std::nearbyint((dp - e) / kTwoPi)) * sr / (kTwoPi * step));
        }
      }
      mPartialPeak[k] = -1;
      mPeakRanges[k] = lorvek::Range<int>(0, -1);
    }
    // Partials beyond this frame's count are forgotten, so their old phases are not extrapolated
    // if they return.
    for (int k = n; k < mPartialState.size(); ++k) mPartialState[k] = 0;
    for (int k = 1; k < n; ++k) {
      lorvek::Range<int> const l = mTargetRanges[k - 1], r = mTargetRanges[k];
      // Only a gap between two replaced neighbours is filled, by a straight line between the edge
      // amplitudes. From 1.0 at bin 20 to 0.2 at bin 24, bin 21 gets 0.8.
      if (l.first > l.last || r.first > r.last || !(l.last < r.first - 1)) continue;
      float const al = amp[l.last], ar = amp[r.first];
      for (int j = l.last + 1; j < r.first; ++j)
        amp[j] = ((j - l.last) * ar + (r.first - j) * al) / static_cast<float>(r.first - l.last);
    }
  } else {
    mPartialState.fill(0);
  }
  // Stored last and on both branches: the frequencies above need the previous frame's phases, and
  // the next call needs these, replacements included.
  mLastPha.resize(pha.size());
  mLastPha.set_column(pha.is_column());
  for (int k = 0; k < pha.size(); ++k) mLastPha[k] = pha[k];
}

QLN_END_NAMESPACE
