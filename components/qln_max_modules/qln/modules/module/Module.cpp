// Default behaviour of the module base: connection bookkeeping, the connection print-out,
// and destruction of the owned output frame.
#include "qln/modules/module/Module.h"

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"

QLN_BEGIN_NAMESPACE

Module* Module::matchesType(ModuleID const&) { return nullptr; }

void Module::print() {
  ComplexMessage("\n%s\n", LookupMessage(mConnected == 1 ? "module:connected" : "module:unconnected"));
}

DataFrame* Module::connect(DataFrame* in) {
  mConnected = 1;
  // A chain's first module has no frame to read.
  if (in) {
    in->mReaders.push_back(this);
    if (mSex != female && mOutput) mOutput->fhead.mSampleRate = in->fhead.mSampleRate;
  }
  mInput = in;
  return in;
}

bool Module::useBlocking() const { return false; }

void Module::reset() {}

Module::~Module() {
  delete mOutput;
  mOutput = nullptr;
}

QLN_END_NAMESPACE
