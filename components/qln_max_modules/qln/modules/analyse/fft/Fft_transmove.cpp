// The decision on detected attacks: an attack stays only when it passes the minimum levels
// and no stronger one lies within the minimum offset; every decided frame publishes its
// transient record, and a trailing position tells which frames may be recycled.
#include <algorithm>
#include <iterator>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

namespace {
constexpr double kFar = 4611686018427387904.0;  // 2^62
constexpr double kEps = 2.220446049250313e-16;
using StorePos = Fft::StorePos;

double timeOf(AnaFrame const* f) { return f->fhead.mOriTime; }
bool flagged(AnaFrame const* f) { return f->mAttack || f->mRestart; }

// The limits a decision needs, taken from one channel.
struct MoveLimits {
  double a = kFar;  // time of the frame at the merge position
  bool mergeFrame = false;
  double c = 0.0;   // minimum offset
  double d = 0.0;   // keep time
  float f = 0.0f;   // minimum amplitude level
  float g = 0.0f;   // minimum relative level
  int mode = 0;

  MoveLimits(Fft& ch, Globals const& gl, int track) : c(std::max(0.0f, ch.mTdMinOffset)), d(gl.mAnaExtraDelay[track]) {
    mode = ch.mTdEvalStrength;
    StorePos const m = ch.pos(Fft::eTransDetDone);
    if (m != ch.store().end()) {
      a = timeOf(*m);
      mergeFrame = !(*m)->fhead.mEndOfInput;
    }
  }
  // X lies within the minimum offset of the merge position: it waits.
  bool waits(double e) const { return mergeFrame && a - c - e < kEps; }
  void updateLevels(Fft const& ch, AnaFrame const* x, RtParamVector const& rt) {
    if (d <= 0) return;
    if (ch.mTdMinAmpLevel.isInitialised()) f = ch.mTdMinAmpLevel(x->fhead.mInTime, rt);
    if (ch.mTdMinRelLevel.isInitialised()) g = ch.mTdMinRelLevel(x->fhead.mInTime, rt);
  }
  bool passes(AnaFrame const* y) const { return g <= y->mTransMeasure1 && f <= y->mTransMeasure2; }
};

// A lost attack takes back the transient that led to it, down to the trailing position.
void walkBack(Fft& ch, StorePos x) {
  StorePos const trail = ch.pos(Fft::eMoveTransDone);
  if (x == trail) return;
  for (StorePos y = std::prev(x);; --y) {
    AnaFrame* f = *y;
    if (!f->mTransFlag0 && !f->mTransFlag2) return;
    f->mTransFlag0 = f->mTransFlag2 = false;
    if (f->mAttack || y == trail) return;
  }
}

void publish(FrameHeaderExt& h, AnaFrame const* x, double start, double end, float rel, float amp) {
  h.mTransDetState = 1;
  if (!flagged(x)) {
    h.mSpecInfo.clear();
    return;
  }
  double const e = timeOf(x);
  h.mSpecInfo.resize(4);
  h.mSpecInfo[0] = static_cast<float>(start - e);
  h.mSpecInfo[1] = static_cast<float>(end - e);
  h.mSpecInfo[2] = rel;
  h.mSpecInfo[3] = amp;
}

// Up to two frames a call, never past the move position; with a keep time only frames that
// lie more than that before the last frame examined.
void advanceTrailing(Fft& ch, double d, bool ended, double e) {
  StorePos& trail = ch.pos(Fft::eMoveTransDone);
  StorePos const move = ch.pos(Fft::eMoveTrans);
  for (int k = 0; k < 2 && trail != move; ++k) {
    if (!(d < kEps || ended) && !(e - timeOf(*trail) - d > kEps)) break;
    ++trail;
  }
}
}  // namespace

Fft::StorePos Fft::afpMoveCurrFrameTransDet() {
  StorePos& move = pos(eMoveTrans);
  StorePos& trail = pos(eMoveTransDone);
  StorePos const merge = pos(eTransDetDone);
  if (!mDetectTrans) return move = trail = merge;
  Globals const& gl = globals();
  MoveLimits lim(*this, gl, track());
  StorePos cursor = trail;
  bool ended = false;
  double e = -kFar;
  for (; move != merge; ++move) {
    AnaFrame* x = *move;
    if (x->fhead.mEndOfInput) {
      ended = true;
      continue;
    }
    e = timeOf(x);
    if (lim.waits(e)) break;
    lim.updateLevels(*this, x, gl.mRtParams);
    StorePos const before = cursor;
    while (cursor != merge && (e - lim.c) - timeOf(*cursor) > kEps) ++cursor;
    bool keep = flagged(x);
    if (keep) {
      if (lim.passes(x)) {
        for (StorePos y = cursor; y != merge && timeOf(*y) < e + lim.c + kEps; ++y)
          if (*y != x && lim.passes(*y) && (*y)->dominatesTransient(x, lim.mode)) {
            keep = false;
            break;
          }
      } else {
        keep = false;
      }
    }
    if (!keep && flagged(x)) {
      bool const restart = x->mRestart;
      x->mAttack = x->mRestart = false;
      if (!restart) walkBack(*this, move);
    }
    publish(x->fhead, x, x->mTransStart, x->mTransEnd, x->mTransMeasure1, x->mTransMeasure2);
    if (cursor != before) --cursor;
  }
  advanceTrailing(*this, lim.d, ended, e);
  return trail;
}

void moveSyncFrameTransDet(std::vector<Fft*>& channels) {
  if (channels.empty()) return;
  Fft& first = *channels[0];
  Globals const& gl = *first.mAnalyseur->mGlobals;
  MoveLimits lim(first, gl, first.mAnalyseur->mCanal);
  bool ended = false;
  double e = -kFar;
  while (first.pos(Fft::eMoveTrans) != first.pos(Fft::eTransDetDone)) {
    AnaFrame* x0 = *first.pos(Fft::eMoveTrans);
    if (x0->fhead.mEndOfInput) {
      ended = true;
    } else {
      e = timeOf(x0);
      if (lim.waits(e)) break;
      lim.updateLevels(first, x0, gl.mRtParams);
      bool keep = flagged(x0);
      bool remembered = false;
      double start = 0.0, end = 0.0;
      if (keep) {
        AnaFrame const* best = nullptr;
        AnaFrame const* cand = nullptr;
        for (Fft* ch : channels) {
          AnaFrame* xi = *ch->pos(Fft::eMoveTrans);
          double const ti = timeOf(xi);
          if (xi->mAttack) {
            start = xi->mTransStart;
            end = xi->mTransEnd;
            remembered = true;
          }
          StorePos const merge = ch->pos(Fft::eTransDetDone);
          for (StorePos y = ch->pos(Fft::eMoveTransDone); y != merge; ++y) {
            AnaFrame const* yf = *y;
            if (timeOf(yf) < ti - lim.c) continue;
            if (!(timeOf(yf) < ti + lim.c + kEps)) break;
            if (yf != xi && lim.passes(yf) && (!best || yf->dominatesTransient(best, lim.mode))) best = yf;
          }
          if (lim.passes(xi) && !(cand && !xi->dominatesTransient(cand, lim.mode))) cand = xi;
        }
        keep = cand && !(best && best->dominatesTransient(cand, lim.mode));
      }
      for (Fft* ch : channels) {
        StorePos const xp = ch->pos(Fft::eMoveTrans);
        AnaFrame* xi = *xp;
        if (keep != flagged(xi)) {
          bool const restart = xi->mRestart;
          xi->mAttack = xi->mRestart = false;
          if (!restart) walkBack(*ch, xp);
        }
        FrameHeaderExt& h = xi->getHeaderExt("moveSyncFrameTransDet");
        if (xi->mRestart && !xi->mAttack) {
          // A restart publishes the attack of the channel that has it, else its own times.
          publish(h, xi, remembered ? start : xi->mTransStart, remembered ? end : xi->mTransEnd, 0.0f, 0.0f);
        } else {
          publish(h, xi, xi->mTransStart, xi->mTransEnd, xi->mTransMeasure1, xi->mTransMeasure2);
        }
      }
    }
    for (Fft* ch : channels) ++ch->pos(Fft::eMoveTrans);
  }
  for (Fft* ch : channels) advanceTrailing(*ch, lim.d, ended, e);
}

QLN_END_NAMESPACE
