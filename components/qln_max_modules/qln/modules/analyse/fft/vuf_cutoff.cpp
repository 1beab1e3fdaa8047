// The voiced/unvoiced cut-off: the raw estimate of a classified frame from the sinusoid share
// of its bands and its known f0, and the final stage that smooths the raw values by a median
// over half a window each side, derives a centroid below the cut-off and tidies the frame's
// sinusoidal spectrum for shape-invariant processing.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "qln/core/Globals.h"
#include "qln/foundations/QLNContact.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/vuf_band_sums.h"
#include "qln/modules/peaks/pair_lanes.h"

QLN_BEGIN_NAMESPACE

namespace {

std::atomic<bool> gFinalizeNoticeGiven{false};

double frameTime(AnaFrame const* f) { return f->fhead.mInTime; }

int windowLength(AnaFrame const* f) { return f->fhead.mWindowSize > 0 ? f->fhead.mWindowSize : f->fhead.mWinLength; }

// Median of v (sorted in place); 0 for an empty collection, so a silent stretch gives 0, not NaN.
float median(LorvekVector<float>& v) {
  int const n = v.size();
  if (n == 0) return 0.0f;
  std::sort(v.begin(), v.end());
  if (n % 2) return v[n / 2];
  return static_cast<float>(0.5 * (static_cast<double>(v[n / 2 - 1]) + v[n / 2]));
}

}  // namespace

float Fft::getVufFromSinuoids2(AnaFrame const* F, int minBin, double& aux1, float& aux2) {
  aux1 = 0.0;
  aux2 = 0.0f;
  LorvekVector<int> const& maxPos = F->mMaxPos;
  LorvekVector<int> const& minPos = F->mMinPos;
  if (F->mIsZero || minBin < 0 || maxPos.empty() || minPos.size() < maxPos.size() + 1) return 0.0f;
  VectorSlice<float> const& A = F->mAmp;
  LorvekVector<unsigned char> const& mask = F->mBinMask;
  LorvekVector<int> const& regions = F->mPeakBorders;
  int const K = std::min(A.size(), mask.size());
  float const b = globals().mSinClassThresholds[track()].mNoiseRatioThresh;
  double const binHz = mSampleRate / mFftSize;
  float const w = mainLobeBins();
  int lim = K;

  FrameHeader const& h = F->fhead;
  double const f0 = h.mF0;
  double harmonic = 0.0;  // bin
  if (mSinPartForce.isInitialised()) {
    if (f0 > 0) {
      if (mLowSinParLim.isInitialised())
        lim = static_cast<int>(std::nearbyint(mLowSinParLim(h.mInTime, h.mRtParamIndex) * f0 / binHz));
      int const parts = static_cast<int>(std::nearbyint(mSinPartForce(h.mInTime, h.mRtParamIndex)));
      int const half = static_cast<int>(std::nearbyint(0.5 * w));
      int j = 0;
      int const R = regions.size();
      for (int i = 1; i <= parts && R > 0; ++i) {
        int const p = static_cast<int>(std::nearbyint(i * f0 / binHz));
        if (p < 0 || p >= K) break;
        if (mask[p] == 0) continue;
        while (j < R && p >= regions[j]) ++j;
        int const e = regions[std::min(j, R - 1)];
        harmonic = std::min(e, p + half);
      }
    } else if (f0 == 0) {
      return 0.0f;
    }
  }
  aux1 = f0 + w * binHz;
  if (lim < minBin) return 0.0f;

  mvVufBandAmp.resize(K);
  float const* amp = A.data();
  std::ptrdiff_t const stride = A.stride();
  float* bandAmp = mvVufBandAmp.data();
  unsigned char const* classes = mask.data();
  sinusoidalLane(amp, stride, classes, K, bandAmp);
  int G = minPos[0] == maxPos[0] ? minPos[1] : minPos[0];
  int const E = K - 1;
  int I = G + static_cast<int>(std::nearbyint(mVuNumBands * w));
  double const NT = mFftSize * mInvSampleRate;
  int const lo = static_cast<int>(mVuRthParsA * NT);
  int const hi = static_cast<int>(mVuRthParsB * NT);
  float const slope = (1.0f - mVuRth) / static_cast<float>(hi - lo);
  int const step = std::max(1, static_cast<int>(std::nearbyint(2.0f * w)));
  double Kest = 0.0;
  int m = 0;  // the maxima walk continues where the last accepted band stopped
  int const P = maxPos.size();
  // Every band has the same bins; four are summed at once while the fourth still ends below E.
  int const width = I - G + 1;
  float sins[4], sums[4];
  int ready = 0, next = 0;
  while (I < E) {
    if (next == ready) {
      next = 0;
      ready = 1;
#if defined(__SSE2__)
      if (I + 3 * step < E) {
        fourVufBandSums(bandAmp, amp, stride, G, step, width, sins, sums);
        ready = 4;
      } else
#endif
        vufBandSums(bandAmp, amp, stride, G, width, sins[0], sums[0]);
    }
    float const sin = sins[next], sum = sums[next];
    ++next;
    float const ratio = sum > 0.0f ? sin / sum : 0.0f;  // a silent band has no sinusoid share
    float const V = b < 1.0f ? std::max(0.0f, (ratio - b) / (1.0f - b)) : 0.0f;
    int const c = (I + G) / 2;
    if (c > hi) break;
    float const Y = c <= lo ? mVuRth : mVuRth + static_cast<float>(c - lo) * slope;
    if (V >= Y)
      for (; m < P && maxPos[m] < I; ++m)
        if (bandAmp[maxPos[m]] != 0.0f) Kest = minPos[m + 1] * binHz;
    I += step;
    if (I >= E) break;
    G += step;
  }
  aux2 = static_cast<float>(harmonic * binHz);
  return static_cast<float>(std::max(harmonic * binHz, Kest));
}

Fft::StorePos Fft::afpFinalizeVUF() {
  StorePos& it = pos(eVuf);
  StorePos const limit = pos(ePhaseSyncDone);
  if (!needVuf()) return it = limit;
  FrameStore& store = *mFrameStore;
  StorePos const end = store.end();

  double O = 0.0;
  bool eos = false;
  int ready = 0;  // frames from the position to the limit
  for (StorePos k = it; k != limit && k != end; ++k) {
    if ((*k)->fhead.mEndOfInput) {
      eos = true;
      break;
    }
    O = frameTime(*k);
    ++ready;
  }
  // Times that do not advance (or jump) never let the median wait or reach further than the
  // frames half a window spans at the input's step.
  int const reach = std::max(mVufReach, 1);

  double const binHz = mSampleRate / mFftSize;
  int const N = mFftSize;
  for (; it != limit && it != end; ++it, --ready) {
    AnaFrame* F = *it;
    FrameHeader& h = F->fhead;
    if (h.mEndOfInput) return it = limit;
    // A state of -s asks for the median over s eighths of a window each side (-4: half a
    // window); 0 keeps the given cut-off as it is.
    double const U = -h.mVUF * windowLength(F) * 0.125 * mInvSampleRate;
    double const tF = frameTime(F);
    if (!eos && tF + U > O && ready <= reach) break;

    if (mVufEstimating && F->mAttack)
      for (StorePos k = store.begin(); k != it; ++k) (*k)->mRawVuf = -1.0f;

    LorvekVector<float>& win = mVuWork;
    win.clear();
    win.push_back(F->mRawVuf);
    bool zero = F->mRawVuf == 0.0f;
    auto take = [&](AnaFrame const* o) {
      if (o->mIsZero || o->mRawVuf < 0.0f) return;
      win.push_back(o->mRawVuf);
      zero = zero || o->mRawVuf == 0.0f;
    };
    if (U > 0) {
      StorePos k = it;
      int n = 0;
      for (++k; k != end && n < reach && !(*k)->fhead.mEndOfInput && std::fabs(frameTime(*k) - tF) <= U; ++k, ++n)
        take(*k);
      if (it != store.begin() && !F->mIsZero && h.origTimes.empty() && !gFinalizeNoticeGiven.exchange(true))
        std::fprintf(stderr,
                     "internal inconsistency in finalizeVUF detected, please send your command line and parameter "
                     "files to %s. Thanks\n",
                     kMaintainersContact);
      n = 0;
      for (k = it; k != store.begin() && n < reach; ++n) {
        --k;
        if (std::fabs(tF - frameTime(*k)) > U) break;
        take(*k);
      }
    }
    if (win.size() % 2 == 0 && zero)
      for (int i = win.size() - 1; i >= 0; --i)
        if (win[i] == 0.0f) {
          for (int j = i; j + 1 < win.size(); ++j) win[j] = win[j + 1];
          win.resize(win.size() - 1);
          break;
        }
    double const med = median(win);
    h.mVUF = std::max(mVuFac * med, static_cast<double>(mVuFac) * F->mVufAux2);

    VectorSlice<float> const& A = F->mAmp;
    LorvekVector<unsigned char> const& mask = F->mBinMask;
    if (mask.empty()) {
      h.mSinFreqLimit = 0.0;
    } else {
      int const bmax = std::min({std::max(static_cast<int>(std::nearbyint(h.mVUF / binHz)), 0), N / 2,
                                 mask.size() - 1, A.size() - 1});
      double E = 0.0, S = 0.0;
      for (int k = 0; k <= bmax; ++k)
        if (mask[k] != 0) {
          double const a2 = static_cast<double>(A[k]) * A[k];
          E += a2;
          S += k * a2;
        }
      double const C = E > 0 ? binHz * S / E : 0.0;
      h.mSinFreqLimit = std::min(h.mVUF, std::max(h.mSinFreqLimit, C));
    }

    LorvekVector<int> const& maxPos = F->mMaxPos;
    LorvekVector<int> const& regions = F->mPeakBorders;
    LorvekVectorDC<cplx<float>>& sinCplx = h.mPeakCplx;
    int const P = std::min(maxPos.size(), regions.size() - 1);
    if (P > 0 && !sinCplx.empty()) {
      int r = 0, u = 0;
      if (mVufOn) {
        float best = 0.0f;
        u = P;
        for (int m = 0; m < P; ++m) {
          if (maxPos[m] * binHz >= h.mVUF) {
            u = m;
            break;
          }
          if (A[maxPos[m]] > best) {
            best = A[maxPos[m]];
            r = m;
          }
        }
      }
      LorvekVector<cplx<float>> const& ori = F->mOriCplx;
      int const n = std::min(sinCplx.size(), ori.size());
      if (r != 0 && n > 0) {
        // Peaks below the strongest one take its level's square root ratio, so their shape
        // follows the strongest sinusoid.
        float const Xr = abs(ori[std::min(maxPos[r], n - 1)]);
        for (int m = F->mMinPos.size() > 0 && F->mMinPos[0] == maxPos[0] ? 1 : 0; m < r; ++m) {
          int const b0 = std::max(regions[m], 0), b1 = std::min(regions[m + 1], n);
          float const Xm = abs(ori[std::min(maxPos[m], n - 1)]);
          bool const noise = mask.size() > maxPos[m] && mask[maxPos[m]] == 0;
          float const g = noise ? 1.0f : Xm > 0.0f ? std::sqrt(Xr / Xm) : 0.0f;
          for (int k = b0; k < b1; ++k) sinCplx[k] = ori[k] * g;
        }
      }
      if (u < P) {
        int const bound = std::max(regions[u], 0);
        if (bound < sinCplx.size()) std::fill(sinCplx.data() + bound, sinCplx.data() + sinCplx.size(), cplx<float>());
        if (bound <= h.mLastSinBin) {
          int& last = h.mLastSinBin;
          last = bound - 1;
          while (last >= 0 && sinCplx[last].real() == 0.0f && sinCplx[last].imag() == 0.0f) --last;
        }
      }
    }
  }

  // Frames the next frame's median reaches back to stay in the store.
  if (it == end || it == limit) return it;
  double const U = -(*it)->fhead.mVUF * windowLength(*it) * 0.125 * mInvSampleRate;
  StorePos keep = it;
  double const tF = frameTime(*it);
  for (int n = 0; U > 0 && keep != store.begin() && n < reach; ++n) {
    StorePos prev = keep;
    --prev;
    if (std::fabs(tF - frameTime(*prev)) > U) break;
    keep = prev;
  }
  return keep;
}

QLN_END_NAMESPACE
