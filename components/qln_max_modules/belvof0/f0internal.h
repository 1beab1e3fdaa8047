// Helpers shared by the estimator's units: the dB level of a linear value and the messages the
// estimator prints on its error stream at most once per process.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace BelvoF0 {

inline float niveau_dB(float lin) { return lin >= 1e-20f ? 20.0f * std::log10(lin) : 0.0f; }

// True the first time it is asked, for every thread together.
inline bool firstTime(std::atomic<bool>& done) { return !done.exchange(true, std::memory_order_relaxed); }

// Sizes a vector zero-filled; an allocation failure is reported and rethrown.
template <class T>
void allouer(std::vector<T>& v, std::size_t n, char const* message) {
  try {
    std::vector<T>().swap(v);
    v.assign(n, T{});
  } catch (std::bad_alloc const&) {
    std::fprintf(stderr, "\t%s\n", message);
    throw;
  }
}

// Opens a debug file of the current directory; prints the message and gives null when it fails.
inline std::FILE* ouvrir_fichier_debug(char const* name, char const* message) {
  std::FILE* f = std::fopen(name, "w");
  if (!f) std::fprintf(stderr, "%s\n", message);
  return f;
}

}  // namespace BelvoF0
