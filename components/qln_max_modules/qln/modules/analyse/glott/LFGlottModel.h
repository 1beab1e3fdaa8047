// The LF glottal-pulse model of the glottal-source analysis. Here: its frequency grid.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class LFGlottModel {
 public:
  // Sets the grid to the frequencies first .. last (none when last < first), or to f.
  void setWFreqs(lorvek::lorvek_indices::Range<int> const& f);
  void setWFreqs(LorvekVector<float> const& f);

  LorvekVector<float> mW;     // angular frequencies 2 pi f
  LorvekVector<float> mW2;    // their squares
  LorvekVector<float> mWInv;  // their reciprocals (+inf for 0)
};

QLN_END_NAMESPACE
