// The module that joins a channel's chain and a second input's chain into one frame stream:
// it checks both inputs, brings them into the form its model needs and lets the model mix.
#pragma once

#include <cstdint>
#include <memory>

#include <vector>

#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class MixerModel;
class Parametres;

class Module_Mixer : public Module {
 public:
  static ModuleID mMixerID;

  // `type` is a mixer code (0x300 in the family bits).
  Module_Mixer(Globals* globals, ModuleTypesE type, int32_t channel);
  ~Module_Mixer() override;

  Module* matchesType(ModuleID const& id) override;
  int32_t run(bool newInput) override;
  void print() override;
  // Does nothing: add_patch wires both inputs and the output frame.
  DataFrame* connect(DataFrame* in) override;
  bool useBlocking() const override { return false; }
  void reset() override {}

  std::unique_ptr<MixerModel> mModel;
  double mTime = 0.0;  // time of the current first-input frame
  float mAmpConst1 = 0.f;
  float mAmpConst2 = 0.f;
  float mPhaseConst1 = 0.f;
  float mPhaseConst2 = 0.f;
  float mCoFactor = 0.f;
  std::vector<int32_t> mRtIndex;  // real-time slot per coefficient, -1 none; empty or 5

  DataFrame* mIn2 = nullptr;  // the second input's frame, not owned
  int32_t mFftSize = 0;       // output frame size minus 2
  double mBinWidth = 0.0;     // sample rate / mFftSize, Hz

  // The five coefficients in their fixed order.
  float* coefficients() { return &mAmpConst1; }

 private:
  void prepareInputs(DataFrame& in1, DataFrame& in2, DataFrame& out);
  void updateCoefficients(DataFrame const& in1);
};

// A mixer of the type `params` names, with the default coefficients and no model yet.
Module_Mixer* new_mixer(Globals* instance, Parametres* params, int channel);

void print_amp_coeffs(Module_Mixer* mixer);
void print_phase_coeffs(Module_Mixer* mixer);
void print_cross_coeff(Module_Mixer* mixer);

QLN_END_NAMESPACE
