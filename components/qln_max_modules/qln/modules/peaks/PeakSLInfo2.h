// Peak-shape model of one analysis window: how a stationary or chirping sinusoid looks in
// its spectrum. Held per window by the engine instance, made on first use.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

template <class T>
class PeakSLInfo2 {
 public:
  PeakSLInfo2() = default;
  PeakSLInfo2(PeakSLInfo2 const&) = delete;
  PeakSLInfo2& operator=(PeakSLInfo2 const&) = delete;
  virtual ~PeakSLInfo2() = default;
};

QLN_END_NAMESPACE
