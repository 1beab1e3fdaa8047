// Factories of the input channels other than the memory sound input (Canal_Num_Mem.h):
// spectral or analysis frames handed in by the host, analysis data from memory.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class Module;
class ParametresAnalyseur;
class ParametresCanal;

// Spectral frames handed in by the host ("-memfullfft", "-memfft").
Module* new_canal_specdata(Globals* instance, int channel, int input, ParametresCanal* params);
// Analysis-data frames handed in by the host ("-memana").
Module* new_canal_analysisdata(Globals* instance, int channel, int input, ParametresCanal* params);
// Analysis data read from memory (source name "-").
Module* new_canal_data_mem(Globals* instance, ParametresCanal* params, ParametresAnalyseur* analysis, int channel,
                           int input);

QLN_END_NAMESPACE
