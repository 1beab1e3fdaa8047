// Fuzz target: argument vectors built from the input (one argument a line) run through the
// parser and the consistency check in library mode. Every input must end in a parsed record,
// a ParameterError or a fatal stop, each carrying a text.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/checkpar.h"
#include "qln/parser/leccmd.h"
#include "fuzz_support.h"

using namespace QLN_NAMESPACE;
using qln_fuzz::require;

namespace {

bool nonEmpty(char const* s) { return s && *s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static bool const ready = [] {
    initLibrary(false);
    set_quiet();  // help texts and warnings would only slow the run down
    return true;
  }();
  (void)ready;
  std::vector<std::string> words = qln_fuzz::argumentLines("qln", data, size);
  if (words.size() > 64) return 0;
  for (std::string const& w : words) {
    // Names of files (breakpoint files, parameter files) stay inside the working directory,
    // where the fuzzer finds none: no device or directory of the machine is opened.
    if (w.find('/') != std::string::npos || w.find('\0') != std::string::npos) return 0;
  }
  std::vector<char const*> argv;
  for (std::string const& w : words) argv.push_back(w.c_str());
  auto g = std::make_unique<Globals>();
  try {
    if (!leccmd(static_cast<int>(argv.size()), argv.data(), g.get(), false)) checkpar(g.get());
  } catch (ParameterError const& e) {
    require(e.getCode() == -1 && nonEmpty(e.what()), "refusal code and text");
  } catch (KernelExitError const& e) {
    require(e.getCode() == -42 && nonEmpty(e.what()), "fatal stop code and text");
  }
  return 0;
}
