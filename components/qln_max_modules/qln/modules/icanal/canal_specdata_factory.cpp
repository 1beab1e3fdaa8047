// The spectral-data input channel's factory.
// Until the module exists, its factory refuses.
#include "qln/modules/icanal/icanal_factories.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_canal_specdata(Globals*, int, int, ParametresCanal*) { throwModuleNotAvailable("spectral data input channel"); }

QLN_END_NAMESPACE
