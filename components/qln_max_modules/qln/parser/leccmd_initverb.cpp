// The pre-scan for "-quiet" and "-logfile": process-wide settings made before the main parse.

#include "qln/parser/leccmd_initverb.h"

#include <cstring>
#include <string>

#include "qln/foundations/ErrorFile.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

QLN_BEGIN_NAMESPACE

namespace {

char const kContext[] = "leccmd_initverb::\n";

[[noreturn]] void refuseUnknown(char const* arg) {
  std::string text;
  CreateMessageString(text, "%s : %s\n\n", LookupMessage("leccmd:unknownflag"), arg);
  throw ParameterError(kContext, text, -1);
}

}  // namespace

void leccmd_initverb(int argc, char const* const* argv) {
  // Values of other flags are not skipped: a value that reads "-quiet" is taken as the flag.
  for (int i = 1; i < argc; ++i) {
    char const* arg = argv[i];
    if (!arg) continue;
    if (std::strncmp(arg, "-quiet", 6) == 0) {
      if (arg[6] != '\0') refuseUnknown(arg);
      set_quiet();
    } else if (std::strncmp(arg, "-logfile", 8) == 0) {
      if (arg[8] != '\0') refuseUnknown(arg);
      if (i + 1 >= argc || !argv[i + 1] || argv[i + 1][0] == '-')
        throw ParameterError(kContext, LookupMessage("leccmd:logfile"), -1);
      set_errorfile(argv[++i]);
    }
  }
}

QLN_END_NAMESPACE
