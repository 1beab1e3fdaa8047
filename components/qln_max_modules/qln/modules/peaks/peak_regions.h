// Access to a frame's peak regions and to its packed complex spectrum by bin: the region
// list the peak operations walk, and bins 0 and N/2 folded into the packed first element.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/frames/DataFrameAna.h"

QLN_BEGIN_NAMESPACE

// Region i is bins [R[i], R[i+1]-1]: the adjusted region starts, or the minima without them.
inline LorvekVector<int> const& regionStarts(DataFrameAna const* ana) {
  return ana->mPeakBorders.empty() ? ana->mMinPos : ana->mPeakBorders;
}

// X(j) of a packed spectrum of len = N/2 elements for any bin j, by conjugate symmetry;
// bin 0 is the real DC value, bin len the real Nyquist value.
template <class V>
cplx<float> packedBin(V const& X, int j) {
  int const len = X.size();
  if (len == 0) return cplx<float>();
  int const period = 2 * len;
  j %= period;
  if (j < 0) j += period;
  if (j == 0) return cplx<float>(X[0].re, 0.0f);
  if (j == len) return cplx<float>(X[0].im, 0.0f);
  if (j < len) return X[j];
  cplx<float> const v = X[period - j];
  return cplx<float>(v.re, -v.im);
}

// Adds v at bin j (0 .. len) of a packed spectrum: the real parts only at DC and Nyquist.
template <class V>
void addToPackedBin(V& X, int j, cplx<float> v) {
  int const len = X.size();
  if (j < 0 || j > len || len == 0) return;
  if (j == 0)
    X[0].re += v.re;
  else if (j == len)
    X[0].im += v.re;
  else
    X[j] += v;
}

// Frees every phase-sync code whose reach |code| (formed in int) exceeds limit.
void limitSyncCodes(LorvekVector<signed char>& code, int limit);

QLN_END_NAMESPACE
