// Breakpoint-list access through the C interface: sizes by type, ranges read from either
// end, refused ranges that leave the arrays alone, and a tail replaced with the pending
// changes cleared, refused whole when its times would go backwards.
#include <gtest/gtest.h>

#include <vector>

#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/qln_interface.h"

using namespace QLN_NAMESPACE;

namespace {

constexpr double kUntouched = -99.0;

struct Handle {
  // Dilation list of five points (i, 10 i); the transposition list of two.
  Handle() {
    g = new Globals;
    g->mNumChannels = 1;
    BPF& d = g->mBreakPoints[BPT_DILATION];
    d.clear();
    for (int i = 0; i < 5; ++i) d.push_back(i, 10.0 * i);
    BPF& t = g->mBreakPoints[BPT_TRANS];
    t.clear();
    t.push_back(0.0, 100.0);
    t.push_back(1.0, 200.0);
    info = new QLNConfigInfo(g, 1);
  }
  ~Handle() { qln_deinit(info); }
  std::vector<std::pair<double, double>> points(BPTypeE type) const {
    std::vector<std::pair<double, double>> p;
    for (auto const& q : g->mBreakPoints[type]) p.emplace_back(q.x, q.y);
    return p;
  }
  Globals* g;
  QLNConfigInfo* info;
};

TEST(BreakPointAccess, SizeOnlyForTypesOneToSix) {
  Handle t;
  struct Case {
    int type;
    int expected;
  } const cases[] = {{0, -1}, {7, -1}, {-1, -1}, {BPT_DILATION, 5}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(qln_getBPFSize(t.info, c.type), c.expected);
  }
  EXPECT_EQ(qln_getBPFSize(nullptr, BPT_DILATION), -1);
}

TEST(BreakPointAccess, EntriesOfARange) {
  struct Case {
    char const* name;
    int type, start, count;
    bool ok;
    std::vector<double> times, values;  // the first four elements of each array afterwards
  } const cases[] = {
      {"front", BPT_DILATION, 0, 2, true, {0, 1, kUntouched, kUntouched}, {0, 10, kUntouched, kUntouched}},
      {"last count entries", BPT_DILATION, 2, 3, true, {2, 3, 4, kUntouched}, {20, 30, 40, kUntouched}},
      {"middle from the back", BPT_DILATION, 3, 1, true, {3, kUntouched, kUntouched, kUntouched},
       {30, kUntouched, kUntouched, kUntouched}},
      {"type 0 accepted", BPT_TRANS, 0, 2, true, {0, 1, kUntouched, kUntouched}, {100, 200, kUntouched, kUntouched}},
      {"empty range at the end", BPT_DILATION, 5, 0, true, std::vector<double>(4, kUntouched),
       std::vector<double>(4, kUntouched)},
      {"one past the end", BPT_DILATION, 2, 4, false, std::vector<double>(4, kUntouched),
       std::vector<double>(4, kUntouched)},
      {"negative start", BPT_DILATION, -1, 2, false, std::vector<double>(4, kUntouched),
       std::vector<double>(4, kUntouched)},
      {"negative count", BPT_DILATION, 1, -1, false, std::vector<double>(4, kUntouched),
       std::vector<double>(4, kUntouched)},
      {"type 7", 7, 0, 1, false, std::vector<double>(4, kUntouched), std::vector<double>(4, kUntouched)},
      {"negative type", -1, 0, 1, false, std::vector<double>(4, kUntouched), std::vector<double>(4, kUntouched)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Handle t;
    std::vector<double> times(4, kUntouched), values(4, kUntouched);
    EXPECT_EQ(qln_getBPFEntries(t.info, c.type, c.start, c.count, times.data(), values.data()), c.ok ? 1 : 0);
    EXPECT_EQ(times, c.times);
    EXPECT_EQ(values, c.values);
  }
}

TEST(BreakPointAccess, NullArraysAreSkipped) {
  Handle t;
  std::vector<double> values(2, kUntouched);
  EXPECT_EQ(qln_getBPFEntries(t.info, BPT_DILATION, 3, 2, nullptr, values.data()), 1);
  EXPECT_EQ(values, (std::vector<double>{30, 40}));
  EXPECT_EQ(qln_getBPFEntries(t.info, BPT_DILATION, 0, 5, nullptr, nullptr), 1);
  EXPECT_EQ(qln_getBPFEntries(nullptr, BPT_DILATION, 0, 1, nullptr, values.data()), 0);
}

TEST(BreakPointAccess, TailReplaced) {
  using Points = std::vector<std::pair<double, double>>;
  struct Case {
    char const* name;
    int type, start, count;
    std::vector<double> times, values;
    bool ok;
    Points expected;
  } const cases[] = {
      {"tail from 2", BPT_DILATION, 2, 2, {2.5, 3.0}, {1, 2}, true, {{0, 0}, {1, 10}, {2.5, 1}, {3, 2}}},
      {"append at the end", BPT_DILATION, 5, 1, {4.0}, {7}, true, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {4, 7}}},
      {"whole list", BPT_DILATION, 0, 1, {-1.0}, {2}, true, {{-1, 2}}},
      {"emptied", BPT_DILATION, 0, 0, {}, {}, true, {}},
      {"start beyond the list", BPT_DILATION, 6, 1, {9.0}, {1}, false,
       {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}},
      {"before the kept head", BPT_DILATION, 2, 1, {0.5}, {1}, false, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}},
      {"times going backwards", BPT_DILATION, 1, 2, {3.0, 2.0}, {1, 1}, false,
       {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}},
      {"negative count", BPT_DILATION, 1, -1, {}, {}, false, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}},
      {"negative start", BPT_DILATION, -1, 0, {}, {}, false, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Handle t;
    t.info->mRtPending = true;
    EXPECT_EQ(qln_setBPFEntries(t.info, c.type, c.start, c.count, c.times.data(), c.values.data()), c.ok ? 1 : 0);
    EXPECT_EQ(t.points(BPT_DILATION), c.expected);
    EXPECT_EQ(t.info->mRtPending, !c.ok);  // a refused call leaves the pending changes
  }
}

TEST(BreakPointAccess, SetRefusesMissingArraysAndBadTypes) {
  Handle t;
  double const x[1] = {9.0};
  EXPECT_EQ(qln_setBPFEntries(t.info, BPT_DILATION, 5, 1, x, nullptr), 0);
  EXPECT_EQ(qln_setBPFEntries(t.info, BPT_DILATION, 5, 1, nullptr, x), 0);
  EXPECT_EQ(qln_setBPFEntries(t.info, 7, 0, 1, x, x), 0);
  EXPECT_EQ(qln_setBPFEntries(t.info, -3, 0, 1, x, x), 0);
  EXPECT_EQ(qln_setBPFEntries(nullptr, BPT_DILATION, 0, 1, x, x), 0);
  EXPECT_EQ(qln_getBPFSize(t.info, BPT_DILATION), 5);
}

TEST(BreakPointAccess, ReplacedListIsWhatTheEngineEvaluates) {
  Handle t;
  double const times[2] = {0.0, 2.0};
  double const values[2] = {1.0, 3.0};
  ASSERT_EQ(qln_setBPFEntries(t.info, BPT_DILATION, 0, 2, times, values), 1);
  EXPECT_DOUBLE_EQ(t.g->mBreakPoints[BPT_DILATION](1.0, true), 2.0);
}

}  // namespace
