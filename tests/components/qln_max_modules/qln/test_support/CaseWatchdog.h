// Test support: a per-case time limit, so that a case that hangs fails by itself, naming the
// case, rather than by the test runner's timeout.
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace qln_test {

namespace watchdog_detail {
inline char const* gCase = "";
extern "C" inline void onTimeout(int) {
  static char const text[] = "\ncase timed out: ";
  (void)!write(2, text, sizeof text - 1);
  (void)!write(2, gCase, std::strlen(gCase));
  (void)!write(2, "\n", 1);
  _exit(3);
}
}  // namespace watchdog_detail

// Ends the process with status 3 when the case runs longer than `seconds`; `name` must live as
// long as the watchdog.
class CaseWatchdog {
 public:
  CaseWatchdog(char const* name, unsigned seconds) {
    watchdog_detail::gCase = name;
    std::signal(SIGALRM, watchdog_detail::onTimeout);
    alarm(seconds);
  }
  ~CaseWatchdog() { alarm(0); }
  CaseWatchdog(CaseWatchdog const&) = delete;
  CaseWatchdog& operator=(CaseWatchdog const&) = delete;
};

}  // namespace qln_test
