// Critical bands of a spectrum: bin ranges cut at fixed band edges, and the energy of each
// band for the loudness measures of the envelope processor.
#pragma once

#include <vector>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_indices.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

template <class T>
class BarkBands {
 public:
  BarkBands() = default;

  // Appends the bands for bins spaced binHz apart: the first band (below 100 Hz) always,
  // then one band per further edge whose bin lies below maxBins. Bins above the last
  // accepted edge belong to no band. Expects an empty list.
  void init(int maxBins, T binHz);

  // Per band the sum of the squared spectrum values over its bins (0 for an empty band);
  // owned by this object and overwritten by the next call. The spectrum must hold the bins
  // of the last band.
  template <class V>
  LorvekVector<T> const& getCritBandEner(V const& spectrum) {
    int const nb = bandCount();
    if (mBandEner.size() != nb) mBandEner.resize(nb);
    for (int b = 0; b < nb; ++b) {
      T e = T(0);
      for (int k = mBands[b].first; k <= mBands[b].last; ++k) e += spectrum[k] * spectrum[k];
      mBandEner[b] = e;
    }
    return mBandEner;
  }

  int bandCount() const { return static_cast<int>(mBands.size()); }
  std::vector<lorvek::Range<int>> const& bands() const { return mBands; }

  std::vector<lorvek::Range<int>> mBands;
  LorvekVector<T> mBandEner;
};

extern template class BarkBands<float>;

QLN_END_NAMESPACE
