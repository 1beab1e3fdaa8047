// The factory of the analysis module running the fundamental-frequency analysis.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;
class ParametresAnalyseur;

Module* new_f0(ParametresAnalyseur* params, Globals* instance, int channel, int input);

QLN_END_NAMESPACE
