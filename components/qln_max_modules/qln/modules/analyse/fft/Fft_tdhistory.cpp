// The band history of transient detection: one column of flagged-bin counts per band and
// frame, columns recycled once older than detection needs, their indices queued in time order.
#include <algorithm>
#include <cmath>
#include <string>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/td_band_statistics.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

void Fft::updateActAndPast(AnaFrame* frame) {
  if (mTdHistBands == 0) return;
  Globals const& g = globals();
  TdState& s = mTdState;
  QLNQueue<int>& q = s.mdHistOrderedColIndices;
  double const t = frame->fhead.mOriTime;
  int const W = frame->fhead.mWindowSize;
  double const M = g.mWindows[track()].back().size();
  double const E = mLastTransTime - (mActTime + mHistTime + mTdHoff * mAvTransTime) * M;

  if (s.mBandMatrix.size() == 0) {
    updateHistCol(nullptr, s.mBandMatrix, 0, 0.0, true);
    s.mHistory.clear();
    double const step = 0.25 * W * mInvSampleRate;
    double const past = t - (mTdHoff * mAvTransTime + mHistTime) * M;
    int n = 0;
    for (double u = t - step; u > past; u -= step) updateHistCol(nullptr, s.mHistoryMatrix, n++, u, false);
    // Oldest first: the pre-filled columns run backwards in time.
    for (int c = n - 1; c >= 0; --c) q.push_back(c);
    // A past span shorter than the step pre-fills nothing: the frame's own column starts
    // the history.
  } else {
    if (q.empty())
      throw InternalError("Fft::updateActAndPast::", "mdHistOrderedColIndices empty - this should never happen", -1);
    int const b = q.back();
    if (b < 0) return;
    if (mAdaptStepAtTransients && t <= s.mHistory[b] + 0.5 * (W * mInvSampleRate) / g.mOversamp) return;
  }

  bool const valid = frame->fhead.mWinLength >= frame->fhead.mWindowSize;
  AnaFrame* data = valid ? frame : nullptr;
  if (!q.empty()) {
    int const front = q.front();
    int const f = front < 0 ? ~front : front;
    if (E > s.mHistory[f]) {
      updateHistCol(data, s.mHistoryMatrix, f, t, false);
      q.pop_front();
      q.push_back(valid ? f : ~f);
      return;
    }
  }
  int const c = s.mHistory.size();
  updateHistCol(data, s.mHistoryMatrix, c, t, false);
  q.push_back(valid ? c : ~c);
}

void Fft::updateHistCol(AnaFrame* frame, LorvekMatrix<float>& hist, int col, double time, bool init) {
  float const fill = init ? 1.0f : 0.0f;
  LorvekVectorDC<double>& times = mTdState.mHistory;
  if (col >= times.size()) {
    times.push_back(time);
    hist.resize(mTdHistBands, init ? 1 : times.size(), fill);
  } else {
    times[col] = time;
  }
  if (mTdHistBands >= 1) evaluateTDBands(frame, hist, col, init);
}

void Fft::evaluateTDBands(AnaFrame* frame, LorvekMatrix<float>& hist, int col, bool init) {
  int const lo = mTdBinRange.low, hi = mTdBinRange.high;
  int const D = hi < lo ? 0 : hi - lo + 1;
  int const S = mTDNumSubBands;
  int const w = tdUnitWidth();
  int const U = D / w;
  // C[i]: the flagged bins of the units before unit i, so that any run of units is a difference.
  LorvekVector<int>& counts = mTdState.mTDUnitCounts;
  counts.resize(U + 1);
  int* C = counts.data();
  if (init) {
    for (int i = 0; i <= U; ++i) C[i] = i * w;
  } else if (frame) {
    LorvekVector<unsigned char> const& m = frame->mTdBands;
    td_band_statistics::unitRunningCounts(m.data(), m.size(), lo, w, U, C);
  } else {
    std::fill(C, C + U + 1, 0);
  }

  // Resolution g: bands of S groups of g units, one a group apart.
  float const inv = 1.0f / mtdBWSing;
  float* out = hist.data() + static_cast<std::ptrdiff_t>(col) * hist.rows();
  int row = 0;
  for (int g = 1;; ++g) {
    int const knumbands = D / (g * w) - S + 1;
    if (knumbands < 1) break;
    if (row + knumbands > mTdHistBands) {
      std::string text;
      CreateMessageString(text, "offset knumbands %d off %d tot %d\n", knumbands, row, row + knumbands);
      throw InternalError("Fft::evaluateTDBands::HistTrMaxN/HistTrN array size too small", text, -1);
    }
    int const span = S * g;
    for (int j = 0; j < knumbands; ++j) out[row++] = (C[j * g + span] - C[j * g]) * inv;
  }
  // The rows that round the bands up to a multiple of four hold what an empty column holds.
  std::fill(out + row, out + mTdHistBands, init ? 1.0f : 0.0f);
  if (init)
    for (int r = 0; r < mTdHistBands && r < mTdHistBandList.size(); ++r) {
      lorvek::Range<int> const& b = mTdHistBandList[r];
      if (b.last < b.first) continue;
      if (static_cast<int>(std::nearbyint(hist(r, col) * mtdBWSing)) != b.last - b.first + 1)
        throw InternalError("evaluateTDBands", "band count mistmatch", -1);
    }
}

QLN_END_NAMESPACE
