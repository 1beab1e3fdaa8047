// The region lists of an amplitude spectrum: its local maxima, and the bounds between them
// on which the peak processing and the phase synchronisation work.
#pragma once

#include "qln/foundations/QLNMessages.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// For a spectrum x of D values: maxPos the maxima in ascending order, minPos the bounds around
// them, min[0] < max[0] < min[1] < ... < max[K-1] < min[K]; bins 0 and D-1 are never maxima
// and a plateau counts at its middle. Without any maximum, maxPos = [D/2], minPos = [1, D-1].
template <class Spectrum, class IntVector>
void getMinMaxLists(Spectrum const& x, IntVector& minPos, IntVector& maxPos) {
  int const D = x.size();
  if (D < 3) {
    int best = 0;
    for (int k = 1; k < D; ++k)
      if (x[k] > x[best]) best = k;
    maxPos.resize(1);
    maxPos[0] = best;
    minPos.resize(2);
    minPos[0] = 0;
    minPos[1] = D - 1;
    return;
  }
  int const end = D - 2;
  maxPos.resize(D / 2 + 1);
  minPos.resize(D / 2 + 2);
  minPos[0] = 1;
  int i = 0;
  int d = 2;
  if (x[1] > x[2]) {
    maxPos[i++] = 1;
  } else if (x[1] == x[2]) {
    while (d < end && x[d] == x[d + 1]) ++d;
    if (d == end || x[d] > x[d + 1]) maxPos[i++] = (d + 1) / 2;
  }
  while (d < end) {
    auto const v = x[d - 1], u = x[d];
    int j = d + 1;
    auto const F = x[j];
    if (v < u && u >= F) {
      if (u > F) {
        maxPos[i++] = d;
      } else {
        while (j < end && x[j] == u) ++j;
        if (u > x[j]) maxPos[i++] = (d + j - 1) / 2;
      }
      d = j;
    } else if (v > u && u <= F) {
      if (u < F) {
        minPos[i] = d;
        d = j;
      } else {
        int k = d + 2;
        while (k < end && x[k] == u) ++k;
        if (u < x[k]) minPos[i] = (d + k - 1) / 2;
        d = k;
      }
    } else {
      d = j;
    }
  }
  if (x[D - 3] < x[D - 2]) maxPos[i++] = D - 2;
  minPos[i] = D - 2;
  minPos.resize(i + 1);
  maxPos.resize(i);
  if (i == 0) {
    maxPos.resize(1);
    maxPos[0] = D / 2;
    minPos.resize(2);
    minPos[0] = 1;
    minPos[1] = D - 1;
  }
  if (maxPos.size() + 1 != minPos.size())
    MessageDie(LookupMessage("analyse-fft:updateMinMax"), maxPos.size() + 1, minPos.size());
}

QLN_END_NAMESPACE
