// The factory of a channel's synthesis module.
// Until the module exists, its factory refuses.
#include "qln/modules/synthese/synthetiseur_factory.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_synthetiseur(Globals*, int) { throwModuleNotAvailable("synthesis module"); }

QLN_END_NAMESPACE
