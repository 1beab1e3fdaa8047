// The kept outcomes of the sinusoid-threshold simulation: a small list under one lock, taken
// only while analyses connect.
#include "qln/modules/analyse/fft/sin_threshold_cache.h"

#include <deque>
#include <mutex>
#include <utility>

QLN_BEGIN_NAMESPACE

namespace {

constexpr size_t kKept = 8;

struct Kept {
  SinThresholdInputs in;
  SinThresholdOutcome out;
};

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::deque<Kept>& kept() {
  static std::deque<Kept> k;
  return k;
}

}  // namespace

bool findSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome& out) {
  std::lock_guard<std::mutex> g(lock());
  for (Kept const& k : kept())
    if (k.in == in) {
      out = k.out;
      return true;
    }
  return false;
}

void keepSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome const& out) {
  std::lock_guard<std::mutex> g(lock());
  for (Kept const& k : kept())
    if (k.in == in) return;
  if (kept().size() == kKept) kept().pop_front();
  kept().push_back({in, out});
}

QLN_END_NAMESPACE
