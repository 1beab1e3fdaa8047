// The kept outcomes of the sinusoid-threshold simulation: the built-in table first, then a
// small list under one lock, taken only while analyses connect.
#include "qln/modules/analyse/fft/sin_threshold_cache.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "qln/modules/analyse/fft/sin_threshold_table.h"

// Lookups try the compiled-in table without locking and take the mutex only on a miss; storing
// repeats the table check, so a built-in outcome never uses up a list entry. Inputs match only
// when every field and window sample compares equal. Outcomes are copied in and out under the
// lock, so callers never hold a reference into the list.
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

bool sameInputs(BuiltInSinThresholds const& b, SinThresholdInputs const& in) {
  // The length must be compared first: std::equal below reads as many samples from b.window as
  // in.window holds.
  return b.Lw == static_cast<int>(in.window.size()) && b.N == in.N && b.W == in.W && b.advance == in.advance &&
         b.errLevel == in.errLevel && b.fade == in.fade && b.vector == in.vector && b.rngState == in.rngState &&
         std::equal(in.window.begin(), in.window.end(), b.window);
}

}  // namespace

// The index is not checked, so i must lie in [0, kBuiltInSinThresholdCount).
void builtInSinThresholds(int i, SinThresholdInputs& in, SinThresholdOutcome& out) {
  BuiltInSinThresholds const& b = kBuiltInSinThresholds[i];
  in = SinThresholdInputs{std::vector<float>(b.window, b.window + b.Lw), b.N, b.W, b.advance, b.errLevel, b.fade,
                          b.vector, b.rngState};
  out.edges.assign(b.edges, b.edges + b.edgeCount);
  out.prob.assign(b.prob, b.prob + b.probCount);
  out.hist.assign(b.hist, b.hist + b.histCount);
  out.thresholds = b.thresholds;
  out.rngState = b.rngAfter;
}

bool findBuiltInSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome& out) {
  for (int i = 0; i < kBuiltInSinThresholdCount; ++i)
    if (sameInputs(kBuiltInSinThresholds[i], in)) {
      SinThresholdInputs unused;
      builtInSinThresholds(i, unused, out);
      return true;
    }
  return false;
}

size_t keptSinThresholdCount() {
  std::lock_guard<std::mutex> g(lock());
  return kept().size();
}

bool findSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome& out) {
  if (findBuiltInSinThresholds(in, out)) return true;
  std::lock_guard<std::mutex> g(lock());
  for (Kept const& k : kept())
    if (k.in == in) {
      out = k.out;
      return true;
    }
  return false;
}

void keepSinThresholds(SinThresholdInputs const& in, SinThresholdOutcome const& out) {
  SinThresholdOutcome built;
  if (findBuiltInSinThresholds(in, built)) return;
  std::lock_guard<std::mutex> g(lock());
  // The lock is free while a caller simulates, so the same inputs may have been stored since its
  // lookup missed.
  for (Kept const& k : kept())
    if (k.in == in) return;
  // Eviction follows insertion order, as a hit does not move its entry: the ninth distinct outcome
  // drops the first.
  if (kept().size() == kKept) kept().pop_front();
  kept().push_back({in, out});
}

QLN_END_NAMESPACE
