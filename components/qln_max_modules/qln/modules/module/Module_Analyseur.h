// The analysis shell: a module that runs one analysis method per step, hands the input
// header on, and maps the method's statuses onto the chain driver's.
#pragma once

#include <cstdint>

#include "qln/modules/module/Module.h"

QLN_BEGIN_NAMESPACE

class AnalysisMethod;
class ParametresAnalyseur;

class Module_Analyseur : public Module {
 public:
  Module_Analyseur() = default;

  int32_t run(bool newInput) override;
  void print() override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;
  ~Module_Analyseur() override;

  double mRate = 0.0;                    // sample rate of the input, recorded by connect
  char const* mRunLabel = nullptr;       // "run_fft", "run_lpc", "run_f0"
  AnalysisMethod* mMethod = nullptr;     // owned
  char const* mWindowName = nullptr;     // borrowed from the analysis parameters
  bool mNormalise = false;
  bool mFirstRun = true;                 // until the first run, and again after reset
  bool mNoSynthesis = false;             // the engine analyses only
};

// A new, unconnected shell of the given type; the method factories complete it (name,
// method, run label) and initialise the method. Stops the engine when memory runs out.
Module_Analyseur* new_analyseur(ParametresAnalyseur* params, Globals* globals, int track, int canal, ModuleTypesE type);

QLN_END_NAMESPACE
