// The memory analysis-data output channel's factory.
// Until the module exists, its factory refuses.
#include "qln/modules/ocanal/ocanal_factories.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_ocanal_data_mem(Globals*, int) { throwModuleNotAvailable("memory analysis data output channel"); }

QLN_END_NAMESPACE
