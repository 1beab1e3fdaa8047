// The directory of the running program, looked up in PATH for a bare program name.

#include "qln/core/ExePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

QLN_BEGIN_NAMESPACE

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isExecutableFile(std::string const& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// First directory of the list in `variable` (elements separated by `separator`) that holds
// an executable of that name; empty when none does. An empty element is the working
// directory, as for exec.
std::string searchList(char const* variable, char separator, char const* name) {
  char const* const list = std::getenv(variable);
  if (!list) return std::string();
  for (char const* p = list;;) {
    char const* end = std::strchr(p, separator);
    std::string dir(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    if (dir.empty()) dir = ".";
    if (!isSeparator(dir.back())) dir += '/';
    std::string candidate = dir + name;
    if (isExecutableFile(candidate)) return candidate;
    if (!end) break;
    p = end + 1;
  }
  return std::string();
}

}  // namespace

bool getExePath(char const* programPath, std::string& out) {
  out.clear();
  if (!programPath) return false;
  std::string path(programPath);
  // A name with a directory part was resolved by the shell relative to the working
  // directory, as exec does; only a bare name comes from PATH.
  bool const bare = path.find_first_of("/\\") == std::string::npos;
  if (bare) {
    std::string found = searchList("PATH", ':', programPath);
    if (found.empty()) found = searchList("path", ';', programPath);
    if (!found.empty()) path = found;
  }
  size_t const last = path.find_last_of("/\\");
  if (last != std::string::npos) out.assign(path, 0, last + 1);
  return true;
}

QLN_END_NAMESPACE
