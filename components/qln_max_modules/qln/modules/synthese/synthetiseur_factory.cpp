// The factory of a channel's synthesis module.
#include "qln/modules/synthese/synthetiseur_factory.h"

#include "qln/modules/synthese/Module_Synthese.h"

QLN_BEGIN_NAMESPACE

Module* new_synthetiseur(Globals* instance, int channel) { return Module_Synthese::make(instance, channel); }

QLN_END_NAMESPACE
