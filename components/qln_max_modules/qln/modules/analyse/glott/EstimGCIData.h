// The glottal-closure-instant estimator of the envelope processor: its settings and work
// vectors, sized once for the frame. The delay estimation comes with the glottal-source analysis.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/analyse/glott/EstimHarmonicsData.h"

QLN_BEGIN_NAMESPACE

class EstimGCIData {
 public:
  // Capacity for frames of fftSize samples.
  void setSize(int fftSize) {
    mDetrendedPhase.reserve(fftSize);
    mHarmSpec.reserve(fftSize);
    mResidualSegment.reserve(fftSize);
    mHarmonicsEstimator.reserve(fftSize / 2 + 1);
  }
  // "automatic selection", "phase based", "minimum of VTF residual", or "Unknown".
  char const* methodName() const {
    switch (mGCIMethod) {
      case 0: return "automatic selection";
      case 1: return "phase based";
      case 2: return "minimum of VTF residual";
      default: return "Unknown";
    }
  }

  float mSearchPeriods = 1.33f;  // residual segment searched, in periods
  float mMaxFreq = 4000.0f;      // Hz, highest bin of the residual
  LorvekVector<float> mDetrendedPhase;
  LorvekVector<cplx<float>> mHarmSpec;
  LorvekVector<float> mResidualSegment;
  EstimHarmonicsData mHarmonicsEstimator;
  int mGCIMethod = 0;            // 0 automatic, 1 phase based, 2 residual minimum
  bool mlRemoveWindow = true;
};

QLN_END_NAMESPACE
