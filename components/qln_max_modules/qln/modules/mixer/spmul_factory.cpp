// The factory of the mixer with the multiplication model.
// Until the module exists, its factory refuses.
#include "qln/modules/mixer/mixer_factories.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_spmul(Globals*, char const*, Parametres*, int) { throwModuleNotAvailable("spectral multiplication mixer"); }

QLN_END_NAMESPACE
