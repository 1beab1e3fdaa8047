// The FFT analysis module's factory, in a file of its own so that code reading an analysis'
// members (the instance's delay, tests with factories of their own) links without it.
#include <exception>
#include <memory>
#include <new>

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/foundations/QLNMessages.h"
#include "qln/modules/analyse/fft/Fft.h"
#include "qln/modules/module/Module_Analyseur.h"

QLN_BEGIN_NAMESPACE

Module_Analyseur* new_fft(ParametresAnalyseur* pa, Globals* globals, int channel, int track) {
  Module_Analyseur* shell = nullptr;
  Fft* fft = nullptr;
  try {
    shell = new_analyseur(pa, globals, channel, track, eFft);
    fft = new Fft(shell, channel);
  } catch (std::bad_alloc const& e) {
    delete shell;
    MessageDie(LookupMessage("analyse:modallocerror"), "new_fft", e.what());
  } catch (std::exception const& e) {
    delete shell;
    MessageDie("new_fft::failed\nerror message:: %s\n", e.what());
  }
  shell->mName = "FFT analysis module";
  shell->mMethod = fft;
  shell->mRunLabel = "run_fft";
  fft->mVufOn = globals->mParams.mShape != 0;
  // Settings refused by init leave nothing behind: the shell frees its method.
  std::unique_ptr<Module_Analyseur> owner(shell);
  fft->init(pa);
  return owner.release();
}

QLN_END_NAMESPACE
