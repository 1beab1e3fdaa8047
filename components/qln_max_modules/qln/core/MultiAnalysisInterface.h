// A multi-analysis handle's own setters (the envelope analysis's rescale, f0 maximum, LPC
// order and warp, the voiced/unvoiced analysis's noise error level), its output levels by
// kind and the whole spectrum and envelope frames it hands out.
#pragma once

#include "qln/core/qln_interface.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
struct BufferSizes;

// Each writes its slot when the handle has it; a null handle is ignored.
void setMEnvRescale(QLN_handleS* h, double a, double b);
void setMEnvF0Max(QLN_handleS* h, double f0);
void setMEnvLPCOrder(QLN_handleS* h, int order);
// The envelope analysis's warp: n source then n target frequencies; 0, or -1 without one.
int setMEnvWarp(QLN_handleS* h, int n, double const* from, double const* to);
// Clamped to [0, 1].
void setMVufNoiseErrorLevel(QLN_handleS* h, double level);

// The items waiting per kind (spectra and envelopes counted in analysis steps); zeros for null.
void getOBufSizes(QLN_handleS* h, BufferSizes& sizes);
// Up to n analysis steps of spectrum (envelope) frames, one single-channel frame per channel
// and step into `frames`; the number of steps taken.
int getSpectralOutput(QLN_handleS* h, DataFrame** frames, int n);
int getEnvelopeOutput(QLN_handleS* h, DataFrame** frames, int n);

QLN_END_NAMESPACE
