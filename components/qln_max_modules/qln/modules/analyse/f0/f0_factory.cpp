// The factory of the analysis module running the fundamental-frequency analysis.
// Until the module exists, its factory refuses.
#include "qln/modules/analyse/f0/f0_factory.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_f0(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("f0 analysis"); }

QLN_END_NAMESPACE
