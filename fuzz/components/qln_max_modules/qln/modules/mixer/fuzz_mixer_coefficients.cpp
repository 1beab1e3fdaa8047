// Fuzz target: the addition and cross-synthesis coefficient files and the real-time selector,
// read by the factories and stepped through at times going forth and back.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "qln/core/Globals.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/DataFrame.h"
#include "qln/modules/mixer/Module_Mixer.h"
#include "qln/modules/mixer/mixer_factories.h"

using namespace QLN_NAMESPACE;

namespace {

double const kTimes[] = {-1e9, 0, 0.5, 1, 2.5, 10, 3, 1e9, 0};

void mixWith(int type, Module* (*make)(Globals*, char const*, Parametres*, int), std::string const& arg) {
  Globals g;
  g.mParams.mMixerType = type;
  std::unique_ptr<DataFrame> in1(new_connexion(18, type == eCross ? eLinAmpFreqPS : eComplex, true));
  std::unique_ptr<DataFrame> in2(new_connexion(18, type == eCross ? eLinAmpFreqPS : eComplex, true));
  try {
    std::unique_ptr<Module_Mixer> mixer(static_cast<Module_Mixer*>(make(&g, arg.c_str(), &g.mParams, 0)));
    mixer->mInput = in1.get();
    mixer->mIn2 = in2.get();
    mixer->mOutput = new_connexion(18, 0, true);
    for (double t : kTimes) {
      in1->fhead.mInTime = t;
      mixer->run(true);
    }
  } catch (KernelExitError const& e) {
    qln_fuzz::require(e.getCode() == -42, "fatal stop code");
  } catch (QLNError const&) {  // parameter and file errors of the readers
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  qln_fuzz::InputFile file("mixer", data, size);
  mixWith(eAdd, new_spadd, file.path());
  mixWith(eCross, new_cross, file.path());
  std::string const text(reinterpret_cast<char const*>(data), size);
  // Only selector-like texts: any other text would name an arbitrary file.
  if (!text.empty() && text[0] == '@' && text.find('\0') == std::string::npos) mixWith(eCross, new_cross, text);
  return 0;
}
