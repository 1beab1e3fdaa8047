// The true-envelope analysis method ("tenv", "tenv_inv"): the FFT analysis whose frames leave
// as their envelope (or its inverse) with wrapped phases, optionally with the envelope's line
// spectral frequencies and gain, or its cepstrum, in the extended header.
#pragma once

#include <cstdint>

#include "lorvek/lorvek_cplx.h"
#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_lsf.h"
#include "qln/modules/analyse/fft/Fft.h"

QLN_BEGIN_NAMESPACE



class TEnv : public Fft {
 public:
  enum { eLsfRecord = 4, eCepstrumRecord = 3 };  // kinds of the extended-header record

  TEnv(Module_Analyseur* shell, int channel);
  ~TEnv() override;

  void init(ParametresAnalyseur* params) override;
  int32_t run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Analyseur* shell, DataFrame* in) override;
  // The connection's own part, after the FFT analysis's: the record kind of the output
  // header, room for the records and work vectors, the LSF transform's plan.
  void connectRecords(Module_Analyseur* shell);
  void fct_print(Module_Analyseur* shell) override;

  // What follows the base step on a frame that holds the log envelope in mAmp and its phase
  // in mPha: the record, linear (or inverse) amplitudes, wrapped or cleared phases.
  void finishFrame(AnaFrame& frame);
  // The records alone, from the log envelope in mAmp.
  void writeLsfRecord(AnaFrame& frame);
  void writeCepstrumRecord(AnaFrame& frame);

  int mInverse = 0;
  bool mOutCoefs = false;
  bool mOutLSF = false;
  int mLSFOrder = 0;
  int mLSFMethod = 0;
  LorvekVector<float> mvPowSpec;
  LorvekVector<cplx<double>> mvCplxSpec;
  LorvekVector<double> mvAutoCorr;
  LorvekVector<double> mvARCoefs;
  LorvekVector<double> mvLSF;
  LorvekVector<double> mvStartP;
  LorvekVector<double> mvStartQ;
  LorvekVector<double> mvPolyP;  // the root iteration's polynomials in 2 cos w
  LorvekVector<double> mvPolyQ;
  lorvek::sig_proc::LsfWork mLsfWork;  // the companion-matrix conversion's vectors
};

QLN_END_NAMESPACE
