// The sound input channel that reads the engine's input ring ("num-mem"): one analysis frame
// per step, cut at a read position that stretch and transposition advance.
#pragma once

#include "qln/modules/icanal/Module_Canal.h"

QLN_BEGIN_NAMESPACE

class ParametresCanal;

class Canal_Num_Mem : public Module_Canal {
 public:
  // Channel `channel` (0-based) of input `canal`; `p` is that input's channel record.
  Canal_Num_Mem(Globals* g, ParametresCanal* p, int channel, int canal);
  ~Canal_Num_Mem() override;

  int32_t run(bool newInput) override;
  void print() override;
  int get_depl(double& out) override;

  double increment() const { return mIncrement; }
  int64_t startSample() const { return mStartSample; }

 private:
  // The control values of the step into the output frame's header.
  void writeControls();

  double mIncrement = 32.0;  // samples: the fixed analysis step
  // The engine's user data at the end of the last step, carried by the next frame.
  LorvekVectorDC<double> mUserData;
  bool mAtBpfTime = false;
  double mNextBpfTime = 0.0;  // seconds
};

// The sound input channel of channel `channel` of input `canal` ("num-mem" inputs only).
Module* new_canal_num_mem(Globals* g, ParametresCanal* p, int channel, int canal);

QLN_END_NAMESPACE
