// Phase synchronisation of frames that carry transient bins: transient regions keep free
// phases (attacks) or take the continued pre-transient spectrum, regions of a partial held
// through an attack and the other regions are locked, and the region lists are re-segmented
// inside transient runs.
#include <algorithm>

#include "qln/core/Globals.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/phase_sync_limits.h"
#include "qln/modules/analyse/fft/update_region.h"
#include "qln/modules/frames/frame_placement.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr float kTiny = 1.1920929e-7f;  // 2^-23: the level of a silenced transient region
// A partial held from before an attack keeps its phase through it when it still makes at least
// half of its region's peak and is at least a quarter of the attack's strongest peak: a held
// note the ear follows through the hit. Weaker ones are restarted with the attack, whose slices
// in their regions must stay aligned with the rest of it or they ring ahead of it.
constexpr float kHeldShare = 0.5f, kHeldAgainstAttack = 0.25f;

// The saved sinusoid class of a bin, marked as taken from before the transient.
inline unsigned char savedClass(unsigned char c) { return c ? static_cast<unsigned char>(c | 0x80) : 0; }

template <class D, class S>
void copyRange(D& dst, S const& src, int lo, int hi) {
  int const last = std::min({hi, dst.size() - 1, src.size() - 1});
  for (int k = lo; k <= last; ++k) dst[k] = src[k];
}
}  // namespace

void Fft::phase_sync_with_transients(AnaFrame* F, bool attack, float ampfac, float relax, float relaxto,
                                     LorvekVector<float> const& dev) {
  int const K = F->mPha.size();
  if (F->mHasZeroBins && mZeroBinMask.size() != K) mZeroBinMask.resize(K, 0);
  int const slot = ageRegionHistory(*F, attack);
  PhaseSyncLimits const L = phaseSyncLimits(*F);
  VectorSlice<float>& A = F->mAmp;
  LorvekVectorDC<float>& f = F->mFre;
  LorvekVector<unsigned char>& mask = F->mTransientMask;
  LorvekVector<unsigned char>& classes = F->mBinMask;
  LorvekVector<signed char>& code = F->mPhaseSyncMarks;
  auto transient = [&](int k) { return k >= 0 && k < mask.size() && mask[k] != 0; };
  LorvekVector<int> const& R = F->mPeakBorders.empty() ? F->mMinPos : F->mPeakBorders;
  int const top = std::min({K, A.size(), f.size(), dev.size()}) - 1;
  int const n = std::min(F->mMaxPos.size(), R.size() - 1);
  bool const frozenFreqs = relax >= 0 && 0.1 * double(relaxto) >= double(ampfac);
  bool const inPlace = F->fhead.mTransientInPlace;
  // In place a restart gives back the analysed phases, which a held partial has anyway.
  bool const keepHeld = attack && !synthesisedInPlace(F->fhead, F->fhead.mWindowSize) && !F->mTdAmp.empty();
  float attackTop = 0.0f;
  if (keepHeld)
    for (int o = 0; o < n; ++o) {
      int const v = F->mMaxPos[o];
      if (v >= 0 && v <= top && transient(v)) attackTop = std::max(attackTop, A[v]);
    }
  auto heldThrough = [&](int v) {
    if (!keepHeld || v < 0 || v > top || v >= F->mTdAmp.size() || v >= F->mTdFre.size()) return false;
    float const held = F->mTdAmp[v];
    return held > 0.0f && held >= kHeldShare * A[v] && held >= kHeldAgainstAttack * attackTop;
  };

  for (int o = 0; o < n; ++o) {
    int const pos = std::max(R[o], 0), last = std::min(R[o + 1] - 1, top);
    if (last < pos) continue;
    int const peak = F->mMaxPos[o];
    if (transient(peak) && heldThrough(peak)) {
      // The region continues the held partial: locked to its peak, which goes on at the
      // partial's frequency from before the attack, so the attack's share of the region keeps
      // its shape and the partial its phase. It is no longer part of the attack's restart.
      f[peak] = F->mTdFre[peak];
      mHeldTrack.keep(pos, last, peak);
      for (int k = pos; k <= last; ++k) {
        code[k] = static_cast<signed char>(std::max(-128, std::min(127, peak - k)));
        if (k < mask.size()) mask[k] = 0;
      }
      for (int k = pos; k <= last && k < mZeroBinMask.size(); ++k) mZeroBinMask[k] = 0;
      continue;
    }
    if (transient(peak)) {
      if (attack) {
        for (int k = pos; k <= last && k < mPSHistSlot.size(); ++k) mPSHistSlot[k] = static_cast<unsigned char>(slot);
        if (frozenFreqs) {
          copyRange(f, F->mTdFre, pos, last);
          if (!classes.empty() && !F->mTdBinMask.empty())
            for (int k = pos; k <= last && k < classes.size() && k < F->mTdBinMask.size(); ++k)
              classes[k] = savedClass(F->mTdBinMask[k]);
        }
      } else if (inPlace) {
        // nothing of the attack can sound early or at another level: the region keeps its own
        // spectrum
        for (int k = pos; k <= last; ++k) code[k] = 0;
      } else {
        mHeldTrack.keep(pos, last, peak);
        if (!F->mTdAmp.empty()) {
          for (int k = pos; k <= std::min(last, F->mTdAmp.size() - 1); ++k) A[k] = F->mTdAmp[k];
          copyRange(f, F->mTdFre, pos, last);
          if (!F->mTdOriCplx.empty()) copyRange(F->mOriCplx, F->mTdOriCplx, pos, last);
          if (!F->mTdPha.empty())
            for (int k = pos; k <= std::min(last, F->mTdPha.size() - 1); ++k) F->mPha[k] = F->mTdPha[k];
          if (!classes.empty() && !F->mTdBinMask.empty())
            for (int k = pos; k <= last && k < classes.size() && k < F->mTdBinMask.size(); ++k)
              classes[k] = savedClass(F->mTdBinMask[k]);
        } else {
          for (int k = pos; k <= last; ++k) A[k] = kTiny;
        }
        for (int k = pos; k <= last; ++k) code[k] = 0;
      }
      for (int k = pos; k <= last && k < mZeroBinMask.size(); ++k) mZeroBinMask[k] = 0;
      continue;
    }

    // The master among the non-transient bins, with the transient bins next to it on each side.
    bool zeroSeen = false;
    int best = -1;
    float bestAmp = 0.0f;
    int lastTrans = transient(pos) ? pos : pos - 1;
    int Dl = lastTrans, Cr = -1;
    for (int c = pos + 1; c <= last - 1; ++c) {
      float const left = c == pos + 1 ? L.tolerance : dev[c - 1];
      bool ok = dev[c] < L.tolerance && dev[c] <= dev[c + 1] && dev[c] <= left;
      if (c < mZeroBinMask.size() && mZeroBinMask[c]) {
        zeroSeen = true;
        ok = false;
      }
      if (transient(c)) {
        lastTrans = c;
        if (Cr < 0) Cr = c;
      } else if (ok && A[c] > bestAmp) {
        best = c;
        bestAmp = A[c];
        if (Cr >= 0) Dl = lastTrans;
        Cr = -1;
      }
    }
    int const v = best >= 0 ? best : std::min(std::max(peak, pos), last);
    int const u = Cr >= 0 ? Cr : transient(last) ? last : last + 1;

    LockedSpan const span = lockRegion(*F, L, v, pos, last, zeroSeen);
    followHeldPartial(*F, v, pos, last);
    if (Dl >= pos) {
      int const Tl = code[Dl + 1] != 0 ? v : Dl + 1;
      for (int k = pos; k <= std::min(span.below, Dl); ++k) code[k] = static_cast<signed char>(std::min(Tl - k, 127));
    }
    if (last >= u) {
      int const Tr = code[u - 1] != 0 ? v : u - 1;
      for (int k = std::max(span.above, u); k <= last; ++k)
        code[k] = static_cast<signed char>(std::max(Tr - k, -128));
    }
    for (int k = pos; k <= last; ++k) {
      if (F->mHasZeroBins)
        mZeroBinMask[k] = A[k] == 0.0f;
      else if (k < mZeroBinMask.size())
        mZeroBinMask[k] = 0;
    }
  }
  if (n >= 0 && n < R.size())
    for (int k = std::max(R[n], 0); k < mask.size(); ++k) mask[k] = 0;
  if (!attack) completeMinMaxPos(F);
}

void Fft::completeMinMaxPos(AnaFrame* F) {
  LorvekVector<int>& maxPos = F->mMaxPos;
  LorvekVector<int>& minPos = F->mMinPos;
  LorvekVector<int>& starts = F->mPeakBorders.empty() ? F->mMinPos : F->mPeakBorders;
  int const n = std::min({maxPos.size(), minPos.size() - 1, starts.size() - 1});
  if (n <= 0) return;
  LorvekVector<int>& A = mRegionWork[0];
  LorvekVector<int>& B = mRegionWork[1];
  LorvekVector<int>& C = mRegionWork[2];
  A.clear();
  B.clear();
  C.clear();
  LorvekVector<unsigned char> const& mask = F->mTransientMask;
  auto transient = [&](int k) { return k >= 0 && k < mask.size() && mask[k] != 0; };
  int i = 0;
  while (i < n) {
    B.push_back(minPos[i]);
    C.push_back(starts[i]);
    int j = i + 1;
    if (transient(maxPos[i])) {
      while (j < n && transient(maxPos[j])) ++j;
      updateRegion(F->mAmp, A, B, C, starts[i], starts[j] - 1, F->mBinMask);
    } else {
      A.push_back(maxPos[i]);
    }
    i = j;
  }
  B.push_back(minPos[n]);
  C.push_back(starts[n]);
  bool const separate = !F->mPeakBorders.empty();
  auto replace = [](LorvekVector<int>& dst, LorvekVector<int> const& src) {
    dst.resize(src.size());
    std::copy(src.begin(), src.end(), dst.begin());
  };
  replace(minPos, B);
  if (separate) replace(F->mPeakBorders, C);
  replace(maxPos, A);
}

void updateRegion(VectorSlice<float> const& x, LorvekVector<int>& maxList, LorvekVector<int>& minList,
                  LorvekVector<int>& startList, int start, int end, LorvekVector<unsigned char>& mask) {
  if (start >= end) {
    maxList.push_back(end);
    return;
  }
  bool found = x[start] > x[start + 1];
  if (found) maxList.push_back(start);
  auto bound = [&](int b) {
    minList.push_back(b);
    startList.push_back(b);
  };
  int k = start + 1;
  while (k < end) {
    if (found) {
      if (x[k - 1] > x[k] && x[k + 1] >= x[k]) {
        if (x[k + 1] > x[k]) {
          bound(k);
          found = false;
          ++k;
        } else {
          int m = k + 2;
          while (m < end && x[m] == x[k]) ++m;
          if (m < end && x[m] > x[k]) {
            bound((k + m - 1) / 2);
            found = false;
          }
          k = m;
        }
      } else {
        ++k;
      }
    } else {
      if (x[k] > x[k - 1] && x[k] >= x[k + 1]) {
        if (x[k] > x[k + 1]) {
          maxList.push_back(k);
          found = true;
          ++k;
        } else {
          int m = k + 2;
          while (m < end && x[m] == x[k]) ++m;
          if (m < end && x[k] > x[m]) {
            maxList.push_back((k + m - 1) / 2);
            found = true;
          }
          k = m;
        }
      } else {
        ++k;
      }
    }
  }
  if (found) return;
  if (!maxList.empty() && !startList.empty() && startList[startList.size() - 1] > maxList[maxList.size() - 1] &&
      !mask.empty())
    for (int c = startList[startList.size() - 1]; c <= end && c < mask.size(); ++c) mask[c] = 0;
  maxList.push_back(end);
}

QLN_END_NAMESPACE
