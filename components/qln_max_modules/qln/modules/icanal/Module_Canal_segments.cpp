// The read-position rule of the sound input channel: the segment of an automatic step, cut
// into sub-segments whose stretched length keeps the synthesis overlap, the first and fixed
// steps, and the breakpoint times that parameter-change locking ends segments on.
#include <algorithm>
#include <cmath>
#include <limits>

#include "qln/core/Globals.h"
#include "qln/modules/frames/mean_dilation.h"
#include "qln/modules/frames/vector_copy.h"
#include "qln/modules/icanal/ModulationState.h"
#include "qln/modules/icanal/Module_Canal.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kEps = std::numeric_limits<double>::epsilon();  // 2^-52
constexpr double kDownward = 0.9999998807907104;  // a mean inverse transposition above it is downward

using Vec = lorvek::LorvekVector<double>;

double last(Vec const& v) { return v[v.size() - 1]; }

void restartAt(Vec& v, double value) {
  v.resize(1);
  v[0] = value;
}

// Time-weighted mean of per-point values (d_i + d_i+1) / 2 over the spans of `t`; the plain
// mean of the span values when the whole span is too short to weigh.
template <class SpanValue>
double spanMean(Vec const& t, int spans, SpanValue const& value) {
  if (spans <= 0) return 0.0;
  double const whole = t[spans] - t[0];
  double s = 0.0;
  if (std::fabs(whole) > kEps) {
    for (int i = 0; i < spans; ++i) s += (t[i + 1] - t[i]) * value(i);
    return s / whole;
  }
  for (int i = 0; i < spans; ++i) s += value(i);
  return s / spans;
}
}  // namespace

// Warns behind the frame headers' flag: one warning for the channel and the frames.
double getMeanDilate(Vec const& times, Vec const& values) {
  return breakpointFactorMean<FactorMean::eInverse>(times, values, [] { warnExtremeTransposition(); });
}

void Module_Canal::firstStepSegment(double t) {
  mSeg.mSubDilation.resize(1);
  mSeg.mSubDilation[0] = dilationAt(t, true);
  double const T = factorAt(BPT_TRANS, t, true);
  setPair(mSeg.mTransp, T, T);
  double const E = factorAt(BPT_TRANSKE, t, true);
  setPair(mSeg.mPointEnvFactor, E, E);
  double const T2 = factorAt(BPT_TRANSNC, t, true);
  setPair(mPointTransp2, T2, T2);
  if (mModulation && !mCentreOnStart) {
    mModulation->regenerate();
    mModulation->adjustTransp(mStartTime, t, mSeg.mSubDilation[0], mSeg.mTransp[0], mSeg.mTransp[1],
                              mSeg.mPointEnvFactor[0], mSeg.mPointEnvFactor[1]);
  }
  mSeg.mSubDilation[0] = compensated(mSeg.mSubDilation[0], mSeg.mTransp[0], mSeg.mTransp[1]);
  for (int i = 0; i < 2; ++i) mSeg.mTransp[i] *= mPointTransp2[i];
  double const start = mStartTime * mSampleRate;
  setPair(mSeg.mTimes, start, mCentreOnStart ? start : mReadPos);
  mSeg.mDispl = 0.0;
}

void Module_Canal::twoPointFactors(double t0, double t1) {
  setPair(mSeg.mTransp, factorAt(BPT_TRANS, t0, false), factorAt(BPT_TRANS, t1, true));
  setPair(mSeg.mPointEnvFactor, factorAt(BPT_TRANSKE, t0, false), factorAt(BPT_TRANSKE, t1, true));
  setPair(mPointTransp2, factorAt(BPT_TRANSNC, t0, false), factorAt(BPT_TRANSNC, t1, true));
}

void Module_Canal::fixedStepSegment(double g, double h) {
  double const pos = mReadPos;
  double const t2 = g + h / mSampleRate;
  mSeg.mDispl = h;
  mSeg.mSubDilation.resize(1);
  mSeg.mSubDilation[0] = (dilationAt(g, false) + dilationAt(t2, true)) / 2.0;
  twoPointFactors(g, t2);
  if (mModulation) {
    mModulation->regenerate();
    mModulation->adjustTransp(pos / mSampleRate, (pos + h) / mSampleRate, mSeg.mSubDilation[0], mSeg.mTransp[0],
                              mSeg.mTransp[1], mSeg.mPointEnvFactor[0], mSeg.mPointEnvFactor[1]);
  }
  mSeg.mSubDilation[0] = compensated(mSeg.mSubDilation[0], mSeg.mTransp[0], mSeg.mTransp[1]);
  for (int i = 0; i < 2; ++i) mSeg.mTransp[i] *= mPointTransp2[i];
  setPair(mSeg.mTimes, pos, pos + h);
}

void Module_Canal::adapt_segdisplacement(SegDisplacement& seg, int prevWindow, Module_Canal* partner, double b,
                                         Direction dir, double d) {
  Globals& g = *mGlobals;
  bool const fwd = dir == forward;
  double const A = g.mOversamp;

  // The shortest window the coming step meets, of this track or of the partner track.
  int W = static_cast<int>(std::lrint(mSampleRate * g.mBreakPoints.readBPMinSegLen(mWindowBpfType, b, A, fwd)));
  if (partner) {
    double const pw = g.mBreakPoints.readBPMinSegLen(partner->mWindowBpfType, b, A, fwd);
    int const Wp = partner->nearestWindow(static_cast<int>(std::lrint(partner->mSampleRate * pw)));
    W = std::min(W, Wp);
  }
  W = nearestWindow(W);
  int const Wsub = prevWindow > 0 && prevWindow < W ? prevWindow : W;

  bool const endLeft = fwd;  // end values are read on the side the segment arrives from
  auto restart = [&] {
    restartAt(mPointDilation, dilationAt(b, !fwd));
    restartAt(seg.mTransp, factorAt(BPT_TRANS, b, !fwd));
    restartAt(seg.mTimes, mSampleRate * b);
    restartAt(mPointTransp2, factorAt(BPT_TRANSNC, b, !fwd));
    restartAt(seg.mPointEnvFactor, factorAt(BPT_TRANSKE, b, !fwd));
  };
  restart();

  double F = 1.0;
  if (mModulation) {
    mModulation->regenerate();
    F = mModulation->maxPitchFactor();
  }

  int const mode = g.mAnalyse[0].mTransMode;
  bool K = mode == 0;
  auto passes = [&] {
    double const near = (1.0 - kEps) * d;
    for (int i = 1; i <= mSubSegments; ++i) {
      double const end = last(seg.mTimes) / mSampleRate;
      bool const room = fwd ? end < near : end > near;
      if (!room && !(seg.mTimes.size() < 2 && i == mSubSegments)) continue;
      add_subsegdisplacement(seg, Wsub, mSubSegments, dir, d, K, F);
      double const x = fwd ? std::min(d, last(seg.mTimes) / mSampleRate) : std::max(d, last(seg.mTimes) / mSampleRate);
      seg.mPointEnvFactor.push_back(factorAt(BPT_TRANSKE, x, endLeft));
      mPointTransp2.push_back(factorAt(BPT_TRANSNC, x, endLeft));
    }
  };
  passes();
  if (mode == 1 && !K && getMeanDilate(seg.mTimes, seg.mTransp) > kDownward) {
    // A mean downward transposition: size the segment again with the stretch compensated.
    K = true;
    restart();
    passes();
  }

  int const n = seg.mTimes.size();
  if (mModulation) {
    double const Dm = n == 1 ? mPointDilation[0] : spanMean(seg.mTimes, n - 1, [&](int i) {
      return (mPointDilation[i] + mPointDilation[i + 1]) / 2.0;
    });
    mModulation->adjustTransp(seg.mTimes, mSampleRate, Dm, seg.mTransp, seg.mPointEnvFactor);
  }

  seg.mSubDilation.resize(std::max(0, n - 1));
  for (int i = 0; i + 1 < n; ++i) {
    double v = (mPointDilation[i] + mPointDilation[i + 1]) / 2.0;
    if (K) v /= 2.0 / (seg.mTransp[i] + seg.mTransp[i + 1]);
    seg.mSubDilation[i] = v;
  }
  for (int i = 0; i < n && i < mPointTransp2.size(); ++i) seg.mTransp[i] *= mPointTransp2[i];

  seg.mDispl = last(seg.mTimes) - seg.mTimes[0];
  double const meanStretch = n < 2 ? 0.0 : spanMean(seg.mTimes, n - 1, [&](int i) { return seg.mSubDilation[i]; });
  seg.mMeanFactor = meanStretch * getMeanDilate(seg.mTimes, mPointTransp2);
}

void Module_Canal::add_subsegdisplacement(SegDisplacement& seg, int Wsub, int n, Direction dir, double d,
                                          bool compensate, double F) {
  Globals const& g = *mGlobals;
  double const o = dir == forward ? 1.0 : -1.0;
  bool const fwd = dir == forward;
  double const D0 = last(mPointDilation);
  double const T0 = last(seg.mTransp) * F;
  double const t0 = last(seg.mTimes) / mSampleRate;
  double room = (d * mSampleRate - seg.mTimes[0]) * o;

  double const u = g.mSynStartupOver ? g.mMinSyntOversamp : g.mMinSyntOversampStartup;
  double const v = g.mAnaStartupOver ? g.mOversamp : g.mOversampStartup;
  double const A = g.mOversamp;

  double len = std::min(room, Wsub / (std::max((compensate ? T0 : 1.0) * D0 * u, v) * n));
  double X = 0.0, D1 = D0, T1 = T0;
  // The iteration damps towards the length whose stretched size is the target; it settles in
  // a few rounds, the bound only guards against a cycle of rounding.
  for (int round = 0; round < 64; ++round) {
    X = fwd ? std::min(d, t0 + len / mSampleRate) : std::max(d, t0 - len / mSampleRate);
    D1 = dilationAt(X, fwd);
    T1 = factorAt(BPT_TRANS, X, fwd);
    double m = (D0 + D1) / 2.0;
    if (compensate) m *= (T1 * F + T0) / 2.0;
    double const H = Wsub / (std::max(m * u, v) * n);
    double const I = std::min(H / (3.0 * A), 1.0);
    double const J = (len + 1.1 * H) / 2.1;
    if (H - len > I && len < room) {
      len = std::min(J, room);
    } else if (len - H > I) {
      room = std::min(room, (3.0 * len + H) / 4.0);
      len = std::max(0.0, std::min(J, room));
    } else {
      break;
    }
  }

  double end = last(seg.mTimes) + o * len;
  if (fwd) {
    if (end / mSampleRate > d) {
      end = std::min(end, d * mSampleRate);
      if (end / mSampleRate > d) end *= d > 0 ? 1.0 - kEps : 1.0 + kEps;
    }
  } else if (end / mSampleRate < d) {
    end = std::max(end, d * mSampleRate);
    if (end / mSampleRate < d) end *= d > 0 ? 1.0 + kEps : 1.0 - kEps;
  }
  seg.mTimes.push_back(end);
  seg.mTransp.push_back(T1);
  mPointDilation.push_back(D1);
}

void Module_Canal::followSegment(Module_Canal const& leader, bool displacementOnly) {
  mSeg.mDispl = leader.mSeg.mDispl;
  if (displacementOnly) return;
  copyVector(mSeg.mSubDilation, leader.mSeg.mSubDilation);
  copyVector(mSeg.mTransp, leader.mSeg.mTransp);
  copyVector(mSeg.mPointEnvFactor, leader.mSeg.mPointEnvFactor);
  copyVector(mPointTransp2, leader.mPointTransp2);
  copyVector(mSeg.mTimes, leader.mSeg.mTimes);
}

Module_Canal* Module_Canal::firstChannelOf(int canal) const {
  std::vector<Module*> const& list = mGlobals->mInputShared[canal];
  if (list.empty() || !list.front()) return nullptr;
  return static_cast<Module_Canal*>(list.front()->matchesType(mCanalID));
}

double Module_Canal::getNextBPFTime(double x, bool fwd, bool consume) {
  // The nearest point in the reading direction: backward that is the latest one before x.
  double next = fwd ? kUnknownTime : -kUnknownTime;
  for (int k = 0; k < 4; ++k) {
    BPF& f = mGlobals->mBreakPoints[kCursorTypes[k]];
    BPF::iterator& c = *mBpfCursors[k];
    if (f.empty()) {
      c = f.end();
      continue;
    }
    if (fwd) {
      // The first point after x.
      if (c == f.end()) c = f.begin();
      while (c != f.begin() && std::prev(c)->x > x) --c;
      while (c != f.end() && c->x <= x) ++c;
      if (c != f.end()) next = std::min(next, c->x);
    } else {
      // The last point before x.
      if (c == f.end()) c = std::prev(f.end());
      while (std::next(c) != f.end() && std::next(c)->x < x) ++c;
      while (c != f.begin() && c->x >= x) --c;
      if (c->x < x) next = std::max(next, c->x);
    }
    // Only points behind a forward reading are done with: a backward one still heads for
    // the points before x.
    if (consume && fwd) {
      if (c != f.end() && c->x < x) c = f.begin();
      f.removeUpTo(x);
    }
  }
  return next;
}

QLN_END_NAMESPACE
