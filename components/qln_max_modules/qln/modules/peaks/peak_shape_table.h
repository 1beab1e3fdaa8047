// The engine instance's table of peak-shape models of one input: made once, by the first
// module of the input that connects and needs it.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;

// Builds one model per window of the input's ladder for an FFT of fftSize points, under the
// input's window mutex, unless the table's first model exists. zeroPadding is the peak
// model's total zero padding; each window gets max(1, zeroPadding / (fftSize / length)).
void fillPeakShapes(Globals& g, int input, int fftSize, int zeroPadding, int templateCount, double maxSlope);

QLN_END_NAMESPACE
