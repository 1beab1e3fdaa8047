// Test helper: gives an input's window-size function a range, from one length in seconds
// at time 0 to another at time 1.
#pragma once

#include "qln/core/Globals.h"

inline void setWindowRange(QLN_NAMESPACE::Globals& g, QLN_NAMESPACE::BPTypeE kind, double from, double to) {
  QLN_NAMESPACE::BPF& f = g.mBreakPoints[kind];
  f.clear();
  f.push_back(0.0, from);
  f.push_back(1.0, to);
}
