// The plain phase-locking kernel: each region's bins follow its maximum while their frequency
// lies within a tolerance of the maximum's, transient regions handled in place. No option
// selects it; its tolerance is in radians per sample while the frequencies are in Hz.
#include <algorithm>
#include <cmath>

#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/frames/frame_placement.h"

// Gives a bin k the code v - k, its signed distance to the region's maximum v, by walking outwards
// from v until a bin fails the test. In a transient frame, regions with a transient maximum get no
// codes; their spectrum is kept, replaced or scaled. Unwritten codes keep their value, so the
// caller zeroes the row first.
QLN_BEGIN_NAMESPACE

void Fft::phase_sync_dl(AnaFrame* F, bool inTransient, bool attack, float ampfac, float relax, float relaxto,
                        float g) {
  VectorSlice<float>& A = F->mAmp;
  LorvekVectorDC<float>& f = F->mFre;
  LorvekVector<unsigned char> const& mask = F->mTransientMask;
  LorvekVector<signed char>& code = F->mPhaseSyncMarks;
  auto transient = [&](int k) { return k >= 0 && k < mask.size() && mask[k] != 0; };
  LorvekVector<int> const& R = F->mPeakBorders.empty() ? F->mMinPos : F->mPeakBorders;
  int const top = std::min({code.size(), A.size(), f.size()}) - 1;
  int const n = std::min(F->mMaxPos.size(), R.size() - 1);
  bool const transFrame = mPreserveTrans && (inTransient || attack) && !mask.empty();
  bool const inPlace = F->fhead.mTransientInPlace;
  for (int i = 0; i < n; ++i) {
    int const v = F->mMaxPos[i];
    int j = std::max(R[i], 0);
    // The last region includes its closing border, the others stop one bin before the next:
    // borders 0, 5, 9 give 0 to 4 and 5 to 9, cut at top.
    int const e = std::min(i == n - 1 ? R[n] : R[i + 1] - 1, top);
    if (v < j || v > e) continue;
    if (transFrame && transient(v)) {
      // v is transient, so stepping over a non-transient j cannot pass it.
      if (!transient(j)) ++j;
      if (!attack) {
        if (inPlace) {
          // the region keeps its own spectrum: nothing of the attack can sound early
        } else if (!F->mTdAmp.empty()) {
          for (int k = j; k <= e && k < F->mTdAmp.size(); ++k) A[k] = F->mTdAmp[k];
          for (int k = j; k <= e && k < F->mTdFre.size(); ++k) f[k] = F->mTdFre[k];
        } else {
          for (int k = j; k <= e; ++k) A[k] = 0.0f;
        }
        if (!F->mEnvSpec.empty())
          for (int k = j; k <= e && k < F->mEnvSpec.size(); ++k) F->mEnvSpec[k] = A[k];
      } else if (relax >= 0) {
        // The saved frequencies and classes are restored only when ampfac is at most a tenth of
        // relaxto: with relaxto 1, 0.05 restores them, 0.5 does not.
        if (double(ampfac) <= 0.1 * double(relaxto)) {
          for (int k = j; k <= e && k < F->mTdFre.size(); ++k) f[k] = F->mTdFre[k];
          if (!F->mBinMask.empty() && !F->mTdBinMask.empty())
            for (int k = j; k <= e && k < F->mBinMask.size() && k < F->mTdBinMask.size(); ++k)
              F->mBinMask[k] = F->mTdBinMask[k] ? static_cast<unsigned char>(F->mTdBinMask[k] | 0x80) : 0;
        }
      } else if (ampfac != 1.0f) {
        for (int k = j; k <= e; ++k) A[k] *= ampfac;
      }
      continue;
    }
    float const u = f[v];
    int o = -1, t = -1;
    if (transFrame) {
      for (int k = j; k < v && o < 0; ++k)
        if (transient(k)) o = k;
      for (int k = e; k > v && t < 0; --k)
        if (transient(k)) t = k;
    }
    // v - k must fit a signed char, so the walks reach at most 127 bins below v and 128 above.
    for (int k = v - 1; k >= std::max(j, v - 127); --k) {
      // Bins from v down to o pass whatever their frequency: with v at 40 and o at 36, 39 to 36
      // are locked, and 35 must lie within g.
      if (!(std::fabs(u - f[k]) <= g || (o >= 0 && k >= o))) break;
      code[k] = static_cast<signed char>(v - k);
    }
    for (int k = v + 1; k <= std::min(e, v + 128); ++k) {
      if (!(std::fabs(u - f[k]) <= g || (t >= 0 && k <= t))) break;
      code[k] = static_cast<signed char>(v - k);
    }
  }
}

QLN_END_NAMESPACE
