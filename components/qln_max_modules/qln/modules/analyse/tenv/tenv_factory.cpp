// The factory of the analysis module running the true-envelope method (also for "tenv_inv",
// which its init tells apart).
#include "qln/modules/analyse/tenv/tenv_factory.h"

#include <exception>
#include <memory>
#include <new>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/tenv/TEnv.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

Module* new_tenv(ParametresAnalyseur* pa, Globals* globals, int channel, int input) {
  Module_Analyseur* shell = nullptr;
  TEnv* tenv = nullptr;
  try {
    shell = new_analyseur(pa, globals, channel, input, eTEnv);
    tenv = new TEnv(shell, channel);
  } catch (std::bad_alloc const& e) {
    delete shell;
    MessageDie(LookupMessage("analyse:modallocerror"), "new_tenv", e.what());
  }
  shell->mName = "True Envelope analysis module";
  shell->mMethod = tenv;
  shell->mRunLabel = "run_fft";
  tenv->mVufOn = globals->mParams.mShape != 0;
  if (pa->mAnaCode == 256) pa->mAnaCode = 512;
  // Settings refused by init leave nothing behind: the shell frees its method.
  std::unique_ptr<Module_Analyseur> owner(shell);
  tenv->init(pa);
  return owner.release();
}

QLN_END_NAMESPACE
