// One analysed FFT frame in every representation at once: own storage for the complex,
// trend and amplitude/phase forms and the reassignment data, with the views pointed at it.
#pragma once

#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

class FftFrame : public DataFrame {
 public:
  explicit FftFrame(int size, FrameAllocator const& alloc = FrameAllocator());

  DataFrame* clone() const override;
  ~FftFrame() override;
  DataFrame& assignTo(DataFrame const& other) override;

  // n+2 floats of amplitude/phase pairs (new values 0); mAmp views the n/2+1 amplitudes when
  // `amp`, mPha the n/2+1 phases when `pha`; a view not asked for is empty.
  void initAmpPha(int n, bool amp, bool pha);
  // No complex form: the store emptied and mCplx viewing none of it.
  void clearCplx();
  // Hands the amplitude/phase pairs to `frame` as its data block (DataFrame::takeBlock), for a
  // reader that takes them whole: the store then holds the frame's former values, its views
  // re-pointed, until the next conversion overwrites every pair. False, nothing changed, where
  // only a copy will do.
  bool handAmpPhaTo(DataFrame& frame);

  LorvekVector<cplx<float>> mCplxStore;   // the complex form; mCplx looks into it
  LorvekVector<cplx<float>> mTrendStore;  // the trend form, N/2 values when asked for
  LorvekVector<float> mAmpPhaStore;       // interleaved amplitude/phase; mAmp, mPha view it
  LorvekVector<float> mFreqReass;         // "FR", N/2 + 1 values
  LorvekVector<float> mTimeReass;         // "TR", N/2 + 1 values
  LorvekVector<float> mDD;                // "DD", N/2 + 1 values
  float mEnergyNormFact = -1.0f;          // window's energy normalisation; -1 unset

 private:
  FftFrame(bool hasExt, FrameAllocator const& alloc);
  // Points the views at this frame's own storage after an assignment from `other`.
  void rebindViews(DataFrame const& other);
};

QLN_END_NAMESPACE
