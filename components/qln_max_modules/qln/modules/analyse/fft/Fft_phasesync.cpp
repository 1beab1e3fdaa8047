// Frame phase synchronisation: the per-bin codes that lock the bins of each spectral region to
// its peak for the synthesis, the reset mask of attacks, the region history and its ageing.
#include <algorithm>
#include <cmath>

#include "libfft/SWindow.h"
#include "qln/core/Globals.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/phase_sync_limits.h"
#include "qln/modules/frames/frame_placement.h"
#include "qln/modules/frames/piecewise_mean.h"
#include "qln/modules/peaks/PeakProcessor.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kNoTime = -4611686018427387904.0;  // -2^62: a free history slot

// Whether the frame `F`, stretched under transient preservation, goes on from the frame before
// it: neither an attack, a restart nor a transient.
bool goesOn(AnaFrame const& F, bool preserveTrans) {
  return preserveTrans && !F.mIsZero && !F.fhead.mEndOfInput && !F.mAttack && !F.mRestart && !F.mTransFlag0 &&
         !F.mTransFlag2 && !synthesisedInPlace(F.fhead, F.fhead.mWindowSize);
}

// The rows of a frame that the locking walks read and write.
struct LockRows {
  float const* amp;
  std::ptrdiff_t stride;
  float const* freq;
  signed char* code;
  unsigned char const* classes;  // the sinusoid marks, classCount of them
  int classCount;
  unsigned char const* hist;  // the region history's slots, histCount of them
  int histCount;
  float amplitude(int k) const { return amp[k * stride]; }
};

LockRows lockRows(AnaFrame& F, LorvekVector<unsigned char> const& hist) {
  return {F.mAmp.data(),     F.mAmp.stride(),       F.mFre.data(), F.mPhaseSyncMarks.data(),
          F.mBinMask.data(), F.mBinMask.size(),     hist.data(),   hist.size()};
}

// The master candidate of the region [pos, off]: the strongest inner bin at a local minimum of
// the deviations `d` below e and not marked in the zero-bin mask `z` (zn entries); -1 for none.
int candidate(LockRows const& r, float const* d, unsigned char const* z, int zn, float e, int pos, int off,
              bool& zeroSeen) {
  int best = -1;
  float bestAmp = 0.0f;
  float left = e;
  for (int c = pos + 1; c <= off - 1; ++c) {
    float const here = d[c];
    bool ok = here < e && here <= d[c + 1] && here <= left;
    left = here;
    if (c < zn && z[c]) {
      zeroSeen = true;
      ok = false;
    }
    if (ok && r.amplitude(c) > bestAmp) {
      best = c;
      bestAmp = r.amplitude(c);
    }
  }
  return best;
}

// Locks the bins of [pos, off] around v whose frequencies follow v's, each walk stopping at its
// first free bin; geometric locks them all.
inline LockedSpan lockWalks(LockRows const& r, PhaseSyncLimits const& L, int v, int pos, int off, bool geometric) {
  signed char* const code = r.code;
  int const lo = std::max(pos, v - 127), hi = std::min(v + 128, off);
  LockedSpan span{lo - 1, hi + 1};
  if (geometric) {
    for (int k = lo; k <= hi; ++k) code[k] = static_cast<signed char>(v - k);
    return span;
  }
  bool const inHist = v < r.histCount && r.hist[v] != 0;
  float const lim = inHist ? L.limitHist : L.limit;
  float const scale = inHist ? L.scaleHist : L.scale;
  float const* const f = r.freq;
  bool const sinusoid = v < r.classCount && r.classes[v] != 0;
  float thr = 0.0f;  // read only for a sinusoid
  if (sinusoid) {
    float const m = std::max(r.amplitude(off), r.amplitude(pos));
    thr = m + 0.1f * (r.amplitude(v) - m);
  }
  float const fv = f[v];
  for (int k = v - 1; k >= lo; --k) {
    float const q = (f[k] - fv) * scale;
    if (!((sinusoid && r.amplitude(k) > thr) || (lim > q && q > static_cast<float>(k - v)))) {
      span.below = k;
      break;
    }
    code[k] = static_cast<signed char>(v - k);
  }
  for (int k = v + 1; k <= hi; ++k) {
    float const q = (fv - f[k]) * scale;
    if (!((sinusoid && r.amplitude(k) > thr) || (lim > q && q > static_cast<float>(v - k)))) {
      span.above = k;
      break;
    }
    code[k] = static_cast<signed char>(v - k);
  }
  return span;
}
}  // namespace

PhaseSyncLimits::PhaseSyncLimits(float psFac, int fftSize, double samplePeriod, float step, float lobeBins,
                                 int windowLength) {
  float const p = psFac;
  float const N = static_cast<float>(fftSize);
  float const M = static_cast<float>(std::max(windowLength, 1));
  tolerance = 0.5f * std::min((1.0f + p) * N / M, step * lobeBins / M * p);
  float const pc = std::max(p, 1.1920929e-7f);
  limit = tolerance / pc;
  limitHist = tolerance / 0.9f;
  double const NT = fftSize * samplePeriod;
  scale = static_cast<float>(NT / pc);
  scaleHist = static_cast<float>(NT / static_cast<double>(0.9f));
}

void Fft::preparePhaseSync() {
  int const bins = mFftSize / 2 + 1;
  mPhaseSyncAmp.reserve(bins);
  mPSHistSlot.reserve(bins);
  mZeroBinMask.reserve(bins);
  for (LorvekVector<int>& v : mRegionWork) v.reserve(bins + 2);
  mHeldTrack.prepare(bins, mSampleRate / mFftSize);
  mMasterCandidates.prepare(bins);
}

void Fft::followHeldPartial(AnaFrame& F, int master, int pos, int off) {
  VectorSlice<float> const& A = F.mAmp;
  mHeldTrack.follow(F.mFre.data(), A.data(), A.stride(), std::min(F.mFre.size(), A.size()), master, pos, off);
}

PhaseSyncLimits Fft::phaseSyncLimits(AnaFrame const& F) const {
  return PhaseSyncLimits(mPsFac, mFftSize, mInvSampleRate, static_cast<float>(globals().mCanal[track()].mStepSamples),
                         mtdBWSing, F.fhead.mWindowSize);
}

float const* Fft::analysisWindow(AnaFrame const& F) const {
  Globals const& g = globals();
  int const M = F.fhead.mWindowSize;
  if (M <= 0 || g.mWindows[track()].empty()) return nullptr;
  SWindow const& w = g.mWindows[track()][g.getWindowIndex(track(), M)];
  return w.size() == M ? w.window().data() : nullptr;
}

int Fft::ageRegionHistory(AnaFrame const& F, bool attack) {
  LorvekVectorDC<double>& T = mTransTimes;
  double const now = F.fhead.mInTime;
  double const span = 0.5 * mInvSampleRate * globals().mCanal[track()].mWinSamples;
  if (mPSHistSlot.empty()) {
    if (!attack) return 0;
    mPSHistSlot.resize(F.mFre.size());
    mPSHistSlot.fill(0);
    T[1] = now;
    return 1;
  }
  int open = 0;
  int s = 1;
  for (int j = 1; j < 16; ++j) {
    if (T[j] > kNoTime) {
      if (now - T[j] > span) {
        T[j] = kNoTime;
        for (unsigned char& b : mPSHistSlot)
          if (b == j) b = 0;
      } else {
        ++open;
      }
    }
    if (attack && T[j] < T[s]) s = j;
  }
  if (attack) {
    T[s] = now;
    ++open;
  }
  if (open == 0) mPSHistSlot.clear();
  return attack ? s : 0;
}

Fft::StorePos Fft::afpPhaseSync() {
  StorePos& p = pos(ePhaseSync);
  StorePos const limit = pos(eMoveTransDone);
  if ((mCode & 0x1f00) != 0x800) return p = limit;
  while (p != limit) {
    AnaFrame* F = *p;
    ++p;
    if (F->mIsZero || F->fhead.mEndOfInput) continue;
    bool const inTransient = F->mTransFlag0 || F->mTransFlag2;
    bool const attack = F->mAttack;

    double const t = F->fhead.mInTime;
    RtParamVector const& rt = F->fhead.mRtParamIndex;
    float ampfac = 1.0f, relax = -1.0f, relaxto = 0.0f;
    if (mPeakProc) {
      ampfac = mPeakProc->mAmpFacParam(t, rt);
      if (mPeakProc->mRelaxParam.isInitialised()) {
        relax = mPeakProc->mRelaxParam(t, rt);
        relaxto = mPeakProc->mRelaxToParam(t, rt);
      }
    }

    LorvekVector<signed char>& code = F->mPhaseSyncMarks;
    int const K = F->mPha.size();
    if (code.size() != K) code.resize(K);
    code.fill(0);

    bool const inPlace = synthesisedInPlace(F->fhead, F->fhead.mWindowSize);
    F->fhead.mTransientInPlace = transientStaysInPlace(inPlace, ampfac, relax);
    bool const stretched = mPreserveTrans && !inPlace;
    double const dilation = stretched ? getMeanPC(F->fhead.origTimes, F->fhead.mDilation) : 1.0;
    // The frame after a longer attack carries it as the attack frame does; the later ones have
    // it taken out where their grains would put it.
    bool followed = false;
    if (goesOn(*F, mPreserveTrans)) {
      followed = mAttackRemoval.follow(*F, analysisWindow(*F), F->mTransientBins, mSampleRate, dilation,
                                       needCplxWithTrend());
      if (!followed) mAttackRemoval.remove(*F, analysisWindow(*F), mSampleRate, dilation, needCplxWithTrend());
    }

    if (mPhaseSyncDolson) {
      int const M = std::max(F->fhead.mWindowSize, 1);
      float const w = static_cast<float>(globals().mCanal[track()].mStepSamples) * mtdBWSing / M * mPsFac;
      float const g = static_cast<float>(2 * M_PI / mFftSize * static_cast<double>(w));
      phase_sync_dl(F, inTransient, attack, ampfac, relax, relaxto, g);
    } else {
      LorvekVector<float>& dev = mPhaseSyncAmp;  // the bins' frequency deviations
      int const n = F->mFre.size();
      if (dev.size() != n) dev.resize(n);
      master_candidates::deviations(F->mFre.data(), dev.data(), n, static_cast<float>(mFftSize * mInvSampleRate));
      mHeldTrack.beginFrame(F->fhead.mInFrameStep, globals().mCanal[track()].mStepSamples, F->fhead.mWindowSize);
      if (mPreserveTrans && (inTransient || attack) && !F->mTransientMask.empty())
        phase_sync_with_transients(F, attack, ampfac, relax, relaxto, dev);
      else
        phase_sync_no_transients(F, dev);
    }

    if (followed) {
      // The synthesis locks bins before it restarts the reset ones: a bin locked to a restarted
      // master would follow the master's free phase instead of its restart.
      LorvekVector<BoolEl> const& moved = F->mTransientBins;
      for (int k = 0; k < code.size(); ++k) {
        int const m = k + code[k];
        if (code[k] != 0 && m >= 0 && m < moved.size() && moved[m]) code[k] = 0;
      }
    }
    if (!mPreserveTrans) continue;
    LorvekVector<BoolEl>& reset = F->mTransientBins;
    LorvekVector<unsigned char> const& mask = F->mTransientMask;
    if (attack && (relax <= 0 || double(ampfac) > 0.1 * double(relaxto))) {
      reset.resize(mask.size());
      for (int k = 0; k < mask.size(); ++k) reset[k] = mask[k] != 0;
      reset.set_column(mask.is_column());
      if (stretched) {
        // The next frame is in the store, its place and window known, its transient state as far
        // as detection has gone; a channel whose phases follow another's restarts in place where
        // the other would move.
        AnaFrame const* next =
            p != store().end() && goesOn(**p, mPreserveTrans) && !phaseCoupled() ? *p : nullptr;
        mAttackRemoval.capture(*F, next, analysisWindow(*F), mSampleRate, dilation, needCplxWithTrend());
      } else {
        mAttackRemoval.forget();
      }
    } else if (F->mRestart) {
      reset.resize(mask.size());
      reset.fill(false);
      reset.set_column(mask.is_column());
    } else if (followed) {
      reset.set_column(mask.is_column());
    } else {
      reset.clear();
    }
  }
  return p;
}

void Fft::phase_sync_no_transients(AnaFrame* F, LorvekVector<float> const& dev) {
  ageRegionHistory(*F, false);
  int const K = F->mPha.size();
  bool const zeroBins = F->mHasZeroBins;
  if (zeroBins && mZeroBinMask.size() != K) mZeroBinMask.resize(K, 0);
  PhaseSyncLimits const L = phaseSyncLimits(*F);
  VectorSlice<float>& A = F->mAmp;
  LorvekVector<int> const& R = F->mPeakBorders.empty() ? F->mMinPos : F->mPeakBorders;
  int const top = std::min({K, A.size(), F->mFre.size(), dev.size()}) - 1;
  int const n = std::min(F->mMaxPos.size(), R.size() - 1);
  int const trackSize = std::min(F->mFre.size(), A.size());
  // A frame has some hundreds of regions of a few bins each: the rows are looked up once for
  // them all. No row is resized while the regions are walked.
  int const* const bounds = R.data();
  int const* const maxima = F->mMaxPos.data();
  LockRows const rows = lockRows(*F, mPSHistSlot);
  float const* const d = dev.data();
  float* const freq = F->mFre.data();
  unsigned char* const z = mZeroBinMask.data();
  int const zn = mZeroBinMask.size();  // K when zeroBins, so off < zn
  // The held-partial track goes on where this frame's steps let it, within the bins it knows.
  bool const following = mHeldTrack.following();
  int const heldSize = std::min(trackSize, mHeldTrack.bins());
  // Without zero bins the masters' tests are made once for the frame.
  bool const marked = zn == 0 && top >= 0 && mMasterCandidates.mark(d, top, L.tolerance);
  for (int o = 0; o < n; ++o) {
    int const pos = std::max(bounds[o], 0), off = std::min(bounds[o + 1] - 1, top);
    if (off < pos) continue;
    bool zeroSeen = false;
    int v = marked ? mMasterCandidates.strongest(rows.amp, rows.stride, pos, off)
                   : candidate(rows, d, z, zn, L.tolerance, pos, off, zeroSeen);
    if (v < 0) v = std::min(std::max(maxima[o], pos), off);
    lockWalks(rows, L, v, pos, off, zeroSeen);
    int const heldOff = std::min(off, heldSize - 1);
    if (following && v <= heldOff) mHeldTrack.followInside(freq, rows.amp, rows.stride, heldSize, v, pos, heldOff);
    if (zeroBins)
      for (int k = pos; k <= off; ++k) z[k] = rows.amplitude(k) == 0.0f;
    else if (zn > 0)
      for (int k = pos, end = std::min(off + 1, zn); k < end; ++k) z[k] = 0;
  }
  if (!zeroBins) {
    mZeroBinMask.clear();
  } else if (mZeroBinMask.empty()) {
    mZeroBinMask.resize(A.size());
    for (int k = 0; k < A.size(); ++k) mZeroBinMask[k] = A[k] == 0.0f;
  }
}

LockedSpan Fft::lockRegion(AnaFrame& F, PhaseSyncLimits const& L, int v, int pos, int off, bool geometric) {
  return lockWalks(lockRows(F, mPSHistSlot), L, v, pos, off, geometric);
}

QLN_END_NAMESPACE
