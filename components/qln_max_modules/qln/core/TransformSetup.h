// The transformation set-up: a host's settings and feature switches become the records,
// the records an engine argument vector, and the vector a handle with its real-time slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qln/core/ArgumentVector.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class QLNConfigInfo;

struct ICPSParams {
  int32_t mNumChannels = 1;       // the engine's channel count ("-numC")
  std::vector<int32_t> mChannels;  // channels coupled in phase
};

struct BasicProcessingParams {
  int32_t mKind = 2;  // not read
  int32_t mWindowSize = 0;
  int32_t mFftOversampling = 0;  // doublings of the FFT size over the window
  int32_t mSoundRate = 0;
  int32_t mProcessingRate = 0;  // 0 or the sound's rate: no resampling ahead of the engine
  int32_t mOutputRate = 0;      // 0: derived
  bool mOutputAtSoundRate = false;
  ICPSParams mIcps;
  bool mShapeInvariance = false;
  int32_t mTranspositionMode = 3;  // 0, 1, 2 for "-transmo"; 3 no transposition flags
  int32_t mRemixMode = 0;          // 0 off, 1 sinusoid/noise remix, 2 with "-vu_res"
  bool mTransientRemix = false;
};

struct OSControlParams {
  double mOversamp = 4.0;
  double mOversampStartup = 4.0;
  double mSyntSkip = 4.0 / 0.75;
};

struct TransposeParams {
  double mResM = 1200.0;  // largest transposition, cents
  double mResS = 50.0;
};

struct TransDetectParams {
  double mThresh = 1.4;
  double mG = 2.5;
  double mMinRen = 0.0;
  double mMinOff = 0.0;
  double mBandLow = 0.0;
  double mBandHigh = -1.0;
  double mNumEnt = 10.0;
  double mMinA = 0.0;
  double mHOff = 0.4;
  double mHis = -1.0;
  double mEvExp = 2.0;
  double mDurFac = 1.0;
  double mHarmBd[5] = {1.5, -1.0, 1.0, 0.9, 0.0};
  int32_t mInt = 5;
  int32_t mEvStre = 1;
  int32_t mHarmBdMode = 0;
  bool mNoSync = true;
  bool mExtendedOutput = false;  // the multi-analysis's transient records: "-OTE"
  bool mPhaseMode2 = false;
};

struct VufParams {
  double mVuf = -4.0;  // written only when negative
  double mNumEnt = 6.0;
  double mRth = 0.3;
  double mFrLow = 4000.0;
  double mFrHigh = 12000.0;
  double mFac = 1.0;
};

struct MA_EnvelopeParams {
  double mTEnvValue = 2.0;
  int32_t mEnvMode = 513;
  int32_t mEnvType = 0;  // 0 true envelope, 2 LPC
  bool mEnvPres = false;
  bool mEnvScale = false;
  bool mEnvRd = false;
  bool mEnvGlMrk = false;
};

enum Transposition_Mode_E { eTransTime = 0, eTransAuto = 1, eTransFreq = 2 };
enum MeanEnv_Mode_E { eMeanPower = 0, eMeanEnergy = 1, eMeanLoudness = 2 };

// The records the switch word selects; a record that is not passed is left off.
struct TransformRecords {
  BasicProcessingParams bp;
  OSControlParams os;
  TransposeParams tp;
  TransDetectParams td;
  VufParams vp;
  MA_EnvelopeParams ep;
  bool passTp = false, passTd = false, passVp = false, passEp = false;
  bool preroll = false;
};

// The argument vector of a transformation and what the handle needs of it.
struct TransformPlan {
  ArgumentVector args;
  int window = 0;      // after resampling
  int rate = 0;        // processing rate
  bool resample = false;
  int resampleBlock = 0;
  int f0MaxIdx = -1, lpcOrderIdx = -1, rescaleIdx0 = -1, rescaleIdx1 = -1, warpIdx = -1, rdIdx = -1;
  int vuErrLevIdx = -1, sinRemixIdx = -1, noiseRemixIdx = -1;
  int tdAmpFacIdx = -1, tdRelaxIdx = -1, tdRelaxToIdx = -1;
};

// Records from the switch word; an unknown transposition mode with bit 0x2 throws QLNError.
TransformRecords transformRecords(int channels, int windowSize, int fftOversampling, int soundRate, int rate2,
                                  double maxTransposition, OSControlParams const& os, int switches, int mode,
                                  bool rate2IsOutputRate);
// The argument vector; throws QLNError for an unsuitable envelope type or an inter-channel
// list that does not fit.
TransformPlan planTransform(BasicProcessingParams const& bp, OSControlParams const& os, TransposeParams const* tp,
                            TransDetectParams const* td, VufParams const* vp, MA_EnvelopeParams const* ep);

void addEnvelopeArgs(MA_EnvelopeParams const& ep, MeanEnv_Mode_E meanMode, bool trueEnvelope, ArgumentVector& args,
                     int& f0MaxIdx, int& lpcOrderIdx, int& rescaleIdx0, int& rescaleIdx1, int& warpIdx, int& rdIdx);
void addTransientArgs(TransDetectParams const& td, ArgumentVector& args);
// "-td_ampfac", "-td_relax" and "-td_relaxto", each with its slot.
void addTransientRemixSlots(ArgumentVector& args, int& ampFacIdx, int& relaxIdx, int& relaxToIdx);
void addVufArgs(VufParams const& vp, ArgumentVector& args);
// "-icps" and "1500,c1,c2,..." when several channels are coupled; the text must fit
// `bufferSize` bytes with its terminating zero, else QLNError.
void addICPSArg(ICPSParams const& icps, ArgumentVector& args, unsigned bufferSize);
// "1500" followed by ",c" for each channel; QLNError with `overflowText` when the text and its
// terminating zero would not fit `bufferSize` bytes.
std::string icpsText(std::vector<int32_t> const& channels, unsigned bufferSize, char const* overflowText);

// The plan's slot indices into the handle; a declared warp starts as the identity on
// {0, rate} (InternalError when it cannot be set).
void takePlanSlots(QLNConfigInfo& h, TransformPlan const& plan);

// The handle, or null with the reason in the error store; nothing is thrown.
QLNConfigInfo* init_cf_transform(int channels, int windowSize, int fftOversampling, int soundRate, int rate2,
                                 double maxTransposition, OSControlParams const& os, int outBufferFrames, int switches,
                                 int mode, bool rate2IsOutputRate);
QLNConfigInfo* init_cf_transform(BasicProcessingParams const& bp, OSControlParams const& os, TransposeParams const* tp,
                                 TransDetectParams const* td, VufParams const* vp, MA_EnvelopeParams const* ep,
                                 int outBufferFrames, bool preroll);

QLN_END_NAMESPACE
