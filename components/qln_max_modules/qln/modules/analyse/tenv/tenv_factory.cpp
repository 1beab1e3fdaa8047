// The factory of the analysis module running the true-envelope method (also for "tenv_inv").
// Until the module exists, its factory refuses.
#include "qln/modules/analyse/tenv/tenv_factory.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_tenv(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("true envelope analysis"); }

QLN_END_NAMESPACE
