// The f0 track's smoothing: a weighted median over the frames around a centre, run as a delay
// line before confidence rating (all four values, weights 1 or the amplitude) and after it
// (the f0 alone, weighted by the amplitude, with the confidence filter).
#pragma once

#include <utility>
#include <vector>

#include "qln/foundations/QLNQueue.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// One candidate: frequency, score, amplitude and a fourth value; ordered by frequency.
struct struct_resultats_op {
  float v[4];
  bool operator<(struct_resultats_op const& o) const { return v[0] < o.v[0]; }
};

struct F0TrackEntry {
  struct_resultats_op r;
  double time;
};

// Weighted median of items sorted by their key: the value at the point where the running
// weight, taken at each item's midpoint, reaches half the total, interpolated between the two
// items around it. False when there is nothing to weigh.
bool wmedian(std::pair<float, float>* items, int m, float* result);
bool wmedian(std::pair<struct_resultats_op, float>* items, int m, struct_resultats_op* result);

class F0DelayLine {
 public:
  enum Kind { ePre, ePost };

  // Length made odd by the caller; above 1 the pool and the median's room are made here.
  void configure(int length);
  int length() const { return mLength; }
  bool on() const { return mLength > 1; }
  // Every entry back to the pool, counts 0.
  void reset();

  // One step with the step's status; `value` and `time` the frame's reported candidate, the
  // result (4 values, `*outTime`) written when a value is output. Returns the new status.
  // Pre-smoothing weighs by the amplitude when `weighted`; post-smoothing always does and
  // reports f0 0 when `filter` is above the centre's confidence.
  int run(Kind kind, int status, struct_resultats_op const& value, double time, bool weighted, double filter,
          float* out, double* outTime);

 private:
  using Queue = QLNQueue<F0TrackEntry>;
  Queue mQueue;
  Queue::iterator mCentre = mQueue.end();
  int mBefore = 0;
  int mAfter = 0;
  int mLength = 1;
  std::vector<std::pair<struct_resultats_op, float>> mWorkPre;  // reserved for length + 1
  std::vector<std::pair<float, float>> mWorkPost;
};

QLN_END_NAMESPACE
