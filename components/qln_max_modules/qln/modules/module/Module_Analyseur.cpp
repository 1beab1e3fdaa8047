// The analysis shell's step, connection, print-out and factory.
#include "qln/modules/module/Module_Analyseur.h"

#include <new>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/module/AnalysisMethod.h"

// Wraps one analysis method as a module: each step prepares the output header from the input, runs
// the method and translates its status for the chain driver. The factory leaves the method unset,
// so it has to be attached before connecting, running or printing. A step without new input passes
// null to the method and keeps the header from the earlier step.
QLN_BEGIN_NAMESPACE

namespace {
bool isOneOf(int type, std::initializer_list<int> types) {
  for (int t : types)
    if (t == type) return true;
  return false;
}
}  // namespace

int32_t Module_Analyseur::run(bool newInput) {
  if (newInput) {
    FrameHeader& out = mOutput->fhead;
    out.assignBase(mInput->fhead);
    if (out.mHasExt) out.assignExt(mInput->fhead);
    out.mWinNormFact = 1.0f;
    // Analyses that cannot run past the end of their input stop here.
    if (out.mEndOfInput && !isOneOf(mType, {eFft, eF0, eNewFreeze, eTEnv, eF0p})) return ISEOF;
    mOutput->mCode = mMethod->mOutCode;
    mOutput->mModuleType = mType;
    // Types that run past the end of input clear the flag here, so the end is announced only when
    // the method itself returns ISEOF.
    out.mEndOfInput = false;
    if (!isOneOf(mType, {eFft, eCed, eLpc, eNewFreeze, eTEnv})) mOutput->mBD.fill(0.0f);
  }
  int32_t const status = mMethod->run_analysis(newInput ? mInput : nullptr, mOutput);
  mFirstRun = false;
  switch (status) {
    case ISSKIP: return ISACTIV;  // still filling its look-ahead: end the pass
    case ISLOOP: return ISSKIP;   // a frame and more pending: resume here
    case ISSYNC: return ISSYNC;
    case ISEOF:
      mOutput->fhead.mEndOfInput = true;
      return ISEOF;
    // A produced frame, ISACTIV from the method, is reported as ISZERO; the same number means
    // "nothing ready" to the driver.
    default: return ISZERO;
  }
}

void Module_Analyseur::print() {
  mMethod->fct_print(this);
  ComplexParamMess("%s : %s", LookupMessage("analyse:specnorm"),
                   LookupMessage(mNoSynthesis && mNormalise ? "general:on" : "general:off"));
}

// Needs a real input frame, unlike the base version. The rate and windows are set up before the
// method sizes itself, and the base connection comes last.
DataFrame* Module_Analyseur::connect(DataFrame* in) {
  mRate = in->fhead.mSampleRate;
  mGlobals->initWindows(mCanal, mRate);
  mMethod->fct_connect(this, in);
  if (mOutput) mOutput->fhead.reserveTimeMap(kTimeMapPoints);
  return Module::connect(in);
}

void Module_Analyseur::reset() {
  mFirstRun = true;
  // A shell fresh from the factory has no method yet.
  if (mMethod) mMethod->reset();
}

// The method goes first; the base destructor then frees the output frame.
Module_Analyseur::~Module_Analyseur() {
  delete mMethod;
  mMethod = nullptr;
}

Module_Analyseur* new_analyseur(ParametresAnalyseur* params, Globals* globals, int track, int canal, ModuleTypesE type) {
  Module_Analyseur* m = nullptr;
  try {
    m = new Module_Analyseur();
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("analyse:modallocerror"), "new_analyseur", e.what());
  }
  m->mSex = Module::bi;
  m->mGlobals = globals;
  m->mType = type;
  m->mOutCode = 4096;
  m->mTrack = track;
  m->mCanal = canal;
  // Borrowed text: the parameters must outlive the shell and keep this string unchanged.
  m->mWindowName = params->mWindowName.c_str();
  m->mNormalise = params->mNs;
  m->mNoSynthesis = params->mOutIsData;
  return m;
}

QLN_END_NAMESPACE
