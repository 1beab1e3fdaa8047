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

// First PATH directory that holds an executable of that name; empty when none does.
std::string searchPath(char const* name) {
  char const* list = std::getenv("PATH");
  if (!list) list = std::getenv("path");
  if (!list) return std::string();
  for (char const* p = list;;) {
    char const* end = std::strchr(p, ':');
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

int getExePath(char const* programPath, std::string& out) {
  out.clear();
  if (!programPath) return 0;
  std::string path(programPath);
  // A name with a directory part was resolved by the shell relative to the working
  // directory, as exec does; only a bare name comes from PATH.
  bool const bare = path.find_first_of("/\\") == std::string::npos;
  if (bare) {
    std::string const found = searchPath(programPath);
    if (!found.empty()) path = found;
  }
  size_t const last = path.find_last_of("/\\");
  if (last != std::string::npos) out.assign(path, 0, last + 1);
  return 1;
}

QLN_END_NAMESPACE
