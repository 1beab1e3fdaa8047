// Defaults of the analysis-method slots, so that a method overrides only what it does.
#include "qln/modules/module/AnalysisMethod.h"

#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

AnalysisMethod::~AnalysisMethod() = default;
void AnalysisMethod::init(ParametresAnalyseur*) {}
void AnalysisMethod::fct_connect(Module_Analyseur*, DataFrame*) {}
void AnalysisMethod::fct_print(Module_Analyseur*) {}
void AnalysisMethod::reset() {}

bool AnalysisMethod::analyseurFlagsOn() const {
  return mAnalyseur && mAnalyseur->mNoSynthesis && mAnalyseur->mNormalise;
}

QLN_END_NAMESPACE
