// Re-segmentation of a run of transient regions: every local maximum inside it becomes a region
// of its own, bounded by the minima between them.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Appends to maxList the maxima of x over [start, end], to minList and startList the minima
// between them. A run that ends on a rise gets `end` as its last maximum, and the marks of `mask`
// from the last appended bound up to `end` are cleared.
void updateRegion(VectorSlice<float> const& x, LorvekVector<int>& maxList, LorvekVector<int>& minList,
                  LorvekVector<int>& startList, int start, int end, LorvekVector<unsigned char>& mask);

QLN_END_NAMESPACE
