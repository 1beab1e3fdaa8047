// The engine's set of time-varying parameter functions: defaults and range queries.

#include "qln/foundations/BreakPointDesc.h"

// One breakpoint function is kept per parameter type, each starting as a constant, and searched
// for its extremes. The range queries read through valueAt, whereas readBPMinSegLen evaluates
// through the function's cursor and moves it.
QLN_BEGIN_NAMESPACE

namespace {
// Indexed by BPTypeE, so the order must follow the enumeration.
constexpr double kDefaults[BPT_NUMTYPES] = {0, 0, 0, 1, -1, -1, 512};
constexpr int kSpareNodes = 20;
}  // namespace

BreakPointDesc::BreakPointDesc() : mFunctions(new BPF[BPT_NUMTYPES]) {
  for (int i = 0; i < BPT_NUMTYPES; ++i) mFunctions[i].reserve(kSpareNodes);
  initBPdefaults();
}

void BreakPointDesc::initBPdefaults() {
  for (int i = 0; i < BPT_NUMTYPES; ++i) initBP(static_cast<BPTypeE>(i), kDefaults[i]);
}

void BreakPointDesc::initBP(BPTypeE type, double value) {
  BPF& f = mFunctions[type];
  // Without clearing first, push_back would throw for a function whose last point lies after time
  // 0.
  f.clear();
  f.push_back(0.0, value);
}

// Between points the function is linear, so its extremes lie at the range's ends or at points
// inside. For (0,1), (4,5), (10,2) over 2 to 6 the ends give 3 and 4 and the point gives 5.
template <class Pick>
double BreakPointDesc::rangeExtreme(BPTypeE type, Pick pick, char const* where) const {
  BPF const& f = mFunctions[type];
  if (f.empty()) throw InternalError(where, "called for empty BPF type", -1);
  double r = pick(f.valueAt(mRangeStart, false), f.valueAt(mRangeEnd, true));
  for (auto const& p : f)
    if (p.x >= mRangeStart && p.x < mRangeEnd) r = pick(r, p.y);
  return r;
}

double BreakPointDesc::readBPmaxval(BPTypeE type) const {
  return rangeExtreme(type, [](double a, double b) { return std::max(a, b); }, "readBPmaxval(BPTypeE type)");
}

double BreakPointDesc::readBPminval(BPTypeE type) const {
  return rangeExtreme(type, [](double a, double b) { return std::min(a, b); }, "readBPminval(BPTypeE type)");
}

double BreakPointDesc::readBPMinSegLen(BPTypeE type, double t, double factor, bool forward) const {
  BPF const& f = mFunctions[type];
  double const v = f(t, true);
  // s widens the reach as larger values turn up. Forwards from t = 0 with factor 1 over (0,2),
  // (1,4), (3,1), the reach grows from 2 to 4, so the point at 3 counts and the result is 1.
  double r = v, s = v;
  auto const start = f.atOrAfter(t);
  if (forward) {
    for (auto it = start; it != f.end() && it->x <= t + s / factor; ++it) {
      r = std::min(r, it->y);
      s = std::max(s, it->y);
    }
  } else {
    auto it = start == f.end() ? std::prev(f.end()) : start;
    for (;;) {
      if (!(it->x >= t - s / factor)) break;
      r = std::min(r, it->y);
      s = std::max(s, it->y);
      if (it == f.begin()) break;
      --it;
    }
  }
  return r;
}

QLN_END_NAMESPACE
