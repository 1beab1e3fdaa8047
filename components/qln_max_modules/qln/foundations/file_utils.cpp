// Parameter-file opening under QLNPARAMS, full-path and pipe tests.

#include "qln/foundations/file_utils.h"

#include <sys/stat.h>

#include <cstdlib>

#include "qln/foundations/QLNMessages.h"

// Turns parameter-file names into paths and opens them. Both openers build the path with
// paramFilePath, which asks is_full_path whether QLNPARAMS applies, and both report a failed open
// through MessageDie with the path tried. file_is_pipe stands apart and only inspects a stream
// that is already open.
QLN_BEGIN_NAMESPACE

std::string paramFilePath(char const* name) {
  if (!name) return {};
  char const* dir = std::getenv("QLNPARAMS");
  std::string path;
  // An empty variable means no directory, like an unset one: "/" + name would be the root.
  if (dir && *dir && !is_full_path(name)) {
    // With QLNPARAMS=/data, f0.txt becomes /data/f0.txt, while ./f0.txt keeps its own path.
    path = dir;
    path += '/';
  }
  path += name;
  return path;
}

std::FILE* openParamFile(char const* name, bool binary) {
  if (!name) return nullptr;
  // An empty name is caught before the lookup, which could return the directory itself with a
  // slash.
  if (!*name) MessageDie("%s", LookupMessage("util:bpopenerror_empty"));
  std::string const path = paramFilePath(name);
  std::FILE* f = std::fopen(path.c_str(), binary ? "rb" : "r");
  if (!f) MessageDie(LookupMessage("util:bpopenerror"), path.c_str());
  return f;
}

void openParamFile(char const* name, qln_io::fstream_in& stream, bool binary) {
  if (!name || !*name) return;
  std::string const path = paramFilePath(name);
  stream.open(path, binary ? std::ios::in | std::ios::binary : std::ios::in);
  if (!stream.is_open()) MessageDie(LookupMessage("util:bpopenerror"), path.c_str());
}

bool is_full_path(std::string const& path) {
  if (path.empty()) return false;
  if (path.compare(0, 2, "./") == 0 || path.compare(0, 3, "../") == 0) return true;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';
}

bool file_is_pipe(std::FILE* stream) {
  if (!stream) return true;
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return true;
  return S_ISFIFO(st.st_mode);
}

QLN_END_NAMESPACE
