// Frequency unwrapping around peaks and the phase re-mapping of moved peak regions.
// Peaks, borders and offsets that point outside the frame's vectors are skipped.
#include <cmath>
#include <iostream>
#include <limits>

#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrameAna.h"
#include "qln/modules/frames/vector_copy.h"

QLN_BEGIN_NAMESPACE

namespace {
bool inside(int i, int n) { return i >= 0 && i < n; }

// The largest whole number a count of bins must pass to pass W: for a count x below 2^24 in
// size, which a float holds exactly, x > W as floats exactly when x > widthBound(W).
long long widthBound(float W) {
  constexpr float kExact = 16777216.0f;  // 2^24
  if (!(W < kExact)) return std::numeric_limits<long long>::max();  // NaN too: none passes
  if (W < -kExact) return std::numeric_limits<long long>::min();
  return static_cast<long long>(std::floor(W));
}

// Harmonic number of bin p, rounded half to even in single precision.
int harmonicOf(int p, float binHz, double f0) {
  float const h = static_cast<float>(p) * binHz / static_cast<float>(f0);
  return static_cast<int>(std::nearbyint(h));
}

bool onHarmonic(int a, int b, int h, float binHz, double f0) {
  double const fh = h * f0;
  return static_cast<double>(a * binHz) <= fh && fh <= static_cast<double>(b * binHz);
}
}  // namespace

void DataFrameAna::unwrapFreqs(int fftSize) {
  int const P = mMaxPos.size();
  int const nf = mFre.size();
  if (nf == 0 || fhead.mReassignedFreqs || P == 0 || fhead.mInFrameStep == 0.0) return;
  int const s = (mMinPos.size() > 0 && mMaxPos[0] == mMinPos[0]) ? 1 : 0;
  if (s >= P) return;
  float const hop = std::fabs(static_cast<float>(fhead.mInFrameStep));
  float const F = static_cast<float>(fhead.mSampleRate) / hop;
  float const W = static_cast<float>(fftSize) / std::fabs(2.0f * static_cast<float>(fhead.mInFrameStep));
  if (nf < 2) return;
  // Region widths are bin counts: compared in whole numbers, not each turned into a float.
  long long const Wb = widthBound(W);
  // Plain pointers: the lists are not reread after each frequency written.
  float* f = mFre.data();
  int const* maxPos = mMaxPos.data();
  int const* borders = mPeakBorders.data();
  int const peaks = std::min(P, mPeakBorders.size() - 1);
  for (int k = s; k < peaks; ++k) {
    int const p = maxPos[k];
    int const a = std::max(borders[k], 0);
    int const b = borders[k + 1];
    if (!inside(p, nf)) continue;
    if (!(p - a > Wb || b - p - 1 > Wb)) continue;
    // At the ends of the spectrum only the neighbour that exists sets the tolerance.
    float step;
    if (p == 0) step = f[1] - f[0];
    else if (p == nf - 1)
      step = f[p] - f[p - 1];
    else
      step = std::min(f[p + 1] - f[p], f[p] - f[p - 1]);
    float const t = std::fabs(step) + F / 2;
    for (int j = std::min(p - 1, nf - 2); j >= a; --j)
      if (f[j + 1] - f[j] > t) f[j] += F;
    int const last = std::min(b - 1, nf - 2);
    for (int j = p + 1; j <= last; ++j)
      if (f[j] - f[j - 1] > t) f[j] -= F;
  }
}

bool DataFrameAna::usableExt(char const* where) const {
  if (!fhead.mHasExt)
    throw InternalError(std::string(where) + ":: DataFrameAna without extended frame header should not be possible", -1);
  if (mvOriCplx_Sin.empty()) throw InternalError(std::string(where) + ":: mvOriCplx_Sin is empty.", -1);
  return true;
}

void DataFrameAna::prepPhaseReMap(LorvekVectorDC<int>& map, float binHz) {
  usableExt("prepPhaseReMap");
  LorvekVectorDC<int> const& off = fhead.mBinOffsets;
  int const L = off.size();
  map.resize(L);
  map.fill(0);
  map.set_column(off.is_column());
  for (int k = 0; k < L; ++k)
    if (!inside(k + off[k], L)) std::cerr << "pP binoffset " << k + off[k] << " exceeds size " << L << "\n";

  int const nSin = mvOriCplx_Sin.size();
  int const P = std::min(mMaxPos.size(), mPeakBorders.size() - 1);
  double const f0 = fhead.mF0;
  cplx<float> const zero(0.0f, 0.0f);
  if (f0 > 0) {
    if (L > 0) map[0] = -1;
    for (int i = 0; i < P; ++i) {
      int const p = mMaxPos[i];
      if (!inside(p, nSin) || !inside(p, L) || mvOriCplx_Sin[p] == zero) continue;
      int const h = harmonicOf(p, binHz, f0);
      int const a = mPeakBorders[i], b = mPeakBorders[i + 1];
      if (!onHarmonic(a, b, h, binHz, f0)) continue;
      int const o = off[p];
      if (b + o <= L && a + o > 0 && inside(h, L)) map[h] = -o;
    }
    return;
  }
  for (int i = 0; i < P; ++i) {
    int const p = mMaxPos[i];
    if (!inside(p, nSin) || !inside(p, L) || mvOriCplx_Sin[p] == zero) continue;
    int const o = off[p];
    int const a = mPeakBorders[i], b = mPeakBorders[i + 1];
    if (b + o <= L && a + o > 0)
      for (int j = a + o; j < b + o; ++j) map[j] = -o;
  }
  for (int b = 0; b < L; ++b)
    if (!inside(b + map[b], L)) std::cerr << "pPl binoffset " << b + map[b] << " exceeds size " << L << "\n";
}

template <class V>
void DataFrameAna::reMapPhaseBins(LorvekVectorDC<int> const& map, V& phases, LorvekVector<float>& work, float binHz) {
  usableExt("reMapPhaseBins");
  // Regions are gathered from the phases as they were: a scratch that shares their storage
  // (a lorvek copy of them) gets storage of its own first.
  if (static_cast<void const*>(work.data()) == static_cast<void const*>(phases.data()) && !phases.empty())
    work.reinit();
  copyVector(work, phases);
  int const G = phases.size();
  int const M = map.size();
  LorvekVectorDC<int> const& off = fhead.mBinOffsets;
  int const nOff = off.size();
  int const nSin = mvOriCplx_Sin.size();
  int const P = std::min(mMaxPos.size(), mPeakBorders.size() - 1);
  double const f0 = fhead.mF0;
  cplx<float> const zero(0.0f, 0.0f);
  for (int i = 0; i < P; ++i) {
    int const p = mMaxPos[i];
    if (!inside(p, nSin) || !inside(p, nOff) || mvOriCplx_Sin[p] == zero) continue;
    int const a = mPeakBorders[i], b = mPeakBorders[i + 1];
    int d;
    if (f0 > 0) {
      int const h = harmonicOf(p, binHz, f0);
      if (!onHarmonic(a, b, h, binHz, f0) || !inside(h, M)) continue;
      d = off[p] + map[h];
    } else {
      d = off[p];
      if (!inside(p + d, M)) continue;
      d += map[p + d];
    }
    // Both the region and where it is fetched from must lie inside the phases.
    if (d == 0 || a + d <= 0 || b - 1 + d >= G || a < 0 || b > G) continue;
    for (int j = a; j < b; ++j) work[j] = phases[j + d];
  }
  copyVector(phases, work);
}

template void DataFrameAna::reMapPhaseBins(LorvekVectorDC<int> const&, LorvekVector<float>&, LorvekVector<float>&,
                                           float);
template void DataFrameAna::reMapPhaseBins(LorvekVectorDC<int> const&, LorvekVectorDC<float>&, LorvekVector<float>&,
                                           float);

QLN_END_NAMESPACE
