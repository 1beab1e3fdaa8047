// The stretches and transpositions an instance's recycling pools are made for, and the
// modules whose pools grow with them, from a thread other than the one that runs the chain.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

#include "qln/core/Globals.h"

QLN_BEGIN_NAMESPACE

// Every pair of a stretch and a transposition (cents) inside both intervals.
struct CoveredRange {
  double stretchMin = 1.0, stretchMax = 1.0;
  double centsMin = 0.0, centsMax = 0.0;

  // The densest synthesis: the smallest stretch, which a downward transposition resampled
  // after the synthesis makes denser still (stretch 1/2 at -300 cents runs it at 0.42).
  double densestSynthesisRate() const { return stretchMin * std::exp2(std::min(centsMin, 0.0) / 1200.0); }
  // The densest analysis steps: the largest stretch, and an upward transposition on top.
  double sparsestSynthesisRate() const { return stretchMax * std::exp2(std::max(centsMax, 0.0) / 1200.0); }

  void widen(CoveredRange const& o) {
    stretchMin = std::min(stretchMin, o.stretchMin);
    stretchMax = std::max(stretchMax, o.stretchMax);
    centsMin = std::min(centsMin, o.centsMin);
    centsMax = std::max(centsMax, o.centsMax);
  }
};

// A module whose pools follow the covered range. cover() runs in the thread that sets the
// range while the chain may run in another: it reads only what the set-up fixed, makes what
// the range needs beyond what it made before and donates it to the pools; it never shrinks
// them.
class RangeCover {
 public:
  virtual void cover(CoveredRange const& range) = 0;

 protected:
  ~RangeCover() = default;
};

// The range the set-up's own settings ask for: the time-dilation function's values and the
// transposition functions', with the largest transposition given counted both ways.
inline CoveredRange settingsInForce(Globals const& g) {
  BreakPointDesc const& bp = g.mBreakPoints;
  auto finiteOr = [](double v, double other) { return std::isfinite(v) ? v : other; };
  CoveredRange r;
  r.stretchMin = finiteOr(bp.readBPminval(BPT_DILATION), 1.0);
  r.stretchMax = finiteOr(bp.readBPmaxval(BPT_DILATION), 1.0);
  double const largest = finiteOr(std::fabs(g.mParams.mResM), 0.0);
  r.centsMin = std::min(finiteOr(bp.readBPminval(BPT_TRANS, BPT_TRANSNC, std::plus<float>()), 0.0), -largest);
  r.centsMax = std::max(finiteOr(bp.readBPmaxval(BPT_TRANS, BPT_TRANSNC, std::plus<float>()), 0.0), largest);
  return r;
}

QLN_END_NAMESPACE
