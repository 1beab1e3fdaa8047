// The factory of the analysis module running the true-envelope method (also for "tenv_inv").
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;
class ParametresAnalyseur;

Module* new_tenv(ParametresAnalyseur* params, Globals* instance, int channel, int input);

QLN_END_NAMESPACE
