// Fuzz target: the input as the f0 analysis's option text, through its factory and
// initialisation. Every input must end in an initialised analysis, a ParameterError or a
// fatal stop, each of the errors carrying a text.

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"

#include "qln/core/Globals.h"
#include "qln/core/ParametresAnalyseur.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/analyse/f0/f0_factory.h"
#include "qln/modules/module/Module.h"

using namespace QLN_NAMESPACE;

using qln_fuzz::require;

namespace {
bool nonEmpty(char const* s) { return s && *s; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static bool const ready = [] {
    initLibrary(false);
    set_quiet();  // unknown tokens warn
    return true;
  }();
  (void)ready;
  Globals g;
  ParametresAnalyseur pa;
  pa.mAnaOn = true;
  pa.mAnaType = "f0";
  pa.mF0Options.assign(reinterpret_cast<char const*>(data), size);
  try {
    std::unique_ptr<Module> m(new_f0(&pa, &g, 0, 0));
    require(m != nullptr, "a module or an error");
    require(pa.mAnaCode == 512, "the amplitude/phase form asked of the FFT analysis");
  } catch (ParameterError const& e) {
    require(nonEmpty(e.what()), "a parameter error has a text");
  } catch (KernelExitError const& e) {
    require(nonEmpty(e.what()), "a fatal stop has a text");
  }
  return 0;
}
