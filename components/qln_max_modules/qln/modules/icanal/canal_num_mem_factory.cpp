// The memory input channel's factory, in a file of its own so that code reading a channel's
// members links without it (tests give the chain factories of their own).
#include <new>

#include "qln/core/Globals.h"
#include "qln/core/ParametresCanal.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/icanal/Canal_Num_Mem.h"

QLN_BEGIN_NAMESPACE

Module* new_canal_num_mem(Globals* g, ParametresCanal* p, int channel, int canal) {
  if (p->mReadMode != "num-mem")
    MessageDie("%s", LookupMessage(p->mInputIndex != 0 ? "qln:badchantype2" : "qln:badchantype1"));
  try {
    return new Canal_Num_Mem(g, p, channel, canal);
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "new_canal_num_mem", e.what());
  }
}

QLN_END_NAMESPACE
