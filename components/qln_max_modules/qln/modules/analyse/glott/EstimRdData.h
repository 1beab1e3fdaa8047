// The Rd estimator of the envelope processor: an LF model with the estimator's settings,
// voicing test, sizing and report. Estimating Rd from a spectrum comes with the glottal-source
// analysis; until then its options other than "rd_connlow" are refused.
#pragma once

#include <string>

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"
#include "qln/modules/analyse/glott/EstimHarmonicsData.h"
#include "qln/modules/analyse/glott/LFGlottModel.h"

QLN_BEGIN_NAMESPACE

class EstimRdData : public LFGlottModel {
 public:
  explicit EstimRdData(int tableHarmonics) : mTableHarmonics(tableHarmonics) {}

  // Reads the "-envrd_par" text: tokens separated by ",;/" (a blank ends no token), each a
  // key and its value. Throws ParameterError for a key it does not know or a bad value.
  void initParams(std::string const& params);
  // Capacity for frames of fftSize samples.
  void setSize(int fftSize);
  // f0 above 0 and, when voicing follows the voiced/unvoiced frequency, below it.
  bool isVoiced(float f0, float vuf) const { return f0 > 0.0f && (!mlVoicedFromVUF || f0 < vuf); }
  void print() const;

  EstimHarmonicsData mHarmonicsEstimator;
  double mLastRd = -1.0;
  double mLastRdTime = 0.0;
  double mReplaceTimeDiff = 0.01;  // s
  float mModelMaxFreq = 8000.0f;   // Hz
  int mModelMaxPart = -1;
  float mLastError = 0.0f;
  int mOptimMinPart = 3;
  int mOptimMaxPart = 7;
  int mOptimMethod = 1;
  bool mlPreremoveLipsRadiation = false;
  LorvekVector<cplx<float>> mModelSpec;
  LorvekVector<cplx<float>> mHarmonics;
  LorvekVector<cplx<float>> mResidual;
  int mTableHarmonics;
  int mResidualMethod = 2;
  bool mlViterbi = false;
  bool mlInitialized = false;
  bool mlVoicedFromVUF = true;
};

QLN_END_NAMESPACE
