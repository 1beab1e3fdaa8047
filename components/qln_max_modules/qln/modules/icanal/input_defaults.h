// Set-up shared by the input channels: the FFT size that holds the input's largest window,
// the default output-sound parameters handed on to an output channel, the voicing cut-off
// and the f0.
#pragma once

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class Globals;
class ParametresAnalyseur;
class ParametresCanal;

// Below `window` samples the FFT size becomes the next power of two, doubled once per unit
// of a positive FFT oversampling (then used up); a negative one warns ("leccmd:Mtoobig").
void growFftSize(ParametresAnalyseur& ana, int window);
// Memory output of floats, one channel when one is processed, else the engine's layout.
void setDefaultOutputSound(Globals& g, bool oneChannel);
// The voiced/unvoiced cut-off of a channel from the input's number, file or "@N@": channel 0
// reads it ("icanal:vuffilereaderror" when it cannot), every channel maps its row, and a
// negative constant switches the estimation on.
void applyVufSetting(Globals& g, int channel, int canal, ParametresCanal const& p);
// The f0 of a channel from the input's number or file ("-F0", "-f0"), read into the input's
// f0 table by channel 0 unless a host already filled it ("icanal:f0filereaderror" when
// nothing was read); every channel maps its row.
void applyF0Setting(Globals& g, int channel, int canal, ParametresCanal const& p);

QLN_END_NAMESPACE
