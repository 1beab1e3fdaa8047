// Base of the mixer's models: the coefficient file's breakpoint state and the steps the mixer
// calls in order (read, copy, interpolate, mix).
#pragma once

#include <cstdio>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class Module_Mixer;

class MixerModel {
 public:
  MixerModel() = default;
  MixerModel(MixerModel const&) = delete;
  MixerModel& operator=(MixerModel const&) = delete;

  // The next breakpoint of the file into mNextTime/mNextCoef; 1 read, -1 end of file.
  virtual int fct_read(Module_Mixer*) { return 1; }
  virtual void fct_print(Module_Mixer*) {}
  // Previous breakpoint := next breakpoint.
  virtual int fct_copy(Module_Mixer*) { return 1; }
  // The mixer's coefficients at its time.
  virtual int fct_interpol(Module_Mixer*) { return 1; }
  // Mixes the two inputs into out; the result is the mixer's run status.
  virtual int fct_ad(Module_Mixer*, DataFrame* in1, DataFrame* in2, DataFrame* out) {
    (void)in1, (void)in2, (void)out;
    return 0;
  }
  virtual ~MixerModel() {
    if (mFile) std::fclose(mFile);
  }

  std::FILE* mFile = nullptr;
  char const* mFileName = nullptr;  // not owned
  bool mEndOfFile = false;
  double mPrevCoef[5] = {};
  double mPrevTime = 0.0;
  double mNextCoef[5] = {};
  double mNextTime = 0.0;
};

QLN_END_NAMESPACE
