// The per-peak helpers shared by the parameter extraction, peak scaling and peak shifting:
// the first estimate of a peak's sinusoid and the complex template of a sinusoid.
#pragma once

#include "lorvek/lorvek_dense_vector.h"
#include "lorvek/lorvek_indices.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrameAna;
class Globals;
class PeakProcessor;
template <class T>
class PeakSLInfo2;

// Frequency (cycles per sample), amplitude, phase and slope of peak i: the model's quadratic
// fit on three bins for a well-formed peak, else the bin's frequency and phase with the
// amplitude of the peak's energy. A maximum on the first or last bin takes the bin estimate.
void estimateSinusoidalParams(PeakProcessor* pp, DataFrameAna const* ana, PeakSLInfo2<float> const* sl, int peak,
                              double& freq, double& amp, double& phase, double& slope);

// The spectrum of one sinusoid over bins [b0, b1] into out: the model's peak at binPos with
// slope * windowSize, zero outside the model's reach, scaled by amp over the fourth root of
// its normalised energy and rotated to `phase`.
void getCplxPeakForSlope(DataFrameAna const* ana, PeakSLInfo2<float> const* sl, Globals* g, double phase,
                         double slope, double binPos, lorvek::Range<int> const& bins,
                         LorvekVector<cplx<float>>& out, float amp, double windowSize, float ampFactor);

// The model's estimator (false without a model) and templates.
bool modelAbeSmithEst(PeakSLInfo2<float> const* sl, double laM, double la0, double laP, double phM, double ph0,
                      double phP, int bin, double& freq, double& phase, double& amp, double& slope);
// Half the reach of the model's templates in analysis bins (q of its offsets 1-q .. q-1).
int modelHalfReach(PeakSLInfo2<float> const* sl);
void modelPeakCplx(PeakSLInfo2<float> const* sl, double slope, double frac, bool centred, int from, int to,
                   cplx<float>* out);

QLN_END_NAMESPACE
