// Whether a frame is synthesised where it was analysed: at a dilation of one the frames keep
// their spacing, so nothing a frame holds ahead of an attack can sound before the attack.
#pragma once

#include <cmath>

#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/FrameHeader.h"
#include "qln/modules/frames/piecewise_mean.h"

QLN_BEGIN_NAMESPACE

// True when the frame's mean dilation moves no point of its window of `window` samples by half
// a sample or more against the window's centre.
inline bool synthesisedInPlace(FrameHeaderBase const& h, int window) {
  return std::fabs(getMeanPC(h.origTimes, h.mDilation) - 1.0) * 0.5 * window < 0.5;
}

// A transient kept as analysed (level one, no relaxation) in a frame synthesised in place needs
// nothing done to the frames ahead of its attack: their share of it sounds where it was.
inline bool transientStaysInPlace(bool inPlace, float level, float relax) {
  return level == 1.0f && relax < 0.0f && inPlace;
}

QLN_END_NAMESPACE
