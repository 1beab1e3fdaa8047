// Breakpoint function: appending, cursor evaluation, file reading and trimming.

#include "qln/foundations/BPF.h"

#include <iterator>

#include "qln/foundations/BreakPointTextReader.h"
#include "qln/foundations/QLNMessages.h"

// Values come from finding the first point to the right of the asked time and interpolating
// between it and its predecessor. locate walks there from mEvalCursor and evaluate turns the point
// into a value; valueAt scans from the front instead. Even const evaluations write the cursor, so
// two threads must not use operator() or atOrAfter on one function at once. A cursor equal to
// end() means no remembered position, and code that removes points has to put cursors on them back
// there.
QLN_BEGIN_NAMESPACE

BPF::BPF() : mEvalCursor(mPoints.end()) {}

void BPF::resetCursors() {
  mEvalCursor = mPoints.end();
  for (auto& c : mCursors) c = mPoints.end();
}

void BPF::clear() {
  mPoints.clear();
  resetCursors();
}

void BPF::push_back(Point_t const& p) {
  if (!mPoints.empty() && mPoints.back().x > p.x)
    throw InternalError(CreateMessageString(mMessage, "BPF:push_back:: try to add a breakpoint at x=%f before the end x=%f\n",
                                            p.x, mPoints.back().x),
                        -1);
  mPoints.push_back(p);
}

double BPF::evaluate(iterator right, double x, bool left) const {
  auto& points = const_cast<PointQueue&>(mPoints);
  if (right == points.end()) return points.back().y;
  if (right == points.begin()) return right->y;
  iterator l = std::prev(right);
  if (x < l->x) return l->y;
  // This test has to precede the interpolation, whose divisor would be 0 at a jump.
  if (l->x == right->x) return left ? l->y : right->y;
  return ((right->x - x) * l->y + (x - l->x) * right->y) / (right->x - l->x);
}

BPF::iterator BPF::locate(double x, bool left) const {
  auto& points = const_cast<PointQueue&>(mPoints);
  iterator const first = points.begin(), last = points.end();
  iterator c = mEvalCursor == last ? first : mEvalCursor;
  while (c != last && (left ? x > c->x : x >= c->x)) ++c;
  // Walks back while the preceding point also lies right of x, but never onto the first point.
  // With points at 0, 1 and 2, x = -1 stops at 1, and evaluate then returns the first point's
  // value because x < l->x.
  while (c != first) {
    iterator l = std::prev(c);
    if (l == first || !(left ? l->x >= x : l->x > x)) break;
    c = l;
  }
  mEvalCursor = c;
  return c;
}

double BPF::operator()(double x, bool left) const {
  if (mPoints.empty()) throw InternalError("BPF::operator()::", "evaluation of an empty breakpoint function\n", -1);
  return evaluate(locate(x, left), x, left);
}

BPF::const_iterator BPF::atOrAfter(double x) const {
  iterator c = locate(x, true);
  // The backward search never moves onto the first point, which may itself lie at or after x.
  if (c != mPoints.begin() && std::prev(c) == mPoints.begin() && mPoints.front().x >= x) --c;
  return c;
}

double BPF::valueAt(double x, bool left) const {
  if (mPoints.empty()) throw InternalError("BPF::valueAt::", "evaluation of an empty breakpoint function\n", -1);
  auto& points = const_cast<PointQueue&>(mPoints);
  iterator c = points.begin();
  while (c != points.end() && (left ? x > c->x : x >= c->x)) ++c;
  return evaluate(c, x, left);
}

void BPF::init(char const* fileName) {
  BreakPointTextReader file(fileName);
  clear();
  // The reader already refuses decreasing times, so the order check of push_back is not repeated.
  Point_t p;
  while (file.next(p.x, p.y)) mPoints.push_back(p);
}

void BPF::eraseFrom(int first) {
  iterator it = mPoints.begin();
  for (int i = 0; i < first && it != mPoints.end(); ++i) ++it;
  while (it != mPoints.end()) it = mPoints.erase(it);
  resetCursors();
}

void BPF::removeUpTo(double x) {
  if (mPoints.empty()) return;
  // The last point before x stays, since a value at x is interpolated from it: with points at 0,
  // 1, 2 and 3 and x = 2, only 0 goes.
  iterator kept = mPoints.begin();
  for (iterator it = std::next(kept); it != mPoints.end() && it->x < x; ++it) kept = it;
  bool resetRegistered = false;
  for (auto const& c : mCursors)
    if (c == kept) resetRegistered = true;
  while (mPoints.begin() != kept) {
    iterator gone = mPoints.begin();
    if (mEvalCursor == gone) mEvalCursor = mPoints.end();
    for (auto const& c : mCursors)
      if (c == gone) resetRegistered = true;
    mPoints.pop_front();
  }
  if (resetRegistered)
    for (auto& c : mCursors) c = mPoints.end();
}

BPF::iterator* BPF::registerCursor() {
  // Appending to a deque leaves references to its elements valid, which keeps the addresses handed
  // out earlier usable.
  mCursors.push_back(mPoints.end());
  return &mCursors.back();
}

QLN_END_NAMESPACE
