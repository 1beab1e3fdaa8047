// The region lists of an amplitude spectrum: its local maxima, and the bounds between them
// on which the peak processing and the phase synchronisation work.
#pragma once

#include <vector>

#include "lorvek/lorvek.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// For a spectrum x of n values: maxPos the maxima in ascending order, minPos the bounds around
// them, min[0] <= max[0] <= min[1] <= ... <= max[K-1] <= min[K]; bins 0 and n-1 are never
// maxima (unless n < 3) and a plateau counts at its middle. Without any maximum,
// maxPos = [n/2], minPos = [1, n-1]. The results never depend on what the lists held before.
// An empty slice raises lorvek::error; any other empty spectrum gives [0] and [1, -1], lists
// not to be indexed with. Instances: VectorSlice<float>, LorvekVector<float>,
// VectorRange<float> and VectorRange<double>, each into LorvekVector<int> or LorvekVectorDC<int>.
template <class Spectrum, class IntVector>
void getMinMaxLists(Spectrum const& x, IntVector& minPos, IntVector& maxPos);

// The same lists for an amplitude spectrum, found without a branch per bin when no two
// neighbours are equal and none is NaN, as in noise (else by getMinMaxLists); `turns` is
// scratch, n + 4 values. The slice form takes a frame's amplitudes inside its amplitude/phase
// pairs four bins at a time as well.
void noiseRegionLists(LorvekVector<float> const& amp, std::vector<int>& turns, LorvekVector<int>& minPos,
                      LorvekVector<int>& maxPos);
void noiseRegionLists(VectorSlice<float> const& amp, std::vector<int>& turns, LorvekVector<int>& minPos,
                      LorvekVector<int>& maxPos);

char const* version_getminmaxlist();

// Every instance, as X(spectrum, list) pairs; built in getMinMaxLists.cpp.
#define QLN_MINMAX_FOR_EACH_LIST(X, L) \
  X(VectorSlice<float>, L)             \
  X(LorvekVector<float>, L)            \
  X(VectorRange<float>, L)             \
  X(VectorRange<double>, L)
#define QLN_MINMAX_FOR_EACH(X)                   \
  QLN_MINMAX_FOR_EACH_LIST(X, LorvekVector<int>) \
  QLN_MINMAX_FOR_EACH_LIST(X, LorvekVectorDC<int>)
#define QLN_MINMAX_EXTERN(S, L) extern template void getMinMaxLists<S, L>(S const&, L&, L&);
QLN_MINMAX_FOR_EACH(QLN_MINMAX_EXTERN)
#undef QLN_MINMAX_EXTERN

QLN_END_NAMESPACE
