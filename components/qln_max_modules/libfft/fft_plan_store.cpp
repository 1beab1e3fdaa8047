// Reading FFTW's wisdom from the per-user store before the first measured plan of a process,
// and writing it back, merged and renamed into place, after measuring.

#include "libfft/fft_plan_store.h"

#include <fftw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "qln/foundations/QLNMessageOutput.h"

QLN_BEGIN_NAMESPACE
namespace libfft {

namespace {

// A store larger than this is not FFTW's: years of measuring give a few hundred kilobytes.
constexpr std::streamoff kMaxStoreBytes = 16 << 20;

template <class T>
struct WisdomApi;

template <>
struct WisdomApi<float> {
  static constexpr char const* kName = "float";
  static int importText(char const* s) { return fftwf_import_wisdom_from_string(s); }
  static char* exportText() { return fftwf_export_wisdom_to_string(); }
  static void release(char* s) { fftwf_free(s); }
};

template <>
struct WisdomApi<double> {
  static constexpr char const* kName = "double";
  static int importText(char const* s) { return fftw_import_wisdom_from_string(s); }
  static char* exportText() { return fftw_export_wisdom_to_string(); }
  static void release(char* s) { fftw_free(s); }
};

// What the process did with the store of one precision; changed under the planner lock only.
struct StoreState {
  bool loaded = false;
  bool writeWarned = false;
};

template <class T>
StoreState& state() {
  static StoreState s;
  return s;
}

std::string cacheDir() {
  char const* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  char const* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.cache";
  return {};
}

// The file's text; false when it cannot be read or is too large to be a store.
bool readText(std::string const& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff const size = in.tellg();
  if (size < 0 || size > kMaxStoreBytes) return false;
  in.seekg(0);
  text.assign(static_cast<size_t>(size), '\0');
  return static_cast<bool>(in.read(&text[0], size)) || size == 0;
}

bool makeDir(std::string const& dir) { return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST; }

// Writes `text` to a new file beside `path` and renames it over `path`.
bool replaceFile(std::string const& path, std::string const& text) {
  std::string const dir = path.substr(0, path.rfind('/'));
  if (!makeDir(dir.substr(0, dir.rfind('/'))) || !makeDir(dir)) return false;
  std::string temp = path + ".XXXXXX";
  int const fd = mkstemp(&temp[0]);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t const n = write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // on the disk before the rename: a crash after it must find the new text, not an empty file
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool measures(unsigned flags) { return (flags & (FFTW_ESTIMATE | FFTW_WISDOM_ONLY)) == 0; }

}  // namespace

template <class T>
std::string planStorePath() {
  std::string const dir = cacheDir();
  if (dir.empty()) return {};
  return dir + "/quillon/fftw-" + WisdomApi<T>::kName + ".wisdom";
}

template <class T>
PlanStoreSession<T>::PlanStoreSession(unsigned flags) : mMeasuring(measures(flags)) {
  StoreState& s = state<T>();
  if (!mMeasuring || s.loaded) return;
  s.loaded = true;
  std::string const path = planStorePath<T>();
  std::string text;
  if (path.empty() || !readText(path, text)) return;  // no store yet
  // FFTW leaves its wisdom as it was when a text does not read to the end.
  if (!WisdomApi<T>::importText(text.c_str()))
    ComplexWarning("libfft: the FFT plan store %s is broken or was written by another FFTW build; it is ignored\n",
                   path.c_str());
}

template <class T>
PlanStoreSession<T>::~PlanStoreSession() {
  if (!mLearnt) return;
  // A destructor may not throw: a store that cannot even be built as text is not kept.
  try {
    writeBack();
  } catch (...) {
  }
}

template <class T>
void PlanStoreSession<T>::writeBack() {
  std::string const path = planStorePath<T>();
  if (path.empty()) return;
  // Merged with what other processes stored since this one read the store.
  std::string stored;
  if (readText(path, stored)) WisdomApi<T>::importText(stored.c_str());
  char* now = WisdomApi<T>::exportText();
  if (!now) return;
  std::string text;
  try {
    text = now;
  } catch (...) {
    WisdomApi<T>::release(now);
    throw;
  }
  WisdomApi<T>::release(now);
  if (text == stored) return;
  StoreState& s = state<T>();
  if (!replaceFile(path, text) && !s.writeWarned) {
    s.writeWarned = true;
    ComplexWarning("libfft: the FFT plan store %s cannot be written (%s); measured plans are not kept\n",
                   path.c_str(), std::strerror(errno));
  }
}

template std::string planStorePath<float>();
template std::string planStorePath<double>();
template class PlanStoreSession<float>;
template class PlanStoreSession<double>;

}  // namespace libfft
QLN_END_NAMESPACE
