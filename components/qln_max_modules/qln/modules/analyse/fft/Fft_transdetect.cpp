// The per-frame decision of transient detection: the frame's band counts over the act
// window against the recent past (Wilson score limits), then whether an attack starts,
// continues, hands over or ends, where its rise ends, and the pre-transient continuation.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/EvalStrength.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/analyse/fft/strided_values.h"
#include "qln/modules/analyse/fft/td_band_statistics.h"
#include "qln/modules/frames/vector_copy.h"

// Advances a stored position through the frame store and settles each frame's attack state from
// its own flagged bins, the count columns queued by updateActAndPast, and the state the preceding
// frame left in it. A decision can also write the next frame, by extending, copying, clearing or
// handing over, so frames must be decided in store order. mTransFlag0 marks an attack still
// gathering, mTransFlag2 one whose end has been placed, and mAttack a frame where one closes. The
// spectrum snapshots follow from that state, and the strength measure comes last because it may
// subtract them.
QLN_BEGIN_NAMESPACE

namespace {
// Stands for a time not known yet: an mTransEnd at or above it means no end has been placed. As a
// power of two it is exact in a double, so the comparisons with it are reliable.
constexpr double kFar = 4611686018427387904.0;  // 2^62
constexpr double kDblEps = 2.220446049250313e-16;
using Mask = LorvekVector<unsigned char>;

// The uninitialised-state warning is given once per process.
std::atomic<bool> gUninitialisedWarned{false};

// Σ of the frame's amplitude copy over the bins set in a (and in b when given).
float energy(AnaFrame const* x, Mask const& a, Mask const* b = nullptr) {
  // Bins beyond the shortest vector are left out, so an empty mask or amplitude copy gives zero.
  int n = std::min(x->mTdAmp.size(), a.size());
  if (b) n = std::min(n, b->size());
  float const* v = x->mTdAmp.data();
  unsigned char const* in = a.data();
  float s = 0.0f;
  if (b) {
    unsigned char const* also = b->data();
    for (int i = 0; i < n; ++i)
      if (in[i] && also[i]) s += v[i];
  } else {
    for (int i = 0; i < n; ++i)
      if (in[i]) s += v[i];
  }
  return s;
}

// The copies below write straight into the target's storage, as one block copy from another
// vector's block: the frames come back emptied from the recycling pool, and growing them first
// would zero what is overwritten at once.
template <class Dst, class Src>
void snapshot(Dst& dst, Src const& src) {
  assignStrided(dst, src.data(), src.size(), 1);
}

void setMask(Mask& dst, Mask const& src) { snapshot(dst, src); }

template <class Dst, class T>
void snapshot(Dst& dst, VectorSlice<T> const& src) {
  assignSlice(dst, src);
}

// The largest band strength of the frame's mask; `below`, when given, is subtracted from the
// amplitudes of the masked bins.
float largestStrength(AnaFrame const* f, Fft::BandList const& bands, float exponent, LorvekVector<float> const* below,
                      float from) {
  float level = from;
  // The kind of exponent is settled once, outside the band loop. With an empty band list the
  // result is simply from.
  if (isNorm2Exponent(exponent)) {
    EvalStrengthNorm2 const eval(exponent);
    for (lorvek::Range<int> const& b : bands) level = std::max(level, eval(f->mTransientMask, f->mAmp, b, below));
  } else {
    EvalStrengthPow const eval(exponent);
    for (lorvek::Range<int> const& b : bands) level = std::max(level, eval(f->mTransientMask, f->mAmp, b, below));
  }
  return level;
}
}  // namespace

// Returns the position of the last decided frame, or the end of the store once everything has been
// passed. A frame that still lacks later data breaks the loop before the position moves, so the
// next call takes it up again from the start.
Fft::StorePos Fft::afpTransdetect(bool singleStep) {
  FrameStore& store = *mFrameStore;
  StorePos const endPos = store.end();
  StorePos const cls = pos(eClassTrans);
  // A reference, so each ++it moves the stored position itself and progress survives between
  // calls.
  StorePos& it = pos(eTransDet);
  if (!mDetectTrans) return it = cls;
  if (cls == store.begin() || store.empty()) return it == endPos ? endPos : std::prev(it);
  AnaFrame const* newest = *std::prev(cls);
  double const tNew = newest->fhead.mOriTime;
  double const T = mInvSampleRate;
  lorvek::Range<int> const band(mTdBinRange.low, mTdBinRange.high);
  TdState& s = mTdState;
  int const H = mTdHistBands;
  LorvekVector<float>* bv = s.mBandVectors;
  QLNQueue<int>& q = s.mdHistOrderedColIndices;
  LorvekVectorDC<double> const& times = s.mHistory;
  // Queue entries below zero are the complement of a column written without frame data. The
  // complement, unlike a minus sign, can mark column 0 as well: it becomes -1.
  auto colOf = [](int e) { return e < 0 ? ~e : e; };

  int taken = 0;
  while (it != cls && (!singleStep || taken == 0)) {
    AnaFrame* F = *it;
    AnaFrame* P = it == store.begin() ? nullptr : *std::prev(it);
    StorePos const nextPos = std::next(it);
    AnaFrame* N = nextPos != cls && nextPos != endPos ? *nextPos : nullptr;
    // The end-of-input frame carries nothing to decide and is only stepped over; mStartPending
    // stays as it was.
    if (F->fhead.mEndOfInput) {
      ++it;
      ++taken;
      continue;
    }
    F->mAttack = F->mRestart = false;
    F->mTransMeasure1 = 0.0f;
    double const t = F->fhead.mOriTime;
    int const W = F->fhead.mWindowSize;
    // A missing or zero predecessor counts as silent. startAfresh stores this in mTransFlag4.
    bool prevSilent = true;
    if (P && !P->mIsZero) {
      if (P->mAmp.size() == 0) lorvek::LorvekError("min/max_elem called for empty vector \n");
      // Once the running maximum is above zero (or NaN) it can no longer end at zero.
      float m = P->mAmp[0];
      for (int i = 1; i < P->mAmp.size() && !(m > 0.0f) && m == m; ++i) m = std::max(m, P->mAmp[i]);
      prevSilent = m == 0.0f;
    }
    double A = W * mActTime;
    if (N && N->fhead.mEndOfInput) {
      N = nullptr;
      A = 0.0;
    } else if (N) {
      double const dn = N->fhead.mOriTime - t;
      A = std::max(A, dn);
      // The act window must be covered by frames that have arrived. With t = 1.00, A = 0.02 and
      // the newest frame at 1.015 the decision waits. If the next frame alone spans the window, A
      // equals dn and there is nothing to wait for.
      if (!mTDEndOfInput && A != dn && t + A > tNew) break;
    } else {
      // Without a successor the frame waits, unless input has ended. Then A = 0 skips the band
      // statistics, so no new attack can start here, though a running one can still close.
      if (!mTDEndOfInput) break;
      A = 0.0;
    }
    int const bins = F->mAmp.size();
    // A forced start marks every bin and sets the gathering flag. The branch for mTransFlag0 below
    // then ends the attack at once, with its end at t.
    if (mStartWithTrans && mStartPending) {
      F->mTransFlag0 = F->mTransFlag4 = true;
      F->mTransientMask.resize(bins);
      F->mTransientMask.fill(1);
      F->mTransStart = t - W * 0.5 * T;
      F->mTransMeasure1 = largestStrength(F, mTDBands, mTdEvalExp, nullptr, 0.0f);
      F->mTransMeasure2 = F->maskedPeakLevel(band);
    }
    // updateActAndPast measures from this time when it decides whether its oldest column may be
    // overwritten, so it must not run ahead of the frame being decided.
    mLastTransTime = t;
    if (F->mTransientMask.empty()) {
      if (!gUninitialisedWarned.exchange(true))
        ComplexMessage("warning: time %f vtime %f transdetect uninitialized transient state vectorzero %d\n",
                       F->fhead.mInTime, t, static_cast<int>(F->mIsZero));
      F->mTransientMask.resize(bins, 0);
    }

    // Band statistics.
    for (int k = 0; k < 6; ++k) {
      bv[k].resize(H);
      bv[k].fill(0.0f);
    }
    LorvekVector<int>& active = s.mActiveBands;
    active.clear();
    double Tpos = 0.0;
    bool resetSeen = false;
    LorvekMatrix<float> const& hist = s.mHistoryMatrix;
    LorvekMatrix<float> const& full = s.mBandMatrix;
    auto columnOf = [&hist](int c) { return hist.data() + static_cast<std::ptrdiff_t>(c) * hist.rows(); };
    if (A > 0 && H > 0 && full.size() > 0) {
      // The past span starts from the midpoint to the preceding frame. Without one, half the
      // following step is mirrored backwards: t = 1.00 and a next frame at 1.01 give 0.995.
      double R = t;
      if (P && !P->fhead.origTimes.empty()) R = (t + P->fhead.mOriTime) / 2;
      else if (N)
        R = (3 * t - N->fhead.mOriTime) / 2;
      double const unit = W * mAvTransTime;
      double const S = 1.0 / unit;
      auto isReset = [](int e) { return e < 0; };

      // Act walk, newest column first.
      double actWeight = 0.0, num = 0.0, den = 0.0;
      for (auto e = q.end(); e != q.begin();) {
        --e;
        int const c = colOf(*e);
        double const tau = times[c];
        // A column without data inside the window makes its sums meaningless: they are zeroed and
        // the past walk is skipped, which leaves the active list empty.
        if (isReset(*e) && tau - t <= A) {
          bv[TdState::eActSum].fill(0.0f);
          resetSeen = true;
          actWeight = 1.0;
          break;
        }
        // The queue is in time order, so everything from here back is older still.
        if (tau < t) break;
        if (tau - t > A) continue;
        auto newer = std::next(e);
        bool const hasNewer = newer != q.end();
        bool const newerInside = hasNewer && times[colOf(*newer)] - t <= A;
        bool const hasOlder = e != q.begin() && !isReset(*std::prev(e));
        double const older = hasOlder ? times[*std::prev(e)] : 0.0;
        // Each column is weighted by the time it stands for, capped at one unit, so densely spaced
        // columns do not count as more evidence. Neighbours at 0.99 and 1.01 give d = 0.01, and
        // with a unit of 0.02 a weight of 0.5.
        double d;
        if (newerInside) d = hasOlder ? 0.5 * (times[colOf(*newer)] - older) : times[colOf(*newer)] - tau;
        else
          d = hasOlder ? tau - older : unit;
        double const w = std::min(1.0, d * S);
        // The column's largest band value also weights its time, so num / den becomes the centre
        // of activity within the window.
        float const m = td_band_statistics::largest(columnOf(c), H);
        num += m * tau;
        den += m;
        td_band_statistics::addWeighted(bv[TdState::eActSum].data(), columnOf(c), w, H);
        actWeight += w;
      }
      float const an = static_cast<float>(actWeight > 0 ? actWeight : 1.0);
      td_band_statistics::scaled(bv[TdState::eActNorm].data(), full.data(), an, H);
      if (mTdKsc && den > 1.1920928955078125e-7) {
        double const mean = num / den;
        double next = kFar;
        bool found = false;
        // Recycled columns are not stored in time order, so all times are searched for the first
        // one after the centre. Columns at 1.00 and 1.01 with largest values 1 and 3 have their
        // centre at 1.0075, which selects 1.01.
        for (int c = 0; c < times.size(); ++c)
          if (times[c] > mean && (!found || times[c] < next)) {
            next = times[c];
            found = true;
          }
        // The factor lifts a positive time just above the column's own, so a frame exactly at that
        // time still fails the later test t >= mTransPos.
        Tpos = found ? next * 1.0000000000000002 : mean;
      } else {
        // Far in the past, so the position never holds back the end of an attack.
        Tpos = -kFar;
      }

      if (!resetSeen) {
        // Past walk: from the first column not later than the window's end, back to its start.
        double const E1 = t - mAvTransTime * W * mTdHoff;
        double const E0 = R - W * (mTdHoff * mAvTransTime + mHistTime);
        double pastWeight = 0.0;
        auto e = q.end();
        bool inside = false;
        while (!inside && e != q.begin()) {
          --e;
          // A reset entry cannot open the past span, though further back it does add weight.
          inside = *e >= 0 && times[*e] <= E1 + kDblEps;
        }
        if (inside)
          for (;;) {
            int const c = colOf(*e);
            double const tau = times[c];
            if (tau < E0 - kDblEps) break;
            auto newer = std::next(e);
            bool const hasNewer = newer != q.end();
            bool const hasOlder = e != q.begin() && !isReset(*std::prev(e));
            double const older = hasOlder ? times[*std::prev(e)] : 0.0;
            double const tn = hasNewer ? times[colOf(*newer)] : 0.0;
            // Same weighting as in the act walk, except that a newer column always counts as a
            // neighbour. An older reset entry does not, since its negative value is no column
            // index.
            double const d = hasNewer ? (hasOlder ? 0.5 * (tn - older) : tn - tau) : (hasOlder ? tau - older : unit);
            double const w = std::min(1.0, d * S);
            // A reset entry is a column written without frame data: it counts as zeros.
            if (!isReset(*e))
              td_band_statistics::addWeighted(bv[TdState::ePastSum].data(), columnOf(c), w, H);
            pastWeight += w;
            if (e == q.begin()) break;
            --e;
          }
        float const pn = static_cast<float>(pastWeight > 0 ? pastWeight : 1.0);
        td_band_statistics::scaled(bv[TdState::ePastNorm].data(), full.data(), pn, H);

        // The confidence holds z² already; near a beat it is lowered.
        float z2 = mTdConfidence;
        int const nb = mBeatTimes.size();
        if (nb > 0) {
          double const u = F->fhead.mInTime;
          int& bi = mBeatWork;
          // The cursor is kept between frames, so the search normally moves only a beat or so. The
          // clamp keeps it within the list.
          bi = std::clamp(bi, 0, nb - 1);
          while (bi > 0 && u <= mBeatTimes[bi - 1]) --bi;
          while (bi < nb - 1 && u > mBeatTimes[bi]) ++bi;
          if (bi >= 1 && u < mBeatTimes[bi]) {
            double b0 = mBeatTimes[bi - 1], b1 = mBeatTimes[bi];
            // The beat interval is narrowed to the subdivision holding u: beats at 10.0 and 10.5
            // split in two, with u = 10.3, give 10.25 to 10.5.
            if (mBeatSubdiv > 1) {
              double const len = (b1 - b0) / mBeatSubdiv;
              int const part = static_cast<int>((u - b0) * mBeatSubdiv / (b1 - b0));
              b0 += part * len;
              b1 = b0 + len;
            }
            double const dist = std::min(b1 - u, u - b0) / mBeatWidth;
            // The lowering acts on z, hence the root first and the square after. With a confidence
            // of 4, a depth of 1 and a distance of one width, z = 2 - 0.607 = 1.393 and z2 is
            // about 1.94.
            double const z = std::sqrt(static_cast<double>(mTdConfidence)) - std::exp(-0.5 * dist * dist) * mBeatDepth;
            z2 = static_cast<float>(z * z);
          }
        }
        // The active list is filled nowhere else, so without both walks it stays empty and the
        // state below can only carry on or end.
        td_band_statistics::wilsonLimits(bv[TdState::ePastSum].data(), bv[TdState::ePastNorm].data(),
                                         bv[TdState::eActSum].data(), bv[TdState::eActNorm].data(), z2, H,
                                         bv[TdState::ePastUpper].data(), bv[TdState::eActLower].data(), active);
      }
    }
    // These copies may be overwritten further down while mFre and its companions keep the measured
    // values. mTdAmp is not copied here: energy reads it from the next frame too, so it has to be
    // filled before that frame's turn.
    snapshot(F->mTdFre, F->mFre);
    snapshot(F->mTdBinMask, F->mBinMask);
    if (needCplxWithTrend()) {
      snapshot(F->mTdOriCplx, F->mOriCplx);
      snapshot(F->mTdPha, F->mPha);
    }

    // The frame's transient state.
    Mask& fMask = F->mTransientMask;
    Mask const& fBins = F->mTransMask;
    bool const forced = mStartWithTrans && mStartPending;
    // v asks for the continued spectrum further down; place asks for the end position to be
    // computed.
    bool v = false;
    bool place = false;
    auto startAfresh = [&] {
      F->mTransFlag4 = prevSilent;
      setMask(fMask, fBins);
      F->mTransStart = t;
      F->mTransPos = Tpos;
    };
    // Closes the attack at this frame and opens another in the next one, with that frame's own
    // bins and an unknown end. The clearing has to come first, or it would wipe the new state.
    auto handover = [&] {
      N->clearTransientState();
      N->mTransStart = N->fhead.mOriTime;
      N->mTransEnd = kFar;
      N->mTransPos = Tpos;
      setMask(N->mTransientMask, N->mTransMask);
      N->mTransFlag0 = true;
      N->mAttack = N->mTransFlag2 = N->mRestart = N->mTransFlag4 = false;
      F->mAttack = F->mTransFlag0 = true;
      F->mTransFlag2 = false;
      v = true;
    };
    double const halfStep = (N ? N->fhead.mFrameStep : F->fhead.mFrameStep) * 0.5 * T;

    // When transients are not preserved, a reset drops a running attack in both frames instead of
    // carrying it across the gap.
    if (resetSeen && !mPreserveTrans) {
      if (N) N->clearTransientState();
      F->mTransFlag0 = F->mTransFlag2 = false;
    } else if (F->mTransFlag0) {
      bool ends = false;
      if (N) {
        // The next frame's mask must be extended before the energies are taken, since they read
        // it.
        N->extendState(F, band, true);
        if (!mTdKsc || t >= F->mTransPos) {
          float const keep = energy(N, N->mTransientMask, &N->mTransMask);
          float const inMask = energy(N, N->mTransientMask);
          // The gathering ends when under half of the next frame's masked energy is in flagged
          // bins and its flagged energy does not exceed this frame's masked energy. With 10 in the
          // mask, 4 flagged there, 9 flagged in all and 12 here, it ends.
          if (keep < 0.5f * inMask) ends = energy(F, fMask) >= energy(N, N->mTransMask);
        }
      } else {
        ends = !mTdKsc || t >= F->mTransPos;
      }
      if (forced) ends = true;
      if (ends) {
        F->mTransFlag2 = true;
        F->mTransFlag0 = false;
      }
      if (F->mTransFlag2) place = true;
      else
        v = F->mTransFlag0;
    } else if (!active.empty()) {
      if (F->mTransFlag2) {
        if (!N) {
          F->mAttack = true;
          F->mTransFlag2 = F->mTransFlag0 = false;
        } else {
          double const e = F->mTransEnd;
          bool over = false;
          // New activity near a placed end is either the same attack or a second one. It is a
          // second one when most of the next frame's flagged energy lies outside this mask, or
          // most of this mask's energy lies in bins not flagged there.
          if (e < t + N->fhead.mFrameStep * 0.5 * T) {
            over = energy(N, fMask, &N->mTransMask) < 0.5f * energy(N, N->mTransMask) ||
                   energy(F, fMask, &N->mTransMask) < 0.5f * energy(F, fMask);
          }
          if (!over && !N->mTransientMask.empty()) {
            Mask const& nb = N->mTransMask;
            LorvekVector<float> const& a = N->mTdAmp;
            int const n = std::min({a.size(), nb.size(), fMask.size(), fBins.size()});
            float eu = 0.0f;
            for (int i = 0; i < n; ++i)
              if (nb[i] && (fMask[i] || fBins[i])) eu += a[i];
            // Second test for a new attack: the flagged bins shared with this frame hold less than
            // half of the next frame's masked energy.
            over = eu < 0.5f * energy(N, N->mTransientMask);
          }
          if (over) {
            handover();
          } else {
            F->mAttack = F->mRestart = F->mTransFlag2 = false;
            // The same attack goes on: its placed end is given up and it gathers again. Only one
            // without a known end restarts its mask and start time.
            F->mTransFlag0 = true;
            if (e >= kFar) startAfresh();
            N->extendState(F, band, true);
            v = F->mTransFlag0;
          }
        }
      } else {
        F->mAttack = F->mRestart = false;
        F->mTransFlag0 = true;
        startAfresh();
        if (N) N->extendState(F, band, true);
        v = true;
      }
    } else if (F->mTransFlag2) {
      // The end belongs to the frame nearest to it, so this one closes the attack if the end comes
      // before the midpoint to the next frame.
      if (t + halfStep > F->mTransEnd) {
        if (N) {
          if (singleStep) N->extendState(F, band, false);
          else
            N->clearTransientState();
        }
        F->mAttack = true;
        F->mTransFlag2 = F->mTransFlag0 = false;
      } else {
        F->mAttack = F->mRestart = false;
        if (N) {
          N->extendState(F, band, false);
          v = F->mTransFlag0;
        }
      }
    } else {
      if (N) {
        N->clearTransientState();
        v = F->mTransFlag0;
      }
    }

    if (place) {
      double startOut = -1, endOut = -1, spreadOut = -1;
      // A tenth of the window, so 2048 samples give 205. A click length can only shorten it, never
      // below one sample.
      int L = std::max(1, static_cast<int>(std::nearbyint(0.1 * W)));
      if (mTdClickLen > 0) {
        startOut = endOut = spreadOut = 0;
        L = std::max(1, std::min(L, static_cast<int>(std::nearbyint(mTdClickLen * 0.03333 * mSampleRate))));
      }
      if (!mPreserveTrans) startOut = 0;
      double e;
      if (forced) {
        e = t;
      } else {
        LorvekVector<cplx<float>> const& spec = needCplxWithTrend() ? F->mOriCplx : mTdNoSpectrum;
        e = getTransStartEndPosition(t, fMask, F->mAmp, F->mPha, spec, F->mMinPos, F->mMaxPos, L, W, startOut, endOut,
                                     spreadOut);
      }
      F->mTransEnd = e;
      if (!mPreserveTrans || mTdClickLen > 0) {
        F->mTransStart = std::max(F->mTransStart, startOut);
        if (!mPreserveTrans) {
          // An end the data cannot place yet: beyond the newest frame's samples, or at the end
          // of the input beyond the last column but one.
          bool drop = e > tNew + T * (newest->fhead.mWinLength - newest->fhead.mWindowSize * 0.5);
          if (mTDEndOfInput && !drop) {
            double last = -kFar;
            for (int c = 0; c < times.size(); ++c) last = std::max(last, times[c]);
            drop = e > last - F->fhead.mFrameStep * T;
          }
          if (drop) {
            F->mTransFlag0 = F->mTransFlag2 = false;
            // With the end set far away the test below fails, so the next frame receives the state
            // with both flags cleared and no attack is reported here.
            F->mTransEnd = e = kFar;
          }
        } else if (mTdClickLen > spreadOut) {
          e += W * 0.5 * T;
          F->mTransEnd = e;
        }
      }
      if (e < t + halfStep) {
        F->mAttack = true;
        F->mTransFlag2 = F->mTransFlag0 = false;
        if (N && (!singleStep || forced)) N->clearTransientState();
        v = false;
      } else {
        if (N) {
          // The next frame takes over the whole state, including mTransFlag2, but must keep the
          // level measured from its own data.
          float const own = N->mTransMeasure2;
          N->copyTransientState(F);
          N->mTransMeasure2 = own;
        }
        v = F->mTransFlag0;
      }
    }

    // Inside the transient the snapshots continue the spectrum from before it.
    if (v || F->mTransFlag2 || F->testTransientFlags(false)) {
      LorvekVector<float>& amp = F->mTdAmp;
      // The predecessor's snapshot is preferred because it may itself be a continuation; in this
      // way the spectrum from before the attack passes from frame to frame. Its raw vectors serve
      // only when there is no snapshot, and those may be strided.
      bool const fromSnap = P && !P->mTdFre.empty();
      if (fromSnap || (P && P->fhead.mInTime > -kFar)) {
        bool const rotate = !F->mTdOriCplx.empty() && !P->mTdOriCplx.empty();
        bool const cls2 = !F->mBinMask.empty() && (fromSnap ? !P->mTdBinMask.empty() : !P->mBinMask.empty());
        int const n = std::min(amp.size(), fMask.size());
        // Plain pointers: nothing is reread after each value written.
        unsigned char const* mask = fMask.data();
        float const* fre = fromSnap ? P->mTdFre.data() : P->mFre.data();
        float const* ampFrom = fromSnap ? P->mTdAmp.data() : P->mAmp.data();
        std::ptrdiff_t const ampStride = fromSnap ? 1 : P->mAmp.stride();
        float const* phaFrom = fromSnap ? P->mTdPha.data() : P->mPha.data();
        std::ptrdiff_t const phaStride = fromSnap ? 1 : P->mPha.stride();
        unsigned char const* classFrom = fromSnap ? P->mTdBinMask.data() : P->mBinMask.data();
        cplx<float> const* cplxFrom = P->mTdOriCplx.data();
        float* ampTo = amp.data();
        float* freTo = F->mTdFre.data();
        float* phaTo = F->mTdPha.data();
        unsigned char* classTo = F->mBinMask.data();
        cplx<float>* cplxTo = F->mTdOriCplx.data();
        int const freSize = F->mTdFre.size(), phaSize = F->mTdPha.size();
        double const turn = 2 * M_PI * F->fhead.mFrameStep;
        double const rate = mSampleRate;
        for (int i = 0; i < n; ++i) {
          if (!mask[i]) continue;
          float const pf = fre[i];
          ampTo[i] = ampFrom[i * ampStride];
          if (i < freSize) freTo[i] = pf;
          if (cls2) classTo[i] = classFrom[i];
          if (rotate && i < phaSize) {
            // Phase advance over one step at the old frequency: 50 Hz across 441 samples at 44100
            // Hz turns by pi. The complex value is rotated by the same angle, so the two stay
            // consistent.
            float const phi = static_cast<float>(turn * pf / rate);
            phaTo[i] = phaFrom[i * phaStride] + phi;
            cplx<float> const z = cplxFrom[i];
            float const c = std::cos(phi), sn = std::sin(phi);
            cplxTo[i] = cplx<float>(z.re * c - z.im * sn, z.re * sn + z.im * c);
          }
        }
      } else {
        // With nothing to continue from, the signal before the attack is taken as silence.
        amp.fill(0.0f);
        F->mTdFre.fill(0.0f);
        F->mTdBinMask.fill(0);
        if (needCplxWithTrend()) {
          F->mTdOriCplx.fill(cplx<float>());
          F->mTdPha.fill(0.0f);
        }
      }
    }

    if (F->mAttack || F->mTransFlag2) {
      // Starting from the preceding frame's measure keeps the level from falling while a placed
      // attack runs on.
      float const from = P && P->mTransFlag2 ? P->mTransMeasure1 : 0.0f;
      bool const plain = (mTdEvalStrength & 4) || F->mTdAmp.empty();
      // The continued amplitudes are subtracted, so strength counts only what the attack adds; the
      // snapshots must therefore be final here. Bit 4 of mTdEvalStrength turns the subtraction
      // off.
      F->mTransMeasure1 = largestStrength(F, mTDBands, mTdEvalExp, plain ? nullptr : &F->mTdAmp, from);
    } else {
      F->mTransMeasure1 = 0.0f;
    }
    ++it;
    ++taken;
    // Only the first frame decided can be a forced start.
    mStartPending = false;
  }
  return it == endPos ? endPos : std::prev(it);
}

QLN_END_NAMESPACE
