// Breakpoint functions: evaluation with its cursor, jumps, merging, file reading, trimming
// and registered cursors.

#include "qln/foundations/BPF.h"

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "breakpoint_test_support.h"

using namespace QLN_NAMESPACE;
using qln_test::fixture;

namespace {

using Points = std::vector<std::pair<double, double>>;

// Clears first, so a function already in use can be filled again. The points must come in
// ascending time, equal times allowed, because push_back throws on an earlier one.
void fill(BPF& f, Points const& p) {
  f.clear();
  for (auto const& q : p) f.push_back(q.first, q.second);
}

Points points(BPF const& f) {
  Points p;
  for (auto const& q : f) p.emplace_back(q.x, q.y);
  return p;
}

class BPFTest : public ::testing::Test {
 protected:
  void SetUp() override { qln_test::useCatalogue(); }
};

}  // namespace

TEST_F(BPFTest, EvaluationInsideOutsideAndAtJumps) {
  struct Case {
    Points pts;
    double x;
    // Chooses the side of a jump: with points (1, 10) and (1, 20), x = 1 gives 10 from the left
    // and 20 from the right. Away from jumps it makes no difference.
    bool left;
    double expected;
  };
  // Outside its points a function holds its first or last value: {0, 0}, {1, 10} gives 0 at -3 and
  // 10 at 7. Between points it is linear, 2.5 at 0.25.
  Case const cases[] = {
      {{{0, 5}}, -100, true, 5},
      {{{0, 5}}, 0, false, 5},
      {{{0, 5}}, 1e9, true, 5},
      {{{0, 0}, {1, 10}}, 0.25, true, 2.5},
      {{{0, 0}, {1, 10}}, -3, false, 0},
      {{{0, 0}, {1, 10}}, 7, true, 10},
      {{{0, 0}, {1, 10}, {1, 20}, {2, 20}}, 1, true, 10},
      {{{0, 0}, {1, 10}, {1, 20}, {2, 20}}, 1, false, 20},
      {{{0, 0}, {1, 10}, {1, 20}, {2, 20}}, 1.5, true, 20},
      {{{0, 0}, {0, 4}, {1, 8}}, 0, true, 0},  // a jump at the first point
      {{{0, 0}, {0, 4}, {1, 8}}, 0, false, 4},
  };
  for (auto const& c : cases) {
    BPF f;
    fill(f, c.pts);
    EXPECT_DOUBLE_EQ(f(c.x, c.left), c.expected) << "x=" << c.x << " left=" << c.left;
    EXPECT_DOUBLE_EQ(f.valueAt(c.x, c.left), c.expected) << "x=" << c.x << " left=" << c.left;
  }
}

TEST_F(BPFTest, CursorGivesTheSameValuesInAnyOrder) {
  BPF f;
  fill(f, {{0, 0}, {1, 10}, {1, 20}, {2, 20}, {3, -5}, {5, 15}});
  std::vector<double> xs;
  // From -1 to 6 in quarter steps: beyond both ends, on every point including the jump at 1, and
  // between them.
  for (int i = -4; i <= 24; ++i) xs.push_back(i * 0.25);
  std::vector<double> up;
  for (double x : xs) up.push_back(f(x, true));
  // Walks back down from the top, so the cursor left by one call lies at or after the next time.
  // The test before the decrement lets the unsigned index end at 0 without wrapping into the loop.
  for (size_t i = xs.size(); i-- > 0;) {
    // A new function for each time has no earlier evaluation behind it, so its value can't depend
    // on where a cursor was left.
    BPF fresh;
    fill(fresh, points(f));
    EXPECT_DOUBLE_EQ(f(xs[i], true), fresh(xs[i], true)) << xs[i];
    EXPECT_DOUBLE_EQ(f(xs[i], true), up[i]) << xs[i];
    EXPECT_DOUBLE_EQ(f(xs[i], false), fresh.valueAt(xs[i], false)) << xs[i];
  }
}

TEST_F(BPFTest, EmptyFunctionCannotBeEvaluated) {
  BPF f;
  EXPECT_THROW(f(0, true), InternalError);
  EXPECT_THROW(f.valueAt(0, false), InternalError);
}

TEST_F(BPFTest, PushBackRefusesEarlierTimesAndAcceptsEqualOnes) {
  BPF f;
  f.push_back(1, 1);
  f.push_back(1, 2);
  try {
    f.push_back(0.5, 3);
    FAIL();
  } catch (InternalError const& e) {
    EXPECT_STREQ(e.what(),
                 "Quillon::InternalError::BPF:push_back:: try to add a breakpoint at x=0.500000 before the end x=1.000000\n");
    EXPECT_EQ(e.getCode(), -1);
  }
  // The refused point leaves the function as it was, with both points at time 1 in the order they
  // were added.
  EXPECT_EQ(points(f), (Points{{1, 1}, {1, 2}}));
}

TEST_F(BPFTest, MergeOnTheUnionOfTimes) {
  struct Case {
    char const* what;
    Points f, g;
    int op;  // 0 plus, 1 minus, 2 times
    Points expected;
  };
  // The two sides are not treated alike. In "interleaved", time 2 gives 2 + 20 = 22, with g
  // halfway from 10 to 30, and time 3 gives 2 + 30 = 32, as f holds its last value under g's later
  // points. In "plus", f's point at 2 lies after g's end and stays 3. An empty f takes over g's
  // points unchanged, even for minus.
  Case const cases[] = {
      // g's first value extends backwards over f's first point; f keeps its values after g.
      {"plus", {{0, 1}, {2, 3}}, {{1, 10}}, 0, {{0, 11}, {1, 12}, {2, 3}}},
      {"empty minus", {}, {{0, 1}, {2, 3}}, 1, {{0, 1}, {2, 3}}},
      {"shared times", {{0, 1}, {1, 2}}, {{0, 3}, {1, 4}}, 2, {{0, 3}, {1, 8}}},
      {"interleaved", {{0, 0}, {2, 2}}, {{1, 10}, {3, 30}}, 0, {{0, 10}, {1, 11}, {2, 22}, {3, 32}}},
      {"g before f", {{5, 1}}, {{0, 2}, {1, 4}}, 1, {{0, -1}, {1, -3}, {5, 1}}},
      {"g after f", {{0, 2}}, {{1, 3}}, 2, {{0, 6}, {1, 6}}},
  };
  for (auto const& c : cases) {
    BPF f, g;
    fill(f, c.f);
    fill(g, c.g);
    if (c.op == 0) f += g;
    if (c.op == 1) f -= g;
    if (c.op == 2) f *= g;
    EXPECT_EQ(points(f), c.expected) << c.what;
  }
}

TEST_F(BPFTest, MergeWithItselfIsPointwise) {
  BPF f;
  fill(f, {{0, 1}, {1, 3}});
  // Here the function being changed is also the one being read: each value must be doubled once, 1
  // to 2 and 3 to 6, with no point added.
  f += f;
  EXPECT_EQ(points(f), (Points{{0, 2}, {1, 6}}));
}

TEST_F(BPFTest, MergeReusesPooledNodesAndResetsCursors) {
  BPF f, g;
  f.reserve(8);
  fill(f, {{0, 1}, {2, 3}});
  fill(g, {{1, 1}});
  BPF::iterator* c = f.registerCursor();
  *c = f.begin();
  int const before = f.points().spare();
  f += g;
  // The union of times 0, 2 and 1 has one point more than f had, so the merge takes exactly one
  // node from the reserve.
  EXPECT_EQ(f.points().spare(), before - 1);
  // The cursor goes to the end although the first point's time is still in the function: after a
  // merge a caller has to place its cursors again.
  EXPECT_TRUE(*c == f.end());
}

TEST_F(BPFTest, InitReadsTextFilesAndStopsOnBadOnes) {
  BPF f;
  // This point must be gone after init, which replaces the contents instead of adding to them.
  f.push_back(-1, 7);
  f.init(fixture("comments_and_blanks.txt"));
  EXPECT_EQ(points(f), (Points{{0, 1}, {2, 3}}));
  f.init(fixture("equal_times.txt"));
  EXPECT_EQ(points(f), (Points{{0, 0}, {1, 10}, {1, 20}, {2, 20}}));

  EXPECT_EQ(qln_test::dieText([&] { f.init(fixture("backwards.txt")); }),
            qln_test::formatted("general:badtimeorder2", fixture("backwards.txt").c_str(), 1.0, 0.0));
  EXPECT_EQ(qln_test::dieText([&] { f.init(fixture("comments_only.txt")); }),
            "\n*** ERROR: " + std::string(LookupMessage("brkpf:fileempty")) + "\n");
  EXPECT_EQ(qln_test::dieText([&] { f.init(fixture("empty.txt")); }),
            "\n*** ERROR: " + std::string(LookupMessage("brkpf:fileempty")) + "\n");
  EXPECT_EQ(qln_test::dieText([&] { f.init(fixture("no_such_file.txt")); }),
            qln_test::formatted("util:bpopenerror", fixture("no_such_file.txt").c_str()));
  EXPECT_EQ(qln_test::dieText([&] { f.init(fixture("bad_token.txt")); }),
            qln_test::formatted("general:nomatchparams", "abc 3"));
  // Only that reading stops with some message is checked here, not its wording.
  EXPECT_FALSE(qln_test::dieText([&] { f.init(fixture("garbage.bin")); }).empty());
  EXPECT_EQ(qln_test::dieText([&] { f.init(static_cast<char const*>(nullptr)); }), qln_test::formatted("util:bpopenerror_empty"));
}

TEST_F(BPFTest, AtOrAfterFindsTheFirstPointFromAnyCursor) {
  BPF f;
  fill(f, {{0, 0}, {1, 10}, {1, 20}, {2, 20}, {3, -5}, {5, 15}});
  // Times before, on, between and after the points, visited up, down and in a zigzag, so
  // that the search starts from every kind of cursor position.
  std::vector<double> xs{-1, 0, 0.5, 1, 1.5, 2, 3, 4, 5, 6, 5, 4, 3, 1, 0, -1, 2, 0, 6, 1, 0.5};
  for (double x : xs) {
    // A plain count of the points before x gives the expected index: for x = 1 it is 1, the first
    // of the two points at the jump, and for x = 6 it is 6, the end.
    int expected = 0;
    for (auto const& p : f) {
      if (p.x >= x) break;
      ++expected;
    }
    // std::distance needs two iterators of one type, so begin is taken through a const reference
    // to match what atOrAfter returns.
    BPF const& cf = f;
    EXPECT_EQ(std::distance(cf.begin(), f.atOrAfter(x)), expected) << x;
  }
}

TEST_F(BPFTest, RemoveUpToKeepsEveryValueFromThatTimeOn) {
  BPF f;
  fill(f, {{0, 0}, {1, 10}, {2, 20}, {3, 0}, {4, 8}});
  // All probes lie at or after the trim time 2.5, the range in which values must survive.
  std::vector<double> probes{2.5, 3, 3.5, 4, 9};
  std::vector<double> before;
  for (double x : probes) before.push_back(f.valueAt(x, true));
  BPF::iterator* late = f.registerCursor();
  *late = std::next(f.begin(), 4);
  f(0.5, true);  // cursor on a point that goes
  f.removeUpTo(2.5);
  // The point at 2 stays although it lies before 2.5: the value there, 10, is interpolated between
  // (2, 20) and (3, 0). The two points before it return to the reserve.
  EXPECT_EQ(points(f), (Points{{2, 20}, {3, 0}, {4, 8}}));
  EXPECT_EQ(f.points().spare(), 2);
  for (size_t i = 0; i < probes.size(); ++i) EXPECT_DOUBLE_EQ(f(probes[i], true), before[i]) << probes[i];
  EXPECT_EQ((*late)->x, 4);  // lies after the kept point: left alone

  BPF::iterator* early = f.registerCursor();
  *early = f.begin();
  f.removeUpTo(3.5);  // the kept point is (3, 0); a cursor at (2, 20) goes
  EXPECT_EQ(points(f), (Points{{3, 0}, {4, 8}}));
  EXPECT_TRUE(*early == f.end());
  EXPECT_TRUE(*late == f.end());  // all registered cursors are reset together

  // With no point at or before the given time there is nothing to drop, and an empty function is
  // accepted as well.
  f.removeUpTo(-10);  // nothing before the first point
  EXPECT_EQ(points(f), (Points{{3, 0}, {4, 8}}));
  BPF empty;
  empty.removeUpTo(1);
  EXPECT_TRUE(empty.empty());
}

TEST_F(BPFTest, ClearAndRebuildResetRegisteredCursors) {
  BPF f;
  fill(f, {{0, 1}, {1, 2}});
  BPF::iterator* a = f.registerCursor();
  BPF::iterator* b = f.registerCursor();
  // A newly registered cursor starts at the end, not at the first point.
  EXPECT_TRUE(*a == f.end() && *b == f.end());
  for (int i = 0; i < 20; ++i) f.registerCursor();  // earlier addresses stay valid
  *a = f.begin();
  *b = f.begin();
  f.clear();
  EXPECT_TRUE(*a == f.end() && *b == f.end());
  // Clearing hands both nodes back to the reserve, where later points can use them.
  EXPECT_EQ(f.points().spare(), 2);
}
