// Input channels of analysis data: spectra that the host streams in through the process
// call in place of sound (memory variant), one complex spectrum frame per step.
#pragma once

#include <cstdint>
#include <string>

#include "qln/modules/icanal/Module_Canal_Base.h"

QLN_BEGIN_NAMESPACE

class ParametresAnalyseur;
class ParametresCanal;
struct Module_Horloge;

class Module_Canal_Data : public Module_Canal_Base {
 public:
  static ModuleID const mCanalDataID;
  static constexpr double kUnknownTime = 4611686018427387904.0;  // 2^62: not known
  static constexpr int64_t kUnknownSample = int64_t(1) << 62;

  Module_Canal_Data(Globals* g, int channel, int canal, ModuleTypesE type);
  ~Module_Canal_Data() override;

  Module* matchesType(ModuleID const& id) override;

  int64_t framePos() const { return mFramePos; }

 protected:
  double mSampleRate = 0.0;
  Module_Horloge* mClock = nullptr;  // owned; none for memory input
  bool mFirstStep = true;
  double mStartTime = 0.0;
  int64_t mStartSample = 0;
  double mEndTime = kUnknownTime;
  int64_t mEndSample = kUnknownSample;
  int64_t mFramePos = 0;     // start sample of the current frame
  int32_t mWindowLength = 0; // M, samples
  int64_t mDuration = kUnknownSample;
  int32_t mFftSize = 0;      // N
  std::string mDataFileName;
};

// Spectra from memory: each step the input ring holds one complex spectrum of N + 2 floats
// per channel, interleaved as sound frames are; the frame times advance by the analysis step.
class Module_Canal_Data_Mem : public Module_Canal_Data {
 public:
  Module_Canal_Data_Mem(Globals* g, ParametresCanal* p, ParametresAnalyseur* a, int channel, int canal);

  int32_t run(bool newInput) override;
  void print() override;
  void reset() override;

  int32_t step() const { return mStep; }

 private:
  int32_t mStep = 0;  // S: samples the frame times advance per step
};

QLN_END_NAMESPACE
