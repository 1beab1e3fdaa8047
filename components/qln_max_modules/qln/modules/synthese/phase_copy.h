// A frame's strided phases copied into a plain phase vector, as the decoding and the
// shape-invariant preparation take them.
#pragma once

#include <cstddef>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/lane_gather.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Size, orientation and values; the target's storage is reused once large enough.
inline void takePhases(LorvekVector<float>& to, VectorSlice<float> const& from) {
  int const n = from.size();
  if (to.size() != n) to.resize_for_overwrite(n);
  to.set_column(from.is_column());
  // The phases of a frame are the odd floats of its interleaved amplitudes and phases.
  if (n > 0) gatherLane(from.data(), from.stride(), n, to.data());
}

QLN_END_NAMESPACE
