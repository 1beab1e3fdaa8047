// Analysis data frames: construction with their reservations, clearing and assignment.
#include "qln/modules/frames/DataFrameAna.h"

#include "qln/modules/frames/vector_copy.h"

// Manages the lifetime of a frame's analysis results beside the base frame's spectrum.
// Construction and assignment both let the base class act first, then handle the analysis members.
// Cloning runs through the copy constructor into assignTo, which shares its work with
// assignAnaFrom; there the source's tag decides between copying the analysis data and clearing it.
QLN_BEGIN_NAMESPACE

DataFrameAna::DataFrameAna(int size, int code, FrameAllocator const& alloc) : DataFrame(size, code, true, alloc) {
  mFrameTag = eTagDataFrameAna;
  resizeAna(size);
}

DataFrameAna::DataFrameAna(FrameAllocator const& alloc) : DataFrame(true, alloc) { mFrameTag = eTagDataFrameAna; }

DataFrameAna::DataFrameAna(DataFrameAna const& other) : DataFrame(true) {
  mFrameTag = eTagDataFrameAna;
  assignTo(other);
}

DataFrameAna::~DataFrameAna() = default;

DataFrame* DataFrameAna::clone() const { return new DataFrameAna(*this); }

// Only room is reserved here. For n = 1024 that is 512 bins per complex spectrum, 513 values per
// mask or phase envelope and 256 sinusoids. mCode must already be set, since it decides whether
// the spectral vectors get room.
void DataFrameAna::resizeAna(int n) {
  int const h = n / 2;
  int const q = n / 4;
  if ((mCode & kFrequencyCodes) || mCode == eCodeNotSet) {
    mOriCplx.reserve(h);
    mvOriCplx_Sin.reserve(h);
    mvOriCplx_Res.reserve(h);
    mEnv.mData.reserve(n);
    mEnvPha.mData.reserve(h + 1);
    mExSourceFilAmp.mData.reserve(h + 1);
    mExSourcePha.mData.reserve(h + 1);
    mTransientMask.reserve(h + 1);
    mSinFreq.reserve(q);
    mSinAmp.reserve(q);
    mSinPha.reserve(q);
    mSinSlope.reserve(q);
  }
  // The peak lists get room whatever the code is.
  mMaxPos.reserve(q + 3);
  mMinPos.reserve(q + 4);
  mPeakBorders.reserve(q + 4);
}

void DataFrameAna::clearDataAna() {
  // In the scalars and weights -1 marks a value as not measured, so zero stays a real result.
  mWinEnergyNorm = -1.0f;
  mOriCplxRefPos = 0;
  mOriCplx.clear();
  mvOriCplx_Sin.clear();
  mvOriCplx_Res.clear();
  mSinFreq.clear();
  mSinAmp.clear();
  mSinPha.clear();
  mSinSlope.clear();
  mEnv.mData.clear();
  mEnvPha.mData.clear();
  mExSourceFilAmp.mData.clear();
  mExSourcePha.mData.clear();
  mExSourceFilGain = -1.0f;
  mMaxPos.clear();
  mMinPos.clear();
  mPeakBorders.clear();
  mTransientMask.clear();
  for (float& w : mEnvWeights) w = -1.0f;
}

void DataFrameAna::copyAnalysisData(DataFrameAna const& s) {
  mWinEnergyNorm = s.mWinEnergyNorm;
  copyVector(mOriCplx, s.mOriCplx);
  mOriCplxRefPos = s.mOriCplxRefPos;
  copyVector(mvOriCplx_Sin, s.mvOriCplx_Sin);
  copyVector(mvOriCplx_Res, s.mvOriCplx_Res);
  copyVector(mSinFreq, s.mSinFreq);
  copyVector(mSinAmp, s.mSinAmp);
  copyVector(mSinPha, s.mSinPha);
  copyVector(mSinSlope, s.mSinSlope);
  mEnv = s.mEnv;
  mEnvPha = s.mEnvPha;
  mExSourceFilAmp = s.mExSourceFilAmp;
  mExSourcePha = s.mExSourcePha;
  mExSourceFilGain = s.mExSourceFilGain;
  copyVector(mMaxPos, s.mMaxPos);
  copyVector(mMinPos, s.mMinPos);
  copyVector(mPeakBorders, s.mPeakBorders);
  copyVector(mTransientMask, s.mTransientMask);
  for (int i = 0; i < 5; ++i) mEnvWeights[i] = s.mEnvWeights[i];
}

DataFrame& DataFrameAna::assignTo(DataFrame const& src) {
  if (&src != this) assignAnaFrom(src, nullptr);
  return *this;
}

void DataFrameAna::assignAnaFrom(DataFrame const& src, DataFrame* donor) {
  assignFrom(src, donor);
  // The tag must be tested before the cast. A source without analysis data clears this frame's,
  // which would otherwise describe the previous spectrum. Even with a donor these members are
  // copied, not exchanged.
  if (isAnalysisTag(src.mFrameTag)) copyAnalysisData(static_cast<DataFrameAna const&>(src));
  else
    clearDataAna();
}

QLN_END_NAMESPACE
