// The cross-synthesis mixer model: amplitudes from both inputs and their product, weighted
// frequencies, and the phase locking of the input that dominates the frequency weights.
#pragma once

#include "qln/foundations/ParameterHandler.h"
#include "qln/modules/mixer/MixerModel.h"

QLN_BEGIN_NAMESPACE

class SPCross : public MixerModel {
 public:
  int fct_read(Module_Mixer* mixer) override;
  void fct_print(Module_Mixer* mixer) override;
  int fct_copy(Module_Mixer* mixer) override;
  int fct_interpol(Module_Mixer* mixer) override;
  int fct_ad(Module_Mixer* mixer, DataFrame* in1, DataFrame* in2, DataFrame* out) override;

  float mSpsScale = 0.f;              // width of the zone where neither input's phases win
  ParameterHandler<false> mAmp2Exp;   // exponent of the amplitude product
};

// Reads the real-time selector "@a,b,c,d,e@" into five slot indices; false when the text does
// not hold five. An index beyond the handlers' slot limit is a ParameterError.
bool parseCrossSelector(char const* text, int32_t (&slots)[5]);

// The cross-synthesis of in1 and in2 into out with the five coefficients, the product's
// exponent e and the phase-switch width sps.
void crossMix(DataFrame const* in1, DataFrame const* in2, DataFrame* out, float c1, float c2, float c3, float c4,
              float c5, float e, float sps);

QLN_END_NAMESPACE
