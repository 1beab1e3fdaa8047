// The bands of transient detection, laid out once per window set-up: the multi-resolution
// history bands, the bands where strength is measured, and the harmonic band sets.
#include <algorithm>
#include <cmath>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/module/Module_Analyseur.h"

// Turns the detection bin range into band layouts. tdUnitWidth gives the common unit; getTDBands
// builds the history bands from it, and evaluateTDBands later fills its matrix rows with the same
// unit in the same order, so the two loops must change together. getTDHarmBands works
// independently, laying bands around the multiples of candidate spacings.
QLN_BEGIN_NAMESPACE

namespace {
int roundUp4(int n) { return (n + 3) / 4 * 4; }
}  // namespace

int Fft::tdUnitWidth() const {
  int const D = std::max(0, mTdBinRange.high - mTdBinRange.low + 1);
  float const u = std::min(static_cast<float>(D), mTdBandEnt * mtdBWSing) / static_cast<float>(mTDNumSubBands);
  // 400 bins, a product of 100 and 4 sub-bands give 25. The floor of one keeps an empty range from
  // handing callers a zero divisor.
  int const w = static_cast<int>(std::nearbyint(u));
  return w < 1 ? 1 : w;
}

void Fft::getTDBands() {
  int const lo = mTdBinRange.low, hi = mTdBinRange.high;
  if (hi < lo) throw InternalError("getTDBands", "mTransDetBand not allowed to be empty\n", -1);
  int const D = hi - lo + 1;
  int const S = mTDNumSubBands;
  int const w = tdUnitWidth();
  BandList& bands = mTdHistBandList;
  bands.clear();
  mTDBands.clear();

  int const c1 = std::max(0, D / w - S + 1);
  bands.reserve((c1 + 2) * c1 / 2 + 20);
  int n = 0;
  for (int i = 0; i < c1; ++i) {
    bands.resize(n + 1);
    bands[n++] = lorvek::Range<int>(lo + i * w, lo + (S + i) * w - 1);
    if (bands[n - 1].last > hi) throw InternalError("getTDBands::", "mTransDetBand overrun\n", -1);
  }
  // Only the finest resolution is in bands here, so case 0 must copy it before the coarser ones
  // are appended. A value of 3 leaves no strength bands.
  switch (mTdEvalStrength & 3) {
    case 0:
      mTDBands.resize(n);
      for (int i = 0; i < n; ++i) mTDBands[i] = bands[i];
      break;
    case 1:
      mTDBands.resize(1);
      mTDBands[0] = lorvek::Range<int>(lo, hi);
      break;
    case 2:
      mTDBands.resize(1);
      mTDBands[0] = lorvek::Range<int>(0, mFftSize / 2);
      break;
    default: break;
  }
  for (int k = 2;; ++k) {
    int const t = k * w;
    // With D = 32, w = 4 and S = 4 the finest step gave 5 bands; k = 2 adds one, k = 3 yields -1
    // and ends the loop.
    int const ck = D / t - S + 1;
    if (ck <= 0) break;
    bands.resize(n + ck);
    for (int i = 0; i < ck; ++i) bands[n++] = lorvek::Range<int>(lo + i * t, lo + S * t + i * t - 1);
  }
  mTdHistBands = roundUp4(n);
  // The padding bands are empty, last below first, and evaluateTDBands skips them in its check.
  bands.resize(mTdHistBands, lorvek::Range<int>(0, -1));
}

// No stage reads these sets: they are kept and reported only.
void Fft::getTDHarmBands() {
  int const lo = mTdBinRange.low, hi = mTdBinRange.high;
  int const n = mTdHarmParts;
  int const M = globals().mWindows[track()].back().size();
  int const d = std::max(1, M > 0 ? mFftSize / M : 1);
  int const f = static_cast<int>(std::nearbyint(0.5f * mtdBWSing * std::max(0.9f, mTDHarmBWFac)));
  // The smallest multiple of d above 2f + 1, so neighbouring bands stay apart: d = 2, f = 3 gives
  // 8, with bands 5..11 and 13..19.
  int const F0 = d * ((d + 2 * f + 1) / d);
  int count = 0;
  for (int F = F0; F * n + f <= hi; F += d)
    if (F - f >= lo) ++count;
  mTransDetHarmBand.clear();
  mTransDetHarmVal.clear();
  if (F0 * n + f > hi) {
    mTdHarmBands = 0;
    return;
  }
  mTransDetHarmBand.reserve(roundUp4(count));
  mTransDetHarmVal.reserve(roundUp4(count));
  for (int F = F0; F * n + f <= hi; F += d) {
    if (F - f < lo) continue;
    bool multiple = false;
    for (BandList const& set : mTransDetHarmBand) {
      // The first band starts at F - f, so adding f recovers the spacing. With 8 kept, 16 is
      // dropped: its bands are already in that set.
      int const spacing = set[0].first + f;
      if (spacing > 0 && F % spacing == 0) {
        multiple = true;
        break;
      }
    }
    if (multiple) continue;
    int const K = (hi - f) / F;
    BandList set;
    set.resize(K);
    for (int j = 1; j <= K; ++j) set[j - 1] = lorvek::Range<int>(j * F - f, j * F + f);
    mTransDetHarmBand.push_back(set);
    LorvekVector<float> zeros;
    zeros.resize(K, 0.0f);
    mTransDetHarmVal.push_back(zeros);
  }
  mTdHarmBands = roundUp4(static_cast<int>(mTransDetHarmBand.size()));
  mTransDetHarmBand.resize(mTdHarmBands);
  mTransDetHarmVal.resize(mTdHarmBands);
}

QLN_END_NAMESPACE
