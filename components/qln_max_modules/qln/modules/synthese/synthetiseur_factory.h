// The factory of a channel's synthesis module.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;

Module* new_synthetiseur(Globals* instance, int channel);

QLN_END_NAMESPACE
