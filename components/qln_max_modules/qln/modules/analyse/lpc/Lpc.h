// The LPC analysis method ("lpc", "dap", "lpc_inv", "dap_inv"): every frame becomes the
// amplitude/phase envelope of an all-pole model of it, or the model's inverse filter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dap.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "lorvek/lorvek_pole_stab.h"
#include "lorvek/lorvek_vector_views.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/modules/analyse/glott/EstimHarmonicsData.h"
#include "qln/modules/analyse/lpc/LpcPlans.h"
#include "qln/modules/module/AnalysisMethod.h"

QLN_BEGIN_NAMESPACE

class EnvelopeProcessor;
class SWindow;

class Lpc : public AnalysisMethod {
 public:
  Lpc(Module_Analyseur* shell, int channel);
  ~Lpc() override;

  void init(ParametresAnalyseur* params) override;
  int32_t run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Analyseur* shell, DataFrame* in) override;
  void fct_print(Module_Analyseur* shell) override;
  void reset() override;

  // The envelope processor's rescaling of the output's amplitudes (and phases), with the
  // window energy factor E.
  void scaleEnvelope(DataFrame* out, float E);

  // The model order of a frame: the order handler's value truncated into [0, N - 1].
  int orderAt(DataFrame const& in) const;
  int clampOrder(float v) const;
  // Envelope scaling of the envelope processor is on.
  bool scalingOn() const;

  // Once per process and output form: a model zero fell on a bin. Written from any analysis
  // thread, so exchanged atomically.
  static std::atomic<bool> sZeroWarnEnvelope;
  static std::atomic<bool> sZeroWarnInverse;

  int mChannel = 0;
  int mFftSize = 0;
  int mlNoGain = 0;
  bool mlCoeffsToHeader = false;
  LorvekVector<double> mSignal;
  LorvekVector<double> mAutocorr;
  LorvekVector<double> mCoeffs;
  float mWinNormFact = 1.0f;
  bool mlInverse = false;
  bool mlOwnWindow = true;
  bool mlDoDap = false;
  std::unique_ptr<EnvelopeProcessor> mEnvProc;
  ParameterHandler<false> mOrder;
  // The record's table in Hz, 2 rows (frequency, least bandwidth) by one column per entry,
  // and the same in radians per sample, filled from it at every connection.
  LorvekMatrix<float> mStabBpf{0, 1};
  LorvekMatrix<float> mStabRad{0, 1};
  float mMdcFromF0 = 1.0f;
  EstimHarmonicsData mHarmonics;
  LorvekVector<cplx<float>> mSpectrum;
  VectorSlice<float> mSpectrumAmp;
  LorvekVector<double> mHarmAmps;
  LorvekVector<double> mHarmFreqs;
  LorvekVectorDC<float> mWindowed;

  LpcPlans mPlans;                          // every transform size, planned at connection
  lorvek::sig_proc::PoleStabWork mStabWork;  // reserved at connection for the largest order
  lorvek::sig_proc::DapWork mDapWork;         // reserved at connection for order and partials

  // The steps of a frame, in their order.
  // The own-window road: the input's analysis window for this frame.
  SWindow const& frameWindow(DataFrame const& in) const;
  // Coefficients by autocorrelation and Levinson; returns the prediction error.
  double lpcRoad(DataFrame const& in, SWindow const* window, int p);
  // Coefficients by the discrete all-pole fit; returns the prediction error.
  double dapRoad(DataFrame const& in, SWindow const* window, int p);
  // The output stage: the polynomial's spectrum, gain, envelope or inverse, wrapped phases.
  void writeEnvelope(DataFrame const& in, DataFrame& out, SWindow const* window, double E, float nf);
};

QLN_END_NAMESPACE
