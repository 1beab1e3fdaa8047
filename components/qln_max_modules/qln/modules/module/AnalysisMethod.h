// Base of the analysis methods that an analysis shell runs, one step per frame: the FFT
// analysis and, through it, the true-envelope and f0 analyses, and the LPC analysis.
#pragma once

#include <cstdint>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class DataFrame;
class Module_Analyseur;
class ParametresAnalyseur;

class AnalysisMethod {
 public:
  AnalysisMethod() = default;
  AnalysisMethod(AnalysisMethod const&) = delete;
  AnalysisMethod& operator=(AnalysisMethod const&) = delete;

  virtual ~AnalysisMethod();
  virtual void init(ParametresAnalyseur* params);
  // `in` is null when the shell has no new input; returns a run status: ISACTIV a frame
  // was produced, ISSKIP nothing yet, ISLOOP a frame and more pending, ISSYNC waiting.
  virtual int32_t run_analysis(DataFrame* in, DataFrame* out) = 0;
  // Sizes the method for the input frame; runs before the shell's base connect.
  virtual void fct_connect(Module_Analyseur* shell, DataFrame* in);
  virtual void fct_print(Module_Analyseur* shell);
  virtual void reset();

  // Spectral normalisation of the analysis output: the shell's analysis-only and
  // normalisation switches are both set.
  bool analyseurFlagsOn() const;

  int32_t mOutCode = 0;                    // data code of the frames the method produces
  Module_Analyseur* mAnalyseur = nullptr;  // the owning shell, set by the method's factory
};

QLN_END_NAMESPACE
