// The frame in which the FFT analysis keeps one analysed frame while it waits in the
// look-ahead store: analysis data plus transient state, transient copies and work spectra.
#pragma once

#include "lorvek/lorvek_indices.h"
#include "qln/modules/frames/DataFrameAna.h"

QLN_BEGIN_NAMESPACE

class AnaFrame : public DataFrameAna {
 public:
  AnaFrame(int size, int code, bool, FrameAllocator const& alloc = FrameAllocator());
  explicit AnaFrame(FrameAllocator const& alloc = FrameAllocator());
  AnaFrame(AnaFrame const& other);

  DataFrame* clone() const override;
  ~AnaFrame() override;
  DataFrame& assignTo(DataFrame const& other) override;
  // What assignTo(source) makes of this frame, for a source that is not read again before it
  // is recycled: its data block and sinusoidal spectrum change hands instead of being copied,
  // and it keeps this frame's former ones, sized and viewed as a frame, for its next use to
  // overwrite. Nothing is allocated.
  AnaFrame& takeOver(AnaFrame& source);

  // Resets what describes one analysed frame; work spectra and their flags are kept.
  void clearAnaFrame();
  // Resets the whole frame for a new input frame; a caller that writes every sample of mBD
  // next leaves them out (`samples` false), one that replaces mFre whole leaves out the
  // frequencies (`frequencies` false).
  void clearData(bool samples = true, bool frequencies = true);

  static constexpr double kNoTime = 4611686018427387904.0;  // 2^62

  // The transient state. mTransMask holds the frame's own transient bins, mTransientMask the
  // bins the transient covers; mTransFlag0, 2, 4 are active, ended and after silence, and
  // mTransMeasure1, 2 the relative and amplitude levels.
  void clearTransientState();
  // Takes over `source`'s state, widens the mask over this frame's peaks and raises the
  // amplitude level to this frame's within `band`; returns the level.
  float extendState(AnaFrame const* source, lorvek::Range<int> const& band, bool join);
  void extendTransient(LorvekVector<unsigned char> const& mask, bool join);
  float maskedPeakLevel(lorvek::Range<int> const& band) const;
  void copyTransientState(AnaFrame const* source);
  bool testTransientFlags(bool withRestart) const { return mAttack || (withRestart && mRestart); }
  // Whether this frame's attack or restart wins against `other`'s; `mode` holds the
  // evaluation bits of "-td_evstre".
  bool dominatesTransient(AnaFrame const* other, int mode) const;
  float amplitudeScale() const { return 2.0f * fhead.mWinNormFact; }

  double mTransPos = 0.0;
  double mTransStart = kNoTime;   // none while 2^62
  double mTransEnd = -kNoTime;    // none while -2^62
  LorvekVector<float> mTdAmp;
  LorvekVector<cplx<float>> mTdOriCplx;
  LorvekVector<float> mTdFre;
  LorvekVector<float> mTdPha;
  LorvekVector<unsigned char> mTdBinMask;
  float mRawVuf = 0.0f;
  float mVufAux2 = 0.0f;               // harmonic part of the raw cut-off, Hz
  LorvekVectorDC<double> mvF0Track;  // f0 values spread evenly over the window, Hz
  LorvekVector<float> mReassA;
  LorvekVector<float> mReassB;
  LorvekVector<float> mEnvAmp;
  LorvekVector<float> mEnvSpec;
  LorvekVector<unsigned char> mTpMask;
  LorvekVector<unsigned char> mTdBands;
  LorvekVector<unsigned char> mTransMask;
  float mTransMeasure1 = 0.0f;
  float mTransMeasure2 = 0.0f;
  bool mReassReady = false;
  bool mEnvSpecReady = false;
  bool mNormalise = false;
  bool mTransFlag0 = false;
  bool mAttack = false;
  bool mTransFlag2 = false;
  bool mRestart = false;
  bool mTransFlag4 = false;

 private:
  void assignAnaFrame(DataFrame const& other, DataFrame* donor);
};

QLN_END_NAMESPACE
