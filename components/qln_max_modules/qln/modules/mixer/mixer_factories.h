// Factories of the mixer with its addition, multiplication or cross-synthesis model.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;
class Parametres;

// `coefficients`: the coefficient file or real-time selector text; null for the product.
Module* new_spadd(Globals* instance, char const* coefficients, Parametres* params, int channel);
Module* new_spmul(Globals* instance, char const* coefficients, Parametres* params, int channel);
Module* new_cross(Globals* instance, char const* coefficients, Parametres* params, int channel);

QLN_END_NAMESPACE
