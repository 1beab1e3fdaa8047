// The factory of the analysis module running the LPC method (also for "dap", "lpc_inv" and "dap_inv").
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;
class ParametresAnalyseur;

Module* new_lpc(ParametresAnalyseur* params, Globals* instance, int channel, int input);

QLN_END_NAMESPACE
