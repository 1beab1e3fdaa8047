// Test support: loads the catalogue shipped in share/qln, found beside the test program as
// the engine finds it beside any program (<build>/bin/../share/qln).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "qln/core/ExePath.h"
#include "qln/foundations/QLNMessageCatalogue.h"

namespace qln_test {

inline void loadShippedCatalogue() {
  ::unsetenv("QLNADMIN");
  char exe[4096];
  ssize_t const n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  std::string dir;
  QLN_NAMESPACE::getExePath(exe, dir);
  QLN_NAMESPACE::LoadMessages(dir, "english");
}

}  // namespace qln_test
