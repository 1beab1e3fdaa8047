// The memory analysis-data input channel's factory.
// Until the module exists, its factory refuses.
#include "qln/modules/icanal/icanal_factories.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_canal_data_mem(Globals*, ParametresCanal*, ParametresAnalyseur*, int, int) { throwModuleNotAvailable("memory analysis data input channel"); }

QLN_END_NAMESPACE
