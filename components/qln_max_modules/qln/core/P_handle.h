// The engine handle: the run-time state of one engine instance that the host-facing
// callbacks and the internal interface work on.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class P_handle {
 public:
  P_handle() = default;
  P_handle(P_handle const&) = delete;
  P_handle& operator=(P_handle const&) = delete;
  virtual ~P_handle() = default;

  // Progress as the library callbacks store it for the host.
  std::string mStatus;               // "Quillon " + the current stage text
  double mPosition = 0.0;            // (current - start) / duration of the last report
  unsigned char mProgressReported = 0;  // set to 1 by each progress report

  // Real-time parameter vector (LorvekVectorDC<double>, one entry per slot) goes here.
};

QLN_END_NAMESPACE
