// The sound output channel's factory, in a file of its own so that code reading a channel's
// members links without it (tests give the chain factories of their own).
#include <memory>

#include "qln/core/Globals.h"
#include "qln/core/ParametresOcanalSon.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/ocanal/Ocanal_Mem.h"

QLN_BEGIN_NAMESPACE

Module* new_ocanal_mem(Globals* g, int channel) {
  std::unique_ptr<Ocanal_Mem> m(new Ocanal_Mem(g, channel));
  m->reset();
  ParametresOcanalSon const& out = g->mOcanal[0];
  if (out.mOutSampSize != 4 || out.mOutSampCode == 1)
    MessageDie("\n*** ERROR: %s\n", LookupMessage("ocanal-mem:unsupportedpacktype"));
  g->mInterfaceMode = true;
  return m.release();
}

QLN_END_NAMESPACE
