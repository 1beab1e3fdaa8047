// Harmonic extraction of the glottal-source estimators: the per-peak and per-harmonic
// vectors, reserved once for the frame size. The extraction itself comes with the all-pole
// envelopes.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class EstimHarmonicsData {
 public:
  // Room for n + 1 entries in every vector, lengths unchanged.
  void reserve(int n) {
    mPeakAmps.reserve(n + 1);
    mPeakPhases.reserve(n + 1);
    mPeakFreqs.reserve(n + 1);
    mPeakFlags.reserve(n + 1);
    mHarmToPeak.reserve(n + 1);
  }

  int mMaxHarm = -1;  // largest harmonic number to extract; -1 no limit
  LorvekVector<float> mPeakAmps;
  LorvekVector<float> mPeakPhases;  // [-pi, pi]
  LorvekVector<float> mPeakFreqs;   // Hz
  LorvekVector<signed char> mPeakFlags;
  LorvekVector<int> mHarmToPeak;    // per harmonic number the peak chosen, or -1
};

QLN_END_NAMESPACE
