// The stretches and transpositions an instance's own settings ask for at its set-up, which its
// recycling pools are made for before any host widens the range.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

#include "qln/core/CoveredRange.h"
#include "qln/core/Globals.h"

QLN_BEGIN_NAMESPACE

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
