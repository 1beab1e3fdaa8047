// The stored error text of the interface, guarded by the library's error-text lock.
#include "qln/core/ErrorStore.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "qln/foundations/LibraryMutexes.h"

QLN_BEGIN_NAMESPACE

namespace {
std::string& lastErrMess() {
  static std::string text;
  return text;
}
}  // namespace

void setErrorMessage(char const* text) {
  std::lock_guard<std::mutex> lock(qln_internal::mutex_lastErrMessage);
  try {
    // A copy first: the text may lie inside the stored string.
    std::string copy(text ? text : "");
    lastErrMess().swap(copy);
  } catch (std::bad_alloc const&) {
  }
}

void storeErrorMessage(std::exception const& e) { setErrorMessage(e.what()); }

bool getErrorMessage(char* buf, int len) {
  if (!buf || len < 1) return false;
  std::lock_guard<std::mutex> lock(qln_internal::mutex_lastErrMessage);
  std::string const& text = lastErrMess();
  std::size_t const n = std::min(static_cast<std::size_t>(len - 1), text.size());
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return true;
}

QLN_END_NAMESPACE
