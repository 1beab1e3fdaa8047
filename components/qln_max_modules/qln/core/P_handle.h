// The engine handle: the run-time state of one engine instance that the host-facing
// callbacks and the internal interface work on.
#pragma once

#include <cstdint>
#include <string>

#include "lorvek/lorvek_dense_vector.h"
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

  // One entry per real-time parameter slot: the host writes them between processing calls,
  // parameter handlers in slot form read them (and grow the vector when initialised).
  lorvek::LorvekVectorDC<double> mRtParams;

  // Per input: the spectrum forms the raw FFT front module computes (its request word), and
  // the FFT size it uses.
  int32_t mRawFftMode[2] = {0, 0};
  int32_t mTrackFftSize[2] = {0, 0};
};

QLN_END_NAMESPACE
