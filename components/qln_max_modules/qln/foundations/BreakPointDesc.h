// The engine's seven time-varying parameter functions (transpositions, dilation, window
// sizes), their defaults, and their extremes over the time range being processed.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "qln/foundations/BPF.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

enum BPTypeE {
  BPT_TRANS = 0,      // transposition in cents ("-trans")
  BPT_TRANSNC = 1,    // transposition in cents without compensation ("-transnc")
  BPT_TRANSKE = 2,    // envelope-keeping transposition in cents ("-transke")
  BPT_DILATION = 3,   // time dilation factor
  BPT_WINSIZE0 = 4,   // analysis window size of input track 0 in seconds, -1 unset
  BPT_WINSIZE1 = 5,   // the same for input track 1
  BPT_RESERVED = 6,   // kept for the table's layout; nothing reads it
  BPT_NUMTYPES = 7,
};

// a times the transposition factor of c cents.
template <class T>
struct multWithCent {
  T operator()(T a, T c) const { return a * std::pow(T(2), c / T(1200)); }
};

class BreakPointDesc {
 public:
  static constexpr double kFarPast = -4.611686018427388e18;    // -2^62
  static constexpr double kFarFuture = 4.611686018427388e18;  // +2^62

  BreakPointDesc();
  BreakPointDesc(BreakPointDesc const&) = delete;
  BreakPointDesc& operator=(BreakPointDesc const&) = delete;
  ~BreakPointDesc() = default;

  BPF& operator[](BPTypeE type) { return mFunctions[type]; }
  BPF const& operator[](BPTypeE type) const { return mFunctions[type]; }

  // Every function back to its single default point.
  void initBPdefaults();
  // The function becomes the constant value: one point (0, value).
  void initBP(BPTypeE type, double value);

  // Largest and smallest value of one function over [mRangeStart, mRangeEnd]. Leave the
  // evaluation cursor alone.
  double readBPmaxval(BPTypeE type) const;
  double readBPminval(BPTypeE type) const;

  // Largest and smallest value of op(f1(t), f2(t)) over the range.
  template <class OP>
  double readBPmaxval(BPTypeE type1, BPTypeE type2, OP const& op) const;
  template <class OP>
  double readBPminval(BPTypeE type1, BPTypeE type2, OP const& op) const;

  // The smallest value met within the span that the largest value seen reaches from t
  // (scaled by 1/factor), forwards or backwards: e.g. the shortest window a segment meets.
  double readBPMinSegLen(BPTypeE type, double t, double factor, bool forward) const;

  BPF mBP;   // a file is read here before it is merged into a typed function
  BPF mBP2;  // a second working function
  double mRangeStart = kFarPast;
  double mRangeEnd = kFarFuture;

 private:
  template <class Pick>
  double rangeExtreme(BPTypeE type, Pick pick, char const* where) const;
  template <class OP, class Pick>
  double rangeExtreme2(BPTypeE type1, BPTypeE type2, OP const& op, Pick pick, char const* where) const;

  std::unique_ptr<BPF[]> mFunctions;
};

template <class OP, class Pick>
double BreakPointDesc::rangeExtreme2(BPTypeE type1, BPTypeE type2, OP const& op, Pick pick, char const* where) const {
  BPF const& f1 = mFunctions[type1];
  BPF const& f2 = mFunctions[type2];
  if (f1.empty()) throw InternalError(where, "called for empty BPF type1", -1);
  if (f2.empty()) throw InternalError(where, "called for empty BPF type2", -1);
  // At a jump the function takes both of its values; the extreme of the two counts.
  auto both = [&](BPF const& f, double x) { return pick(f.valueAt(x, true), f.valueAt(x, false)); };
  double r = op(f1.valueAt(mRangeStart, false), f2.valueAt(mRangeStart, false));
  r = pick(r, static_cast<double>(op(f1.valueAt(mRangeEnd, true), f2.valueAt(mRangeEnd, true))));
  for (auto const& p : f1)
    if (p.x >= mRangeStart && p.x < mRangeEnd) r = pick(r, static_cast<double>(op(p.y, both(f2, p.x))));
  for (auto const& p : f2)
    if (p.x >= mRangeStart && p.x < mRangeEnd) r = pick(r, static_cast<double>(op(both(f1, p.x), p.y)));
  return r;
}

template <class OP>
double BreakPointDesc::readBPmaxval(BPTypeE type1, BPTypeE type2, OP const& op) const {
  return rangeExtreme2(type1, type2, op, [](double a, double b) { return std::max(a, b); },
                       "readBPmaxval(BPTypeE type1, BPTypeE type2, const OP& op)::");
}

template <class OP>
double BreakPointDesc::readBPminval(BPTypeE type1, BPTypeE type2, OP const& op) const {
  return rangeExtreme2(type1, type2, op, [](double a, double b) { return std::min(a, b); },
                       "readBPminval(BPTypeE type1, BPTypeE type2, const OP& op)::");
}

QLN_END_NAMESPACE
