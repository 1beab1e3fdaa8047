// The engine's error stream and its redirection ("-logfile").

#include "qln/core/ErrorFile.h"

#include <mutex>
#include <string>

#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

QLN_BEGIN_NAMESPACE

FILE* errfile = stderr;

namespace {
// The name of the current error stream; "stderr" stands for the standard error stream.
std::string gErrFileName = "stderr";
}  // namespace

namespace qln_internal {
void resetErrorFileToStderr() {
  std::lock_guard<std::mutex> lock(mutex_errfile);
  if (errfile && errfile != stderr) std::fclose(errfile);
  errfile = stderr;
  gErrFileName = "stderr";
}
}  // namespace qln_internal

void set_errorfile(char const* name) {
  if (!name) return;
  // The whole name is recorded, so a long name compares equal to itself on the next call.
  std::lock_guard<std::mutex> lock(qln_internal::mutex_errfile);
  if (gErrFileName == name) return;

  // Only "stderr" is special; "stdout" or any other name is a file.
  FILE* const stream = std::string(name) == "stderr" ? stderr : std::fopen(name, "a");
  if (!stream) {
    ComplexWarning(LookupMessage("general:changerrfile"), name, gErrFileName.c_str());
    return;
  }
  FILE* const previous = errfile;
  errfile = stream;
  gErrFileName = name;
  if (previous && previous != stderr && previous != stream) std::fclose(previous);
}

QLN_END_NAMESPACE
