// How one engine input is read: source, reading range, analysis window and step, channel
// selection, reading mode and the per-input texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Module;

// 2^62 in either member of a time value (seconds, samples) marks it as not given.
constexpr double kTimeNotSetSeconds = 4611686018427387904.0;
constexpr int64_t kTimeNotSetSamples = int64_t(1) << 62;

class ParametresCanal {
 public:
  explicit ParametresCanal(int index)
      : mSourceName(index == 0 ? "stdin" : ""), mWinSamples(index == 0 ? 1024 : 0), mInputIndex(index) {}
  ParametresCanal(ParametresCanal const&) = delete;
  ParametresCanal& operator=(ParametresCanal const&) = delete;

  // Source and reading range. Texts are copies of the argument words; empty: not given.
  std::string mSourceName;  // "stdin" for input 0; "-" is the memory input of the interface
  std::string mSourceStr;   // copy taken when the sound input channel is made
  double mBeginSeconds = kTimeNotSetSeconds;
  int64_t mBeginSamples = kTimeNotSetSamples;
  double mEndSeconds = kTimeNotSetSeconds;
  int64_t mEndSamples = kTimeNotSetSamples;
  uint64_t mReservedWord = 0;  // carried for the input channel

  // Analysis window and step.
  std::string mStepFile;       // file given with "-I" after a step kind
  bool mCentredWindow = true;  // the first window is centred on the reading start
  double mStepSamples = 32.0;
  double mStepSeconds = 0.0;
  int32_t mWinSamples;         // 1024 for input 0, 0 for input 1
  int32_t mMaxWinSamples = 0;  // larger window of the two inputs
  double mWinSeconds = 0.0;
  double mMaxWinSeconds = 0.0;
  double mSampleRate = -1.0;   // -1: taken from the source
  std::string mAutoWindowArg;
  bool mAutoWindow = false;
  bool mNeedsF0 = false;       // an f0 file is required

  // Channel selection and reading mode.
  bool mChanSelected = false;
  bool mStepDefault = true;    // no step given yet: derived from the window
  bool mSyncPc = false;
  bool mUSwitch = true;        // cleared by "-U", "-u"
  int32_t mChannelSel = 0;     // selected channel, 0-based
  std::string mMixList;
  int32_t mInputIndex;         // 0 or 1
  std::string mReadMode;       // window kind, "-", step kind, e.g. "num-num"
  std::string mWinKind = "num";
  std::string mStepKind = "num";
  double mCanalTValue = 0.0;   // "-t"; 0 gives 0.1
  bool mKeepChannels = false;  // analyse the selected channel, keep all
  std::vector<Module*>* mInputVector = nullptr;  // the instance's mInputShared of this input
  float mReservedValueA = 4.0f;  // carried for the input channel, as the next one
  float mReservedValueB = 0.5f;
  int32_t mChannelCount = 0;   // 0: not known, readers take the instance's mNumChannels
  bool mPosStepSynth = false;
  int32_t mParOver = 1;        // parallel overlap count, the same for both inputs

  // Per-input texts.
  std::string mF0File;
  std::string mReservedText;   // carried for the input channel
  std::string mVuf;            // voiced/unvoiced cut-off: number, breakpoint file or "@N@"
  std::string mFilePattern;
  std::vector<std::string> mFilePatternValues;

  // Read by the sound input channel; no option sets them.
  bool mCentreOnStart = true;     // the first window is centred on the start sample
  bool mExactStart = false;       // the first window begins at the start sample
  int32_t mSubSegments = 1;       // sub-segments of an automatic step
  double mProgressInterval = 0.0; // seconds between progress reports; 0: no clock
};

QLN_END_NAMESPACE
