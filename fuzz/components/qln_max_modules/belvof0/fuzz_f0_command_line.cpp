// Fuzz target: argument lists (one a line) read by the f0 tool's command line into a fresh
// configuration. Nothing may crash, the status is 0, 1 or -1, and every name field stays terminated.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "belvof0/f0tool.h"
#include "fuzz_support.h"

namespace {

using qln_fuzz::require;

template <std::size_t N>
bool terminated(char const (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::vector<std::string> const args = qln_fuzz::argumentLines("f0", data, size);
  std::vector<char const*> argv;
  for (auto const& a : args) argv.push_back(a.c_str());

  BelvoF0::F0Config c;
  int const status = BelvoF0::lecture_ligne_commande(c, static_cast<int>(argv.size()), argv.data());
  require(status == 0 || status == 1 || status == -1, "status out of range");
  require(terminated(c.nom_fichier_fft) && terminated(c.nom_fichier_resultat) && terminated(c.nom_fichier_f0_min) &&
              terminated(c.nom_fichier_f0_max),
          "name field not terminated");
  require(status != 0 || args.size() > 1, "no argument accepted");
  return 0;
}
