// The factory of the analysis module running the LPC method (also for "dap", "lpc_inv" and "dap_inv").
// Until the module exists, its factory refuses.
#include "qln/modules/analyse/lpc/lpc_factory.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_lpc(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("lpc analysis"); }

QLN_END_NAMESPACE
