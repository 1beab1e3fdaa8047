// The adding and multiplying mixer models: a weighted sum of two complex spectra, and the
// product of two spectra in amplitude and phase.
#pragma once

#include "qln/modules/mixer/MixerModel.h"

QLN_BEGIN_NAMESPACE

// Weights of input 1 and input 2 are the mixer's first two coefficients, constant or from a
// file of "time weight1 weight2" lines.
class SPAdd : public MixerModel {
 public:
  int fct_read(Module_Mixer* mixer) override;
  void fct_print(Module_Mixer* mixer) override;
  int fct_copy(Module_Mixer* mixer) override;
  int fct_interpol(Module_Mixer* mixer) override;
  int fct_ad(Module_Mixer* mixer, DataFrame* in1, DataFrame* in2, DataFrame* out) override;
};

// The mode is the mixer's type: complete (770), amplitude (786) or phase (802).
class SPMul : public MixerModel {
 public:
  void fct_print(Module_Mixer* mixer) override;
  int fct_ad(Module_Mixer* mixer, DataFrame* in1, DataFrame* in2, DataFrame* out) override;
};

QLN_END_NAMESPACE
