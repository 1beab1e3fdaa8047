// The memory analysis-data input channel's factory, in a file of its own as the other
// channels' are.
#include <new>

#include "qln/foundations/QLNMessages.h"
#include "qln/modules/icanal/Module_Canal_Data.h"
#include "qln/modules/icanal/icanal_factories.h"

QLN_BEGIN_NAMESPACE

Module* new_canal_data_mem(Globals* g, ParametresCanal* p, ParametresAnalyseur* a, int channel, int canal) {
  try {
    return new Module_Canal_Data_Mem(g, p, a, channel, canal);
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("general:bad_alloc"), "new_canal_data_mem", e.what());
  }
}

QLN_END_NAMESPACE
