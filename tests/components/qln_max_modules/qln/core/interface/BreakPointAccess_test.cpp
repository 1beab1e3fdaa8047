// Breakpoint-list access through the C interface: sizes by type, ranges read from either
// end, refused ranges that leave the arrays alone, and a tail replaced with the pending
// changes cleared, refused whole when its times would go backwards; the multi-channel f0
// table filled by channel and read by the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "InterfaceSupport.h"
#include "qln/core/EngineInterface.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNConfigInfo.h"
#include "qln/core/RecordReaders.h"
#include "qln/core/qln_interface.h"
#include "qln/modules/frames/DataFrameAna.h"

using namespace QLN_NAMESPACE;

namespace {

// No list built here holds this value, so an element still equal to it after a call was not
// written.
constexpr double kUntouched = -99.0;

// Most tests build a fresh one, and the table-driven range tests build one per case, so a case
// that changes a list cannot affect the next. Cleanup goes through qln_deinit(info) alone; g is
// never deleted here.
struct Handle {
  // Dilation list of five points (i, 10 i); the transposition list of two.
  Handle() {
    g = new Globals;
    g->mNumChannels = 1;
    // Both lists are cleared before filling, so the sizes and indexes the tests rely on hold
    // whatever a new Globals starts with.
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
  // Copies the list into plain pairs, so that a whole list can be compared with one EXPECT_EQ.
  std::vector<std::pair<double, double>> points(BPTypeE type) const {
    std::vector<std::pair<double, double>> p;
    for (auto const& q : g->mBreakPoints[type]) p.emplace_back(q.x, q.y);
    return p;
  }
  // Kept beside info so the tests can set up and inspect the engine's state directly, without
  // going through the interface calls under test.
  Globals* g;
  QLNConfigInfo* info;
};

TEST(BreakPointAccess, SizeOnlyForTypesOneToSix) {
  Handle t;
  struct Case {
    // A plain int, so that values outside the enumeration can be passed.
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
    // A range is accepted when start and count are not negative and start + count is at most the
    // list's size. With five points, 2 + 3 = 5 and 5 + 0 = 5 pass, while 2 + 4 = 6 is refused.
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
    // Four elements cover the largest count in the table. Comparing all four also catches writes
    // beyond count, not just wrong values within it.
    std::vector<double> times(4, kUntouched), values(4, kUntouched);
    EXPECT_EQ(qln_getBPFEntries(t.info, c.type, c.start, c.count, times.data(), values.data()), c.ok ? 1 : 0);
    EXPECT_EQ(times, c.times);
    EXPECT_EQ(values, c.values);
  }
}

TEST(BreakPointAccess, NullArraysAreSkipped) {
  Handle t;
  std::vector<double> values(2, kUntouched);
  // Start 3 with count 2 covers the last two points, so the values are 30 and 40 although no times
  // are asked for.
  EXPECT_EQ(qln_getBPFEntries(t.info, BPT_DILATION, 3, 2, nullptr, values.data()), 1);
  EXPECT_EQ(values, (std::vector<double>{30, 40}));
  EXPECT_EQ(qln_getBPFEntries(t.info, BPT_DILATION, 0, 5, nullptr, nullptr), 1);
  EXPECT_EQ(qln_getBPFEntries(nullptr, BPT_DILATION, 0, 1, nullptr, values.data()), 0);
}

// An accepted call keeps the first start points, drops the rest and adds count new ones: start 2
// with two points turns five points into four. The new times may equal the one before them, as the
// second point at 4 shows, but not fall below it. With start 0 nothing is kept, so a first time of
// -1 is fine.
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
    // Set beforehand, so that an accepted call shows by clearing it and a refused one by leaving
    // it.
    t.info->mRtPending = true;
    // For the cases with empty vectors data() may be null, so a count of 0 has to be accepted
    // without arrays.
    EXPECT_EQ(qln_setBPFEntries(t.info, c.type, c.start, c.count, c.times.data(), c.values.data()), c.ok ? 1 : 0);
    EXPECT_EQ(t.points(BPT_DILATION), c.expected);
    EXPECT_EQ(t.info->mRtPending, !c.ok);  // a refused call leaves the pending changes
  }
}

TEST(BreakPointAccess, SetRefusesMissingArraysAndBadTypes) {
  Handle t;
  // 9.0 lies after the list's last time, 4, so the order of times cannot be what refuses the calls
  // with a missing array.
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
  // Halfway between (0, 1) and (2, 3) the line gives 2; the replaced list would have given 10
  // here.
  EXPECT_DOUBLE_EQ(t.g->mBreakPoints[BPT_DILATION](1.0, true), 2.0);
}

TEST(BreakPointAccess, F0PointsGoToTheirChannelsRow) {
  Handle t;
  // Raised from the fixture's 1, so channels 0 to 3 are accepted and 4 is the first one refused.
  t.g->mNumChannels = 4;
  // A reference, so the checks below see each later call's effect on the table.
  MBPF const& table = t.g->mMbpfA[0];
  double const times[3] = {0.0, 1.0, 2.0};
  double const f0[3] = {100.0, 200.0, 150.0};
  // Rows are created in the order channels first receive points, not by channel number, hence the
  // lookups through rowOfChannel.
  EXPECT_EQ(qln_setMBpF0(t.info, 1, 2, times, f0), 1);  // the first row is channel 1's
  EXPECT_EQ(qln_setMBpF0(t.info, 0, 1, times, f0 + 2), 1);
  EXPECT_EQ(qln_setMBpF0(t.info, 1, 1, times + 2, f0 + 2), 1);  // appended to its row
  ASSERT_EQ(table.rows(), 2);
  EXPECT_EQ(table.rowOfChannel(1), 0);
  EXPECT_EQ(table.rowOfChannel(0), 1);
  // Channel 1's row is now (0, 100), (1, 200), (2, 150), so 1.5 gives 200 - 0.5 * 50 = 175.
  // Channel 0 has a single point, whose value holds after its time.
  EXPECT_EQ(table.getVal(table.rowOfChannel(1), 1.5), 175.0);
  EXPECT_EQ(table.getVal(table.rowOfChannel(0), 1.5), 150.0);

  // Refused calls change nothing: a point before the row's last, a negative channel or
  // count, a channel beyond the instance's four (the largest int would overflow the
  // channel map's size), missing arrays, no handle. A count of 0 makes no (empty) row.
  double const early[1] = {1.5};
  // Sent to channel 2, which has no row yet, so the refusal must not leave a new row behind
  // either.
  double const backwards[2] = {5.0, 4.0};
  struct Case {
    char const* name;
    QLN_handleS* h;
    int channel, count;
    double const *times, *values;
    int result;
  } const cases[] = {{"backwards", t.info, 1, 1, early, f0, 0},     {"backwards within", t.info, 2, 2, backwards, f0, 0},
                     {"negative channel", t.info, -1, 1, times, f0, 0}, {"negative count", t.info, 0, -1, times, f0, 0},
                     {"beyond the channels", t.info, 4, 1, times, f0, 0},
                     {"the largest channel", t.info, std::numeric_limits<int>::max(), 1, times, f0, 0},
                     {"no times", t.info, 0, 1, nullptr, f0, 0},      {"no values", t.info, 0, 1, times, nullptr, 0},
                     {"no handle", nullptr, 0, 1, times, f0, 0},      {"nothing", t.info, 3, 0, nullptr, nullptr, 1}};
  // The cases share one table, so the sizes are checked after every call: row 0 keeps its three
  // points and row 1 its single one.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qln_setMBpF0(c.h, c.channel, c.count, c.times, c.values), c.result);
    EXPECT_EQ(table.rows(), 2);
    EXPECT_EQ(table.times(0).size(), 3);
    EXPECT_EQ(table.times(1).size(), 1);
  }
}

}  // namespace

// The f0 points reach the frames of their channel, as the value at each frame's time.
TEST(BreakPointAccess, FramesCarryTheF0OfTheirChannel) {
  std::vector<char const*> const args = {"qln", "-quiet", "-Imem", "-nmt", "-numC", "2", "-Afft", "-M256", "-ON",
                                         "--data_frame"};
  P_handle* instance = nullptr;
  ASSERT_FALSE(qlninit(static_cast<int>(args.size()), args.data(), &instance, 0, 0, nullptr));
  // release() gives up the smart pointer's ownership, so the handle must be ended by qln_deinit
  // below. instance stays in use for reading the output.
  QLNConfigInfo* h = QLNConfigInfo::adopt(instance, 2).release();
  double const times[2] = {0.0, 0.1};
  double const rising[2] = {100.0, 200.0};
  double const steady[1] = {300.0};
  // The points are set before any samples are processed, so they are in place when the frames are
  // made.
  ASSERT_EQ(qln_setMBpF0(h, 0, 2, times, rising), 1);
  ASSERT_EQ(qln_setMBpF0(h, 1, 1, times, steady), 1);
  // 4096 samples for each of two channels. All are equal, so the order of channels in the buffer
  // does not matter.
  std::vector<float> x(2 * 4096, 0.1f);
  ASSERT_GE(qln_process_f(h, x.data(), 4096), 0);
  int const n = getOBufLevel(instance);
  ASSERT_GE(n, 8);
  int const N = static_cast<Globals*>(instance)->mAnalyse[0].mFftSize;
  // frames owns the objects and slots holds the bare pointers getOutput needs. Growing frames
  // moves only the owners, so the pointers already taken stay valid.
  std::vector<std::unique_ptr<DataFrameAna>> frames;
  std::vector<DataFrame*> slots;
  for (int k = 0; k < n; ++k) {
    frames.push_back(std::make_unique<DataFrameAna>(N + 2, 0));
    slots.push_back(frames.back().get());
  }
  ASSERT_EQ(getOutput(instance, slots.data(), n, nullptr), n);
  // The channels alternate in the output, channel 0 at even k and channel 1 at odd k. The bound k
  // + 1 < n keeps slots[k + 1] in range.
  for (int k = 0; k + 1 < n; k += 2) {
    double const t = slots[k]->fhead.mInTime;
    SCOPED_TRACE(t);
    // The slope is (200 - 100) / 0.1 = 1000, with the time clamped to the two points: 0.05 gives
    // 150, a time before 0 gives 100 and one after 0.1 gives 200.
    double const want = 100.0 + 1000.0 * std::min(std::max(t, 0.0), 0.1);
    EXPECT_NEAR(slots[k]->fhead.mF0, want, 1e-9);
    // Compared exactly, since a single point is returned without interpolation; the rising channel
    // needs a tolerance for rounding.
    EXPECT_EQ(slots[k + 1]->fhead.mF0, 300.0);
  }
  qln_deinit(h);
}
