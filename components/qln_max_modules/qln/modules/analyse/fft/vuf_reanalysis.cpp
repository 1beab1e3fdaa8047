// The re-analysis of a frame for its cut-off: a copy of the frame's signal whose pitch glide
// is flattened or whose amplitude trend is removed, analysed and classified in a scratch frame.
#include "qln/modules/analyse/fft/Fft.h"

QLN_BEGIN_NAMESPACE

bool Fft::reanalyseForVuf(AnaFrame const*, float, int&) { return false; }

QLN_END_NAMESPACE
