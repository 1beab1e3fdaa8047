// The sinusoidal peak processor of an analysis or synthesis: shifts, scales and replaces
// spectral peaks. Here: its buffers, their sizing, the transient remix settings and the
// per-stream state a reset clears.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/ParameterHandler.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class ParametresAnalyseur;

class PeakProcessor {
 public:
  PeakProcessor(Globals* globals, ParametresAnalyseur const& params, int channel, int inputIndex);
  PeakProcessor(PeakProcessor const&) = delete;
  PeakProcessor& operator=(PeakProcessor const&) = delete;

  // Sizes the buffers for frames of fftSize points at sampleRate Hz.
  void setSize(int fftSize, double sampleRate);
  // Clears the state carried from frame to frame; sizes are kept.
  void reset();

  Globals* mGlobals;  // not owned
  int mInputIndex;
  int mFftSize = 0;
  double mSampleRate = 0.0;
  double mInvSampleRate = 0.0;
  float mBinWidth = 0.0f;
  bool mPeakMode = false;  // transient remix on ("-P1", "-P2")
  bool mRemixFlag = true;  // per-frame transient-remix flag, set again by reset
  LorvekVector<float> mRelaxFactor;  // per bin, N/2+1 with relaxation
  LorvekVector<float> mRelaxGain;
  LorvekVector<float> mLastPha;  // per bin: the previous frame's phases
  LorvekVector<cplx<float>> mShiftedCplx;   // spectrum built by peak shifting
  LorvekVector<cplx<float>> mShiftedCplx2;  // its companion, copied into the frame
  bool mFirstFrame = true;
  float mPeakReplaceLimit = 10.0f;        // gain limit of the peak replacement ("-vu_rep")
  ParameterHandler<false> mAmpFacParam;   // transient remix: amplitude factor ("-td_ampfac")
  ParameterHandler<false> mRelaxParam;    // relaxation ("-td_relax")
  ParameterHandler<false> mRelaxToParam;  // relaxation target ("-td_relaxto")
};

QLN_END_NAMESPACE
