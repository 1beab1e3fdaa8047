// A frame's strided phases copied into a plain phase vector, as the decoding and the
// shape-invariant preparation take them.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Size, orientation and values; the target's storage is reused once large enough.
inline void takePhases(LorvekVector<float>& to, VectorSlice<float> const& from) {
  if (to.size() != from.size()) to.resize(from.size());
  to.set_column(from.is_column());
  for (int k = 0; k < from.size(); ++k) to[k] = from[k];
}

QLN_END_NAMESPACE
