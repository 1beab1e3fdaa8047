// The engine's error stream and its redirection ("-logfile").

#include "qln/foundations/ErrorFile.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qln/foundations/LibraryMutexes.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

QLN_BEGIN_NAMESPACE

std::atomic<FILE*> errfile{stderr};

namespace {

// The name of the current error stream; "stderr" stands for the standard error stream.
std::string gErrFileName = "stderr";  // guarded by mutex_errfile

// Every log file opened so far. A replaced stream is never closed, since another engine (or
// thread) may be printing to it that very moment; a name asked for again gets its open
// stream back, so there is one stream per distinct name at most.
std::vector<std::pair<std::string, FILE*>> gLogFiles;  // guarded by mutex_errfile

FILE* openLogFile(char const* name) {
  for (auto const& [opened, stream] : gLogFiles)
    if (opened == name) return stream;
  FILE* const stream = std::fopen(name, "a");
  if (stream) gLogFiles.emplace_back(name, stream);
  return stream;
}

// Called with mutex_errfile held. What the old stream holds is flushed, so that it is
// complete on disk once the output has moved on.
void switchTo(FILE* stream, char const* name) {
  FILE* const previous = errfile.exchange(stream);
  gErrFileName = name;
  if (previous && previous != stream) std::fflush(previous);
}

}  // namespace

namespace qln_internal {
void resetErrorFileToStderr() {
  std::lock_guard<std::mutex> lock(mutex_errfile);
  switchTo(stderr, "stderr");
}
}  // namespace qln_internal

void set_errorfile(char const* name) {
  if (!name) return;
  // The whole name is recorded, so a long name compares equal to itself on the next call.
  std::lock_guard<std::mutex> lock(qln_internal::mutex_errfile);
  if (gErrFileName == name) return;

  // Only "stderr" is special; "stdout" or any other name is a file.
  FILE* const stream = std::string(name) == "stderr" ? stderr : openLogFile(name);
  if (!stream) {
    ComplexWarning(LookupMessage("general:changerrfile"), name, gErrFileName.c_str());
    return;
  }
  switchTo(stream, name);
}

QLN_END_NAMESPACE
