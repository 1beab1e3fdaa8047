// The glottal-closure-instant estimator of the envelope processor: the delay of a voiced
// frame's closure from its window centre, by the first harmonic's phase or by the most
// negative sample of the vocal-tract residual.
#pragma once

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/analyse/glott/EstimHarmonicsData.h"

QLN_BEGIN_NAMESPACE

struct fft_list_s;
class SWindow;

class EstimGCIData {
 public:
  EstimGCIData() = default;
  ~EstimGCIData();
  EstimGCIData(EstimGCIData const&) = delete;
  EstimGCIData& operator=(EstimGCIData const&) = delete;

  // Capacity for frames of fftSize samples, and the residual's transform planned.
  void setSize(int fftSize);
  // "automatic selection", "phase based", "minimum of VTF residual", or "Unknown".
  char const* methodName() const {
    switch (mGCIMethod) {
      case 0: return "automatic selection";
      case 1: return "phase based";
      case 2: return "minimum of VTF residual";
      default: return "Unknown";
    }
  }

  // Delay (s) of the closure from the window centre, negative before it. amp, phase, mask:
  // the frame's N/2 + 1 bins; envLogAmp, envPhase: its vocal-tract envelope (natural log
  // amplitude, phase); gciOffset: the pulse model's closure in periods after the first
  // harmonic's phase reference.
  float getDelay(VectorSlice<float> const& amp, VectorSlice<float> const& phase, LorvekVectorDC<unsigned char> const& mask,
                 LorvekVectorDC<float> const& envLogAmp, LorvekVectorDC<float> const& envPhase, SWindow const& window,
                 float sampleRate, float f0, float maxVoicedFreq, float gciOffset);

  float mSearchPeriods = 1.33f;  // residual segment searched, in periods
  float mMaxFreq = 4000.0f;      // Hz, highest bin of the residual
  LorvekVector<float> mDetrendedPhase;
  LorvekVector<cplx<float>> mHarmSpec;
  LorvekVector<float> mResidualSegment;
  EstimHarmonicsData mHarmonicsEstimator;
  int mGCIMethod = 0;            // 0 automatic, 1 phase based, 2 residual minimum
  bool mlRemoveWindow = true;

 private:
  float phaseDelay(LorvekVectorDC<float> const& envPhase, float beta, float binsPerHz, float f0, float gciOffset) const;
  float residualDelay(VectorSlice<float> const& amp, VectorSlice<float> const& phase, LorvekVectorDC<float> const& envLogAmp,
                      LorvekVectorDC<float> const& envPhase, SWindow const& window, float sampleRate, float f0, float binsPerHz);

  fft_list_s* mPlans = nullptr;  // owned; the residual's inverse transform of size N
  int mPlannedSize = 0;
};

QLN_END_NAMESPACE
