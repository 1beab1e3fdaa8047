// The factory of the mixer with the addition model.
// Until the module exists, its factory refuses.
#include "qln/modules/mixer/mixer_factories.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_spadd(Globals*, char const*, Parametres*, int) { throwModuleNotAvailable("spectral addition mixer"); }

QLN_END_NAMESPACE
