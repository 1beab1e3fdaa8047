// Type identity and the unconnected head behaviour shared by the input channels.
#include "qln/modules/icanal/Module_Canal_Base.h"

// Supplies the defaults of a module with nothing upstream: connect() ignores its argument and
// returns null, blocking is off and reading runs forwards. setHead() therefore marks the module
// connected itself, along with its type, channel and input.
QLN_BEGIN_NAMESPACE

ModuleID const Module_Canal_Base::mCanalBaseID;

Module* Module_Canal_Base::matchesType(ModuleID const& id) { return &id == &mCanalBaseID ? this : nullptr; }

DataFrame* Module_Canal_Base::connect(DataFrame*) { return nullptr; }

bool Module_Canal_Base::useBlocking() const { return false; }

bool Module_Canal_Base::is_forward() const { return true; }

void Module_Canal_Base::setHead(Globals* g, ModuleTypesE type, int channel, int canal) {
  mGlobals = g;
  mType = type;
  mTrack = channel;
  mCanal = canal;
  mSex = male;
  mConnected = 1;
}

QLN_END_NAMESPACE
