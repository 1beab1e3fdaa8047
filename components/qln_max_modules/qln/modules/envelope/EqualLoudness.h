// Equal-loudness contours of ISO 226:2003 turned into one loudness weight per spectrum bin,
// for a bin count, a bin spacing and a loudness level. One per engine instance, shared by
// its envelope processors.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

template <class T>
class EqualLoudness {
 public:
  // Number of contour frequencies: the 29 of the standard's table, then 18000 Hz.
  static constexpr int kRows = 30;

  // Fills the four tables; the level-dependent vectors stay empty until setWeights.
  EqualLoudness();
  EqualLoudness(EqualLoudness const&) = delete;
  EqualLoudness& operator=(EqualLoudness const&) = delete;

  // Weights of bins 0 .. nBins - 1 spaced binHz apart at `level` phon (clamped to 0 .. 90,
  // not a number: 0). Without `normalise` the most sensitive bin weighs exactly 1; with it
  // each weight vector sums to 1. nBins below 1 throws lorvek::error after mLevel, mAF and
  // mLp are updated.
  void setWeights(int nBins, T binHz, T level, bool normalise);

  LorvekVector<T> const& ampWeights() const { return mAmpWeights; }
  LorvekVector<T> const& powWeights() const { return mPowWeights; }
  int weightCount() const { return mAmpWeights.size(); }

  LorvekVector<T> mFreqs;   // Hz, ascending
  LorvekVector<T> mAlphaF;  // exponent of loudness perception
  LorvekVector<T> mLU;      // linear transfer function normalised at 1000 Hz, dB
  LorvekVector<T> mTF;      // threshold of hearing, dB
  LorvekVector<T> mAF;      // A_f at the last level
  LorvekVector<T> mLp;      // sound pressure level at the last level, dB
  T mLevel = T(0);          // phon, after clamping
  LorvekVector<T> mAmpWeights;
  LorvekVector<T> mPowWeights;  // squares of the amplitude weights (each normalised on its own)
};

extern template class EqualLoudness<float>;

QLN_END_NAMESPACE
