// A breakpoint function: (time, value) points over a recycling queue, evaluated by linear
// interpolation with a cached cursor, combinable point-wise with another function.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "qln/foundations/QLNQueue.h"
#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

class BPF {
 public:
  struct Point_t {
    // The preset of a reserved node: far before any time the engine uses.
    double x = -4.611686018427388e18;
    double y = 0.0;
    Point_t() = default;
    Point_t(double px, double py) : x(px), y(py) {}
  };
  using PointQueue = QLNQueue<Point_t>;
  using iterator = PointQueue::iterator;
  using const_iterator = PointQueue::const_iterator;

  BPF();
  BPF(BPF const&) = delete;
  BPF& operator=(BPF const&) = delete;
  ~BPF() = default;

  // Moves every point into the pool and resets every cursor.
  void clear();

  // Appends a point; a time before the last point's throws InternalError (equal is a jump).
  void push_back(Point_t const& p);
  void push_back(double x, double y) { push_back(Point_t(x, y)); }

  // The value at x. Before the first point and after the last the function is constant; at a
  // jump (points sharing one x) `left` selects the value reached from the left. Moves the
  // evaluation cursor, so repeated calls at nearby times are cheap. Throws InternalError on
  // an empty function.
  double operator()(double x, bool left) const;

  // The same value without touching the cursor (a scan from the first point).
  double valueAt(double x, bool left) const;

  // The first point at or after x, or end(); found from the evaluation cursor, which it
  // moves as an evaluation at x with left = true does.
  const_iterator atOrAfter(double x) const;

  // Combines in place into this op other on the union of both functions' times; other is
  // not extended past its last point. An empty function becomes a copy of other.
  template <class OP>
  bool merge(BPF const& other, OP const& op);
  BPF& operator+=(BPF const& other) { merge(other, std::plus<double>()); return *this; }
  BPF& operator-=(BPF const& other) { merge(other, std::minus<double>()); return *this; }
  BPF& operator*=(BPF const& other) { merge(other, std::multiplies<double>()); return *this; }

  // Replaces the points with those of a text breakpoint file; every file problem stops the
  // engine (KernelExit -42).
  void init(char const* fileName);
  void init(std::string const& fileName) { init(fileName.c_str()); }

  // Forgets the points that cannot matter for any time at or after x.
  void removeUpTo(double x);

  // Drops the points from position `first` (0-based) to the end and resets every cursor.
  void eraseFrom(int first);

  // Registers a consumer's cursor (initially end()); the address stays valid for the life
  // of the function. The function resets it to end() whenever its points are rebuilt.
  iterator* registerCursor();

  // Reserves spare nodes so that n points fit without allocation.
  void reserve(int n) { mPoints.reserve(n); }

  bool empty() const { return mPoints.empty(); }
  int size() const { return mPoints.size(); }
  Point_t const& front() const { return mPoints.front(); }
  Point_t const& back() const { return mPoints.back(); }
  iterator begin() { return mPoints.begin(); }
  iterator end() { return mPoints.end(); }
  const_iterator begin() const { return mPoints.begin(); }
  const_iterator end() const { return mPoints.end(); }
  PointQueue const& points() const { return mPoints; }

 private:
  void resetCursors();
  iterator locate(double x, bool left) const;
  double evaluate(iterator right, double x, bool left) const;

  PointQueue mPoints;
  std::string mMessage;
  std::deque<iterator> mCursors;
  mutable iterator mEvalCursor;
};

template <class OP>
bool BPF::merge(BPF const& other, OP const& op) {
  if (&other == this) {
    // Combining a function with itself: every time is shared, so it is point-wise.
    for (auto& p : mPoints) p.y = op(p.y, p.y);
    resetCursors();
    return true;
  }
  if (mPoints.empty()) {
    for (auto const& q : other.mPoints) push_back(q);
    resetCursors();
    return true;
  }
  iterator it = mPoints.begin();
  double lastx = it->x, lasty = it->y;
  const_iterator gp = other.mPoints.begin();
  for (const_iterator gq = other.mPoints.begin(); gq != other.mPoints.end(); gp = gq, ++gq) {
    while (it != mPoints.end() && it->x < gq->x) {
      double const g = gp->x > it->x ? gp->y : ((gq->x - it->x) * gp->y + (it->x - gp->x) * gq->y) / (gq->x - gp->x);
      lastx = it->x;
      lasty = it->y;
      it->y = op(it->y, g);
      ++it;
    }
    if (it != mPoints.end() && it->x == gq->x) {
      lastx = it->x;
      lasty = it->y;
      it->y = op(it->y, gq->y);
      ++it;
    } else if (it != mPoints.end()) {
      double const f = lastx > gq->x ? lasty : ((gq->x - lastx) * it->y + (it->x - gq->x) * lasty) / (it->x - lastx);
      mPoints.insert(it, Point_t(gq->x, op(f, gq->y)));
    } else {
      mPoints.push_back(Point_t(gq->x, op(lasty, gq->y)));
    }
  }
  resetCursors();
  return true;
}

QLN_END_NAMESPACE
