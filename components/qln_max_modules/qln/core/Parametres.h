// General parameters of an engine instance: output, mixer and amplitude models, random
// phase, resampling, shape invariance, threads, inter-channel phase and cross-synthesis.
#pragma once

#include <cstdint>
#include <string>

#include "lorvek/lorvek_dense_vector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// A modulation range of the transposition: low and high are equal for a fixed value and
// differ for a random range.
struct ModulationParams {
  double mFreqLow = 0.0;
  double mFreqHigh = 0.0;
  double mAmpLow = 0.0;
  double mAmpHigh = 0.0;
  double mRangeExtra = 0.2;
};

class Parametres {
 public:
  Parametres() = default;
  Parametres(Parametres const&) = delete;
  Parametres& operator=(Parametres const&) = delete;

  // Mixing coefficients given as numbers.
  float mMixCoefX1 = 1.0f;  // "-X"
  float mMixCoefX2 = 0.0f;  // "-x"
  float mMixCoefY1 = 1.0f;  // "-Y"
  float mMixCoefY2 = 0.0f;  // "-y"
  float mMixCoefQ = 0.0f;   // "-q"

  // Output and mixer. The texts are copies: the caller's argument vector may be gone
  // before the instance is; an empty text means not given.
  std::string mOutputName = "stdout";  // "-" is the memory output of the interface
  std::string mMixerArg;               // coefficient file of the cross-synthesis mixer
  std::string mMixerName = "cross";
  std::string mMixerFile;              // coefficient file of the addition mixer, or "-X" text
  std::string mMixFileX2;              // texts of "-x", "-Y", "-y", "-q"
  std::string mMixFileY1;
  std::string mMixFileY2;
  std::string mMixFileQ;

  // Amplitude model.
  std::string mGainArg;                // tremolo frequency, gain file or filter argument
  std::string mGainName = "gainfollow";
  uint64_t mReservedWord = 0;          // carried for the amplitude modules
  float mGainValue = 1.0f;

  // Random phase.
  float mRndStVal = 0.3f;
  float mRndFf = 22000.0f;             // frequency limit in Hz
  float mRndSin = 0.0f;
  float mRndVoi = 0.0f;
  bool mRndCalcPoly = false;
  int32_t mGainMode = 0;               // tremolo shape: 0 sinus, 1 carre, 2 scie, 3 triangle
  float mEnvValueA = 6.0f;             // read by the envelope processor
  float mEnvValueB = 1.0f;             // read by the synthesis and the envelope processor
  bool mDilate = false;                // a time dilation was given
  double mResampleRate = 0.0;          // output sample rate of the resampling
  int32_t mUSwitchCopy = 1;            // mUSwitch of input 0, copied by the consistency check

  // Shape invariance.
  int32_t mShOvMod = 2;
  int32_t mShape = 0;                  // positive: on
  std::string mShRand;
  float mShIntTh = 0.9f;
  float mShAmpSumTh = 0.999f;
  bool mTranspGiven = false;

  // Resampler.
  double mResS = 70.0;
  double mResM = 0.0;

  int32_t mNumThreadLimit = 1;         // largest number of worker threads
  int32_t mReservedInt = 0;            // not used

  // Inter-channel phase synchronisation.
  double mIcpsArg = 0.0;               // frequency limit in Hz; positive: on
  LorvekVector<int> mIcpsChannels;     // 0-based channel list

  bool mRndVufKe = true;
  bool mRndVufKeSet = false;
  bool mRndForce = false;
  bool mForceOrigPhases = false;

  // Cross-synthesis.
  int32_t mMixerType = 768;            // 768 cross, 769 add, 770 mul, 786 amul, 802 pmul
  float mPsCross = 0.3f;
  bool mRamp = false;
  std::string mCrossExp;

  int32_t mSynSub = 0;                 // synthesis steps per analysis step; 0 counts as 1
  // Read by the synthesis, its shape-invariant delay and the envelope modification.
  LorvekVector<float> mSynVectorA;
  LorvekVector<float> mSynVectorB;
  LorvekVector<float> mSynVectorC;
  ModulationParams mModulation1;       // "-trmdlp"
  ModulationParams mModulation2;       // "-trmdle"
};

QLN_END_NAMESPACE
