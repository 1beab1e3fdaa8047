// The module that joins a channel's chain and a second input's chain into one frame stream.
// Here: what joining two patches needs of it; the mixing models come with the mixer itself.
#pragma once

#include <cstdint>

#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class Module_Mixer : public Module {
 public:
  static ModuleID mMixerID;

  // `type` is a mixer code (0x300 in the family bits).
  Module_Mixer(Globals* globals, ModuleTypesE type, int32_t channel);

  Module* matchesType(ModuleID const& id) override;
  int32_t run(bool newInput) override;
  // Does nothing: add_patch wires both inputs and the output frame.
  DataFrame* connect(DataFrame* in) override;

  DataFrame* mIn2 = nullptr;  // the second input's frame, not owned
  int32_t mFftSize = 0;       // output frame size minus 2
  double mBinWidth = 0.0;     // sample rate / mFftSize, Hz
};

QLN_END_NAMESPACE
