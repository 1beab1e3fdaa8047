// The text of a refused module kind.
#include "qln/core/ModuleNotAvailable.h"

#include <string>

#include "qln/foundations/QLNError.h"

// Builds the refusal text from the subject, with or without the verb, and throws it, so control
// never returns to the calling factory.
QLN_BEGIN_NAMESPACE

void throwModuleNotAvailable(char const* subject, bool is) {
  std::string text(subject);
  text += is ? " is not available in this version of Quillon!\n" : " not available in this version of Quillon!\n";
  throw InternalError(text, -1);
}

QLN_END_NAMESPACE
