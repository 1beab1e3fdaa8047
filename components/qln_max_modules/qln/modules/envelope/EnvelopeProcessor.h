// The envelope processor of an analysis or synthesis: transforms spectral envelopes and
// applies them. Here: what the FFT analysis asks of it.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class ParametresAnalyseur;

class EnvelopeProcessor {
 public:
  EnvelopeProcessor(Globals* globals, ParametresAnalyseur const& params, bool vufOn, int channel, int track);

  Globals* mGlobals;
  int mChannel;
  int mTrack;
  bool mVufOn;
  bool mNeedSinPeakModels;  // the sinusoidal peaks are rebuilt from the envelope
};

QLN_END_NAMESPACE
