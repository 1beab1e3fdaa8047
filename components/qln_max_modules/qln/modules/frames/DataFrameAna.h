// A frame that carries, besides its spectrum, what the analysis found: the analysed complex
// spectrum with its sinusoidal part and residual, peak lists and parameters, the envelopes.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/modules/envelope/EnvComponent.h"
#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna : public DataFrame {
 public:
  DataFrameAna(int size, int code, FrameAllocator const& alloc = FrameAllocator());
  explicit DataFrameAna(FrameAllocator const& alloc = FrameAllocator());
  DataFrameAna(DataFrameAna const& other);

  DataFrame* clone() const override;
  ~DataFrameAna() override;
  DataFrame& assignTo(DataFrame const& src) override;

  // Resets the analysis data (not the DataFrame part); capacities are kept.
  void clearDataAna();
  // Reserves the analysis vectors for a frame of size n; lengths are unchanged.
  void resizeAna(int n);

  // Shifts the bin frequencies of wide peak regions by multiples of the ambiguity step of
  // phase-advance frequencies, so that they run smoothly away from each peak.
  void unwrapFreqs(int fftSize);
  // Records in `map` where each peak region of this reference frame was moved.
  void prepPhaseReMap(LorvekVectorDC<int>& map, float binHz);
  // Fetches for every peak region the phases from where the reference frame's region lay.
  template <class V>
  void reMapPhaseBins(LorvekVectorDC<int> const& map, V& phases, LorvekVector<float>& work, float binHz);

  float mWinEnergyNorm = -1.0f;
  LorvekVector<cplx<float>> mOriCplx;
  int mOriCplxRefPos = 0;  // 0 not initialised, -1 as analysed, 1 phase-detrended
  LorvekVector<cplx<float>> mvOriCplx_Sin;
  LorvekVector<cplx<float>> mvOriCplx_Res;
  LorvekVector<double> mSinFreq;  // cycles per sample; -1 without estimate
  LorvekVector<double> mSinAmp;
  LorvekVector<double> mSinPha;
  LorvekVector<double> mSinSlope;
  EnvComponent<float, false> mEnv;
  EnvComponent<float, true> mEnvPha;
  EnvComponent<float, false> mExSourceFilAmp;
  EnvComponent<float, true> mExSourcePha;
  float mExSourceFilGain = -1.0f;  // mExSourceFilAmp is used only while this is above 0
  LorvekVector<int> mMaxPos;
  LorvekVector<int> mMinPos;
  LorvekVector<int> mPeakBorders;  // peak i covers bins [mPeakBorders[i], mPeakBorders[i+1])
  LorvekVector<unsigned char> mTransientMask;
  // Energy references measured before transposition (-1: not measured), at these indices.
  enum EnvWeightIndexE { eRefLowBandEner = 0, eRefWeightedEner = 1, eRefLoudness = 2 };
  float mEnvWeights[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};

 protected:
  // assignTo's work, with DataFrame::assignFrom's donor.
  void assignAnaFrom(DataFrame const& src, DataFrame* donor);

 private:
  void copyAnalysisData(DataFrameAna const& src);
  bool usableExt(char const* where) const;
};

extern template void DataFrameAna::reMapPhaseBins(LorvekVectorDC<int> const&, LorvekVector<float>&,
                                                  LorvekVector<float>&, float);
extern template void DataFrameAna::reMapPhaseBins(LorvekVectorDC<int> const&, LorvekVectorDC<float>&,
                                                  LorvekVector<float>&, float);

QLN_END_NAMESPACE
