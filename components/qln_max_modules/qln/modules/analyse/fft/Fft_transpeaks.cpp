// The transient peaks of each new analysis frame: peaks whose energy lies late in the window
// (and, for algorithm 5, is not widely spread) mark their bins; the frame then enters the
// band history.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/strided_values.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

namespace {
// Grown without zeroing first: every element is zeroed once.
void sizedZeros(LorvekVector<unsigned char>& v, int n) {
  v.resize_for_overwrite(n);
  v.fill(0);
}

// Read backwards with a step small against the window: late energy is early input.
bool readsBackward(FrameHeader const& h) {
  return h.mInFrameStep < 0 && -h.mInFrameStep < h.mWindowSize / 3.0;
}
}  // namespace

Fft::StorePos Fft::afpClassifyTransPeaks() {
  mTransPeaksReady = true;
  FrameStore& store = *mFrameStore;
  StorePos const end = store.end();
  StorePos& it = pos(eClassTrans);
  if (!mDetectTrans) return it = end;
  int const bins = mFftSize / 2 + 1;
  if (mAnalyseur->mFirstRun)
    for (StorePos p = store.begin(); p != it && p != end; ++p) {
      (*p)->mTransMask.resize(bins, 0);
      (*p)->clearTransientState();
    }

  for (; it != end; ++it) {
    AnaFrame* f = *it;
    if (f->fhead.mEndOfInput) {
      mTDEndOfInput = true;
      sizedZeros(f->mTdBands, bins);
      sizedZeros(f->mTransientMask, bins);
      continue;
    }
    int const n = f->mAmp.size();
    assignSlice(f->mTdAmp, f->mAmp);
    float const M = static_cast<float>(f->fhead.mWindowSize);
    float const sigma = readsBackward(f->fhead) ? -1.0f : 1.0f;
    float const G = mTdAsym * M, T = mTdThreshScaled * M, H = mTdHarmThreshScaled * M;
    float const spread = M * mWinEffDuration * mTdDurFac;
    float const V = spread * spread;
    sizedZeros(f->mTransMask, bins);
    sizedZeros(f->mTdBands, bins);
    if (mTdHarmParts != 0) sizedZeros(f->mTpMask, bins);
    f->clearTransientState();

    // Plain pointers and settings held locally: nothing is reread after each mask byte written.
    int const peaks = std::min(f->mMaxPos.size(), f->mPeakBorders.size() - 1);
    int const* maxPos = f->mMaxPos.data();
    int const* region = f->mPeakBorders.data();
    float const* tr = f->mReassA.data();
    float const* dd = f->mReassB.data();
    int const trSize = f->mReassA.size(), ddSize = f->mReassB.size();
    unsigned char* transMask = f->mTransMask.data();
    unsigned char* tdBands = f->mTdBands.data();
    unsigned char* tpMask = f->mTpMask.data();
    int const algorithm = mTdAlgorithm;
    bool const harmonic = mTdHarmParts > 0;
    // A bin's energy is its amplitude squared, taken where it is read.
    float const* A = f->mTdAmp.data();
    auto E = [A](int b) { return A[b] * A[b]; };
    if (!f->mIsZero && peaks > 0 && algorithm != 0 && algorithm != 5)
      MessageDie("Unsupported transient detection mode selected %d \n", algorithm);
    // One loop for each algorithm: its test is not made again for every peak.
    auto classify = [&](auto algorithmConstant) {
      constexpr int kAlgorithm = decltype(algorithmConstant)::value;
      for (int i = 0; i < peaks; ++i) {
        int const r0 = region[i];
        int const r1 = std::min(std::max(region[i + 1] - 1, maxPos[i]), n - 1);
        int const sumEnd = std::min(r1, trSize);
        float g = 0.0f, v = 0.0f;
        if (kAlgorithm == 0) {
          float w = 0.0f, m = 0.0f;
          for (int b = r0; b < sumEnd; ++b) {
            m += tr[b];
            w += E(b);
          }
          g = w != 0.0f ? m / w : 0.0f;
        } else {
          // The bins with a spread value, then any past them: one run in bin order.
          float w = 0.0f, m = 0.0f, q = 0.0f;
          int const spreadEnd = std::min(sumEnd, ddSize);
          int b = r0;
          for (; b < spreadEnd; ++b) {
            float const e = E(b);
            if (!(e > 1.1920929e-7f)) continue;
            w += e;
            m += tr[b];
            q += dd[b] / e;
          }
          for (; b < sumEnd; ++b) {
            float const e = E(b);
            if (!(e > 1.1920929e-7f)) continue;
            w += e;
            m += tr[b];
          }
          if (w != 0.0f) {
            g = m / w;
            v = q / w - g * g;
          }
        }
        g *= sigma;
        if (r1 < r0 || !(g > G) || (kAlgorithm == 5 && !(v < V))) continue;
        std::fill(transMask + r0, transMask + r1 + 1, 1);
        if (g > T) std::fill(tdBands + r0, tdBands + r1 + 1, 1);
        if (harmonic && g > H) std::fill(tpMask + r0, tpMask + r1 + 1, 1);
      }
    };
    if (!f->mIsZero) {
      if (algorithm == 0) classify(std::integral_constant<int, 0>());
      else
        classify(std::integral_constant<int, 5>());
    }
    updateActAndPast(f);
  }
  return it;
}

QLN_END_NAMESPACE
