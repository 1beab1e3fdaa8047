// Factory of the memory analysis-data output channel: tagged analysis records into the
// instance's record queue (the sound output is in Ocanal_Mem.h).
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;

Module* new_ocanal_data_mem(Globals* instance, int channel);

QLN_END_NAMESPACE
