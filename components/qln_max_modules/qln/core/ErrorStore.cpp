// The stored error text of the interface: a fixed array that writers fill under the
// error-text lock, which they only try, and readers copy without it, retrying a torn copy.
#include "qln/core/ErrorStore.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "qln/foundations/LibraryMutexes.h"

QLN_BEGIN_NAMESPACE

namespace {

// Setters refuse values from a host's audio thread too: a store there must neither allocate
// nor wait, so the text has a fixed room and a writer that finds another one writing leaves
// that one's text standing. A reader never blocks a writer.
constexpr std::size_t kRoom = 2048;
std::atomic<char> gText[kRoom];
std::atomic<unsigned> gVersion{0};  // odd while a writer copies

}  // namespace

void setErrorMessage(char const* text) {
  std::unique_lock<std::mutex> lock(qln_internal::mutex_lastErrMessage, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (!text) text = "";
  std::size_t const n = std::min(std::strlen(text), kRoom - 1);
  unsigned const v = gVersion.load(std::memory_order_relaxed);
  gVersion.store(v + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t i = 0; i < n; ++i) gText[i].store(text[i], std::memory_order_relaxed);
  gText[n].store('\0', std::memory_order_relaxed);
  gVersion.store(v + 2, std::memory_order_release);
}

void storeErrorMessage(std::exception const& e) { setErrorMessage(e.what()); }

bool getErrorMessage(char* buf, int len) {
  if (!buf || len < 1) return false;
  std::size_t const room = std::min(static_cast<std::size_t>(len), kRoom);
  for (;;) {
    unsigned const before = gVersion.load(std::memory_order_acquire);
    if (before & 1u) {
      std::this_thread::yield();
      continue;
    }
    std::size_t n = 0;
    for (; n + 1 < room; ++n)
      if ((buf[n] = gText[n].load(std::memory_order_relaxed)) == '\0') break;
    buf[n] = '\0';
    std::atomic_thread_fence(std::memory_order_acquire);
    if (gVersion.load(std::memory_order_relaxed) == before) return true;
  }
}

QLN_END_NAMESPACE
