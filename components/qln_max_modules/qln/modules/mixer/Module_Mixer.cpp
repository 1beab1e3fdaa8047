// The mixer's identity and wiring.
#include "qln/modules/mixer/Module_Mixer.h"

#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

ModuleID Module_Mixer::mMixerID;

Module_Mixer::Module_Mixer(Globals* globals, ModuleTypesE type, int32_t channel) {
  mName = "mixer module";
  mGlobals = globals;
  mType = type;
  mTrack = channel;
  mSex = bi;
}

Module* Module_Mixer::matchesType(ModuleID const& id) { return &id == &mMixerID ? this : nullptr; }

// Without a model there is nothing to mix: the step reports the end of the first input.
int32_t Module_Mixer::run(bool) { return mInput && mInput->fhead.mEndOfInput ? ISEOF : ISZERO; }

DataFrame* Module_Mixer::connect(DataFrame*) { return nullptr; }

QLN_END_NAMESPACE
