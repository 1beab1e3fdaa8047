// The stretches and transpositions an instance's recycling pools are made for, and the
// parts whose pools grow with them, from a thread other than the one that runs the chain.
#pragma once

#include <algorithm>
#include <cmath>

#include "qln/foundations/qln_namespace.h"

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
  // True when what it makes for `range` stops at a memory budget short of it: the chain then
  // makes the rest itself, in its first frames there.
  virtual bool stopsShort(CoveredRange const&) const { return false; }

 protected:
  ~RangeCover() = default;
};

QLN_END_NAMESPACE
