// Decoding of phase vectors of the newer phase coding, which in this engine version is the
// identity: a copy that keeps the input's orientation and text flags.
#pragma once

#include <algorithm>
#include <type_traits>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// A resizable output takes the input's length; a slice keeps its own and receives the first
// values of the input (those beyond a shorter input are left alone).
template <class In, class Out>
void decodePhaseNewPC(In const& coded, Out& decoded) {
  int const n = coded.size();
  int m = n;
  if constexpr (std::is_same<Out, VectorSlice<float>>::value) {
    m = std::min(n, decoded.size());
  } else if (decoded.size() != n) {
    decoded.resize(n);
  }
  decoded.set_column(coded.is_column());
  decoded.set_text(coded.is_text());
  for (int k = 0; k < m; ++k) decoded[k] = coded[k];
}

QLN_END_NAMESPACE
