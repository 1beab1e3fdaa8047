// The instances of the per-bin filters and the phase decoding that the library carries beside
// those its envelope processors make themselves.
#include "qln/modules/envelope/decodePhaseNewPC.h"
#include "qln/modules/envelope/filterFreqLim.h"

// Holds no logic of its own: each line makes the compiler emit one template body from the two
// headers for a fixed set of containers, so other code can link to it.
QLN_BEGIN_NAMESPACE

template void filterFreqLim(VectorSlice<float> const&, LorvekVector<float>&, float, double, LorvekVectorDC<float>&);
// applyEnv passes a LorvekVectorDC input with a LorvekVector state, a different instance from
// these two.
template void filterFreqLim(VectorSlice<float> const&, VectorSlice<float>&, float, double, LorvekVectorDC<float>&);

template void filterFreq(LorvekVector<float> const&, LorvekVector<float> const&, double, LorvekVectorDC<float>&);
template void filterFreq(LorvekVectorDC<float> const&, LorvekVector<float> const&, double, LorvekVectorDC<float>&);
template void filterFreq(VectorSlice<float> const&, LorvekVector<float> const&, double, LorvekVectorDC<float>&);
template void filterFreq(VectorSlice<float> const&, VectorSlice<float> const&, double, LorvekVectorDC<float>&);

// Input and output containers vary separately, so a new pairing needs its own line, and one
// argument list may be explicitly instantiated only once in a program.
template void decodePhaseNewPC(LorvekVector<float> const&, LorvekVector<float>&);
template void decodePhaseNewPC(LorvekVectorDC<float> const&, LorvekVector<float>&);
template void decodePhaseNewPC(LorvekVectorDC<float> const&, LorvekVectorDC<float>&);
template void decodePhaseNewPC(VectorRange<float> const&, LorvekVector<float>&);
template void decodePhaseNewPC(VectorSlice<float> const&, LorvekVector<float>&);
template void decodePhaseNewPC(VectorSlice<float> const&, VectorSlice<float>&);

QLN_END_NAMESPACE
