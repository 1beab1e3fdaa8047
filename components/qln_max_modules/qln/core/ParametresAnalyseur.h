// Analysis parameters of one engine input, as the parser fills them and the analysis
// modules read them. Many settings stay text: a number, a breakpoint file or "@N@".
#pragma once

#include <cstdint>
#include <string>

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_matrix.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class ParametresAnalyseur {
 public:
  ParametresAnalyseur() = default;
  ParametresAnalyseur(ParametresAnalyseur const&) = delete;
  ParametresAnalyseur& operator=(ParametresAnalyseur const&) = delete;

  // Analysis type and its arguments.
  bool mAnaOn = false;           // an analysis is requested for the input ("-A", "-a")
  std::string mAnaType = "fft";  // "fft", "reasfft", "lpc", "tenv", "f0", "raw", ...
  int32_t mMaskBits = 6;         // mask type of the mask analysis (chartomask)
  int32_t mPicW = 2;             // width of the peak-picking analysis
  int32_t mAnaCode = 256;        // frame encoding: 256 complex, 512 amp/phase, 1024/2048 amp/freq
  std::string mWindowName = "hanning";  // analysis window, a window name of SWindow
  int32_t mFftSize = 0;          // 0: derived from the window
  int32_t mFftOversamp = 0;      // FFT size relative to the window; -1 when absolute
  std::string mF0Options;        // the argument after an f0 analysis type
  int32_t mTrueLpc = 0;          // 1: true-envelope LPC
  LorvekMatrix<float> mStabAr;   // discrete all-pole stability: rows (Hz, limit) by columns
  float mDapParam = 1.0f;
  int32_t mFreezeArg = 30;
  std::string mNewFreezeArg;

  // Transient detection, first group.
  std::string mTdMinRen;
  std::string mTdMinA;
  float mTdMinOff = 0.0f;
  bool mTdForceRelax = false;
  int32_t mTdEvStre = 1;         // bit-coded strength evaluation
  bool mTdKsc = false;
  float mTrFilt = 0.0f;
  float mTrVure = 1.0f;
  float mTrVure2 = 0.0f;
  int32_t mTransMode = 0;        // TranspositionModeE: 0 resampling, 1 automatic, 2 spectral
  bool mSynTr = false;
  bool mNOutSwitchA = false;     // set by the "-ON" data format
  bool mNOutSwitchB = false;
  bool mTransDetForOutput = false;
  bool mPhaseModeOn = false;
  bool mPhaseMode2 = false;
  bool mReservedSwitch = false;  // carried for the analysis modules
  std::string mTdAmpFac;
  std::string mTdRelax;
  std::string mTdRelaxTo;
  double mTdMaxKeep = -1.0;      // -1: not given
  std::string mEnvWarp;
  std::string mTdBeatPos;
  float mTdBeatPos0 = 1.0f;      // third number of "-td_beatpos"
  float mTdBeatPos1 = 0.1f;      // first number
  float mTdBeatPos2 = 0.015f;    // second number
  bool mEnvPl = false;

  // Transient detection, second group.
  float mTdEvExp = 2.0f;
  float mTdG = -1.0f;            // threshold factor G; "-td_conf" gives it as a confidence
  int32_t mTdHarmCriterion = 1;
  float mTdHarmThresh = -1.0f;
  float mTdHarmCoverage = 0.9f;
  float mTdNumEnt = 10.0f;
  float mTdThresh = 1.4f;
  int32_t mTdInt = 5;
  float mTdDurFac = 1.0f;
  float mTdAct = 2.0f;
  float mTdHoff = 0.5f;
  float mTdHis = -1.0f;
  float mPsFac = 0.5f;
  float mPdMinMax = 1.0f;
  float mTdBandLow = 0.0f;       // Hz
  float mTdBandHigh = -1.0f;     // Hz; 0 or less: no band
  int32_t mTdHarmBd = 0;
  float mTdHarmBwFac = 1.5f;
  float mTdHarmIntegration = 0.0f;

  // Voicing analysis, first group.
  std::string mVuRemix;
  bool mVuRes = false;
  int32_t mVuPeakSt = 200;
  double mVuPeakSt2 = 5.0;
  int32_t mVuPeakStPow = 2;      // 2 to the power of the third number of "-vu_peakst"
  int32_t mVuDem = 0;
  float mTdDeclick = -1.0f;

  // Peak, mask and formant analyses.
  float mPeakThreshFactor = 1.0f;  // linear gain, 10^(-d/20)
  float mFormantCount = 5.0f;
  float mReservedF0 = 0.0f;        // carried for the analysis modules, as the four below
  uint64_t mReservedW0 = 0;
  uint64_t mReservedW1 = 0;
  float mReservedF1 = 0.0f;
  float mReservedF2 = 0.0f;
  bool mOutIsData = false;         // the output carries analysis data

  // Envelope estimation.
  std::string mLpcOrder;           // a number, "a::b", a breakpoint file or "@N@"
  int32_t mEnvOrder = 30;
  double mEnvOrderF0 = -1.0;       // the order as a frequency in Hz; -1: not given
  bool mEnvOrderPlus = false;
  bool mNs = false;                // normalisation of the analysis
  bool mTdNoSync = false;
  bool mTrueEnv = false;
  bool mEnvP = false;
  float mEnvOrderArg = 2.0f;
  int32_t mEnvMo = 513;
  bool mDataOutFlagGiven = false;
  bool mOutLsf = false;            // LPC data output: false "-OE", true "-OL"
  int32_t mLsfOrder = 0;           // 0: not set ("-OL" gives 44)
  int32_t mLsfMethod = 0;          // 0: not set, else 1 or 2
  float mEnvF0Sc = 1.0f;
  int32_t mEnvCode = 260;          // 260 LPC, 267 true envelope, 269 discrete all-pole

  // Envelope transformation.
  bool mEnvTr = false;             // the envelope transposition is in Hz
  float mEnvTrVal = 0.0f;
  std::string mEnvScalPar;
  std::string mEnvScalPar2;        // "1" or "0", filled after the argument loop when empty
  std::string mTrueEnvOrder;
  bool mTrueEnvOrderF0Max = false; // mTrueEnvOrder is an f0 maximum
  int32_t mEnvScal = 0;
  double mEnvScalFreq = 700.0;

  // Glottal source.
  bool mEnvGl = false;
  bool mEnvGlMrk = false;
  int32_t mGciAlgorithm = 0;
  std::string mEnvRd;
  std::string mEnvGlPar1;
  std::string mEnvGlPar2;
  std::string mEnvGlPar3;
  std::string mEnvRdPar;
  std::string mEnvRdNew;
  std::string mEnvGlNew1;
  std::string mEnvGlNew2;
  std::string mEnvGlNew3;
  bool mKeepUV = false;            // letter T of "-keepUV"
  bool mKeepUV2 = false;           // letter D

  // Voicing analysis, second group.
  float mVuNumEnt = 6.0f;
  std::string mVuErrLev;
  float mVuRth = 0.3f;
  float mVuFac = 1.0f;
  std::string mVuF0Lim2;           // text after the comma
  std::string mVuF0Lim1;           // text before the comma
  float mVuFrLow = 4000.0f;        // Hz
  float mVuFrHigh = 12000.0f;      // Hz
  bool mVuRep = false;             // sinusoidal peaks rebuilt from the envelope
  float mVuRepVal = 10.0f;         // replacement gain
  LorvekVector<float> mVuRepSet;   // partial numbers of the replacement

  // Data output switches.
  bool mVufOut = false;
  bool mOutputEnv = false;
  bool mOutputVuf = false;
};

QLN_END_NAMESPACE
