// The factory of the analysis module running the FFT analysis method.
// Until the module exists, its factory refuses.
#include "qln/modules/analyse/fft/fft_factory.h"

#include "qln/core/ModuleNotAvailable.h"

QLN_BEGIN_NAMESPACE

Module* new_fft(ParametresAnalyseur*, Globals*, int, int) { throwModuleNotAvailable("fft analysis"); }

QLN_END_NAMESPACE
