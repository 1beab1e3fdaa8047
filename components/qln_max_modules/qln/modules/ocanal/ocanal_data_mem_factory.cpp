// The analysis-data output channel's factory, in a file of its own so that code reading the
// channel's members links without it (tests give the chain factories of their own).
#include "qln/core/Globals.h"
#include "qln/modules/ocanal/Ocanal_Data_Mem.h"

QLN_BEGIN_NAMESPACE

Module* new_ocanal_data_mem(Globals* instance, int channel) {
  auto* m = new Ocanal_Data_Mem(instance, channel);
  instance->mInterfaceMode = true;
  return m;
}

QLN_END_NAMESPACE
