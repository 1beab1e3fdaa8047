// The factory of the analysis module running the LPC method (also for "dap", "lpc_inv" and
// "dap_inv", which its init tells apart).
#include "qln/modules/analyse/lpc/lpc_factory.h"

#include <memory>
#include <new>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/lpc/Lpc.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

Module* new_lpc(ParametresAnalyseur* pa, Globals* globals, int channel, int input) {
  // Every LPC form runs in a module of the plain LPC type.
  Module_Analyseur* shell = new_analyseur(pa, globals, channel, input, eLpc);
  std::unique_ptr<Module_Analyseur> owner(shell);
  Lpc* lpc = nullptr;
  try {
    lpc = new Lpc(shell, channel);
  } catch (std::bad_alloc const& e) {
    MessageDie(LookupMessage("analyse:modallocerror"), "new_lpc", e.what());
  }
  shell->mName = "LPC analysis module";
  shell->mRunLabel = "run_lpc";
  shell->mMethod = lpc;
  shell->mSex = Module::hetero;
  // Settings refused by init leave nothing behind: the shell frees its method.
  lpc->init(pa);
  return owner.release();
}

QLN_END_NAMESPACE
