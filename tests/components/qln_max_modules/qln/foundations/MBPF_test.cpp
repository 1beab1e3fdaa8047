// Multi-channel breakpoint tables: constants and files, channel map, plain and zero-aware
// row evaluation.

#include "qln/foundations/MBPF.h"

#include <gtest/gtest.h>

#include <string>

#include "breakpoint_test_support.h"

using namespace QLN_NAMESPACE;
using qln_test::fixture;
using qln_test::TempFile;

namespace {
class MBPFTest : public ::testing::Test {
 protected:
  // The tests build the expected stop texts from catalogue entries, so the catalogue is set up
  // first.
  void SetUp() override { qln_test::useCatalogue(); }
};
}  // namespace

TEST_F(MBPFTest, ConstantTextGivesOnePointAtTimeZero) {
  MBPF m;
  m.initFromFileOrConst("0.5");
  ASSERT_EQ(m.rows(), 1);
  ASSERT_EQ(m.times(0).size(), 1);
  EXPECT_EQ(m.times(0)[0], 0);
  EXPECT_EQ(m.values(0)[0], 0.5);
  // A single point holds for all times, before it as well as after.
  EXPECT_EQ(m.getVal(0, -7), 0.5);
  EXPECT_EQ(m.getVal(0, 7), 0.5);
}

TEST_F(MBPFTest, TextThatIsNotWhollyANumberIsAFileName) {
  MBPF m;
  // The number at the start is not enough: the trailing letter makes the whole text a file name,
  // and the stop is the one for a file that cannot be opened. An empty text has a message of its
  // own.
  EXPECT_EQ(qln_test::dieText([&] { m.initFromFileOrConst("0.5x"); }), qln_test::formatted("util:bpopenerror", "0.5x"));
  MBPF e;
  EXPECT_EQ(qln_test::dieText([&] { e.initFromFileOrConst(""); }), qln_test::formatted("util:bpopenerror_empty"));
}

TEST_F(MBPFTest, FileRowsAndTheirErrors) {
  MBPF m;
  m.initFromFileOrConst(fixture("equal_times.txt"));
  EXPECT_EQ(m.times(0).size(), 4);
  EXPECT_DOUBLE_EQ(m.getVal(0, 0.5), 5);
  EXPECT_DOUBLE_EQ(m.getVal(0, 1.5), 20);

  MBPF b;
  EXPECT_EQ(qln_test::dieText([&] { b.initFromFileOrConst(fixture("backwards.txt")); }),
            qln_test::formatted("general:badtimeorder2", fixture("backwards.txt").c_str(), 1.0, 0.0));
  MBPF c;
  EXPECT_EQ(qln_test::dieText([&] { c.initFromFileOrConst(fixture("comments_only.txt")); }),
            "\n*** ERROR: " + std::string(LookupMessage("brkpf:fileempty")) + "\n");
  MBPF g;
  // This checks just that the file is refused, without pinning the wording.
  EXPECT_FALSE(qln_test::dieText([&] { g.initFromFileOrConst(fixture("garbage.bin")); }).empty());
  MBPF n;
  // A null name ends in the same message as an empty one.
  EXPECT_EQ(qln_test::dieText([&] { n.initFromFileOrConst(static_cast<char const*>(nullptr)); }),
            qln_test::formatted("util:bpopenerror_empty"));
}

TEST_F(MBPFTest, ReadingAgainReplacesRowZero) {
  MBPF m;
  m.initFromFileOrConst(fixture("equal_times.txt"));
  m.initFromFileOrConst("0.5");  // an earlier time than the file's last: no time-order stop
  ASSERT_EQ(m.times(0).size(), 1);
  EXPECT_EQ(m.getVal(0, 3), 0.5);
  m.initFromFileOrConst(fixture("ramp.txt"));
  EXPECT_EQ(m.times(0).size(), 2);
  EXPECT_DOUBLE_EQ(m.getVal(0, 5), 0.5);
}

TEST_F(MBPFTest, PlainInterpolationAndBinarySearch) {
  std::string content;
  // With 101 points at whole seconds the search has to halve its range several times before it
  // reaches a segment.
  for (int i = 0; i <= 100; ++i) content += std::to_string(i) + " " + std::to_string(i * i) + "\n";
  TempFile f("squares.txt", content);
  MBPF m;
  m.initFromFileOrConst(f.path());
  struct Case {
    double t, expected;
  };
  // At 37.25 the neighbours are 1369 and 1444, so the result is 1369 + 0.25 * 75 = 1387.75. Times
  // before the first point give the first value, 0, and times after the last give the last, 10000.
  Case const cases[] = {{-1, 0}, {0, 0}, {0.5, 0.5}, {37.25, 37 * 37 + 0.25 * (38 * 38 - 37 * 37)}, {99.5, 9900.5}, {100, 10000}, {1e6, 10000}};
  for (auto const& c : cases) EXPECT_NEAR(m.getVal(0, c.t), c.expected, 1e-9) << c.t;
}

TEST_F(MBPFTest, ZeroAwareValuesNeverFadeIntoZero) {
  TempFile f("f0.txt", "0 100\n1 0\n2 0\n3 200\n4 300\n");
  MBPF m;
  // The flags are set before the file is read; the plain table below leaves them at their
  // defaults.
  m.setFlags(true, true);
  m.initFromFileOrConst(f.path());
  struct Case {
    double t, expected;
  };
  // Between 0 and 1 the 100 is held up to 0.2 and then drops to 0 at once. Between 2 and 3 the
  // value stays 0 up to 2.8 and then jumps to 200. No value in between appears, unlike the plain
  // table.
  Case const cases[] = {
      {0.1, 100}, {0.19, 100}, {0.3, 0},  // held over the first fifth, then absent
      {1.5, 0},                           // between two zeros
      {2.5, 0}, {2.85, 200},              // the next value appears in the last fifth
      {3.5, 250},                         // both present: linear
  };
  for (auto const& c : cases) EXPECT_DOUBLE_EQ(m.getVal(0, c.t), c.expected) << c.t;
  MBPF plain;
  plain.initFromFileOrConst(f.path());
  // Ordinary interpolation from 100 at 0 to 0 at 1 gives 100 * 0.7 = 70, where the zero-aware
  // table gives 0.
  EXPECT_DOUBLE_EQ(plain.getVal(0, 0.3), 70);
}

TEST_F(MBPFTest, ChannelMapPointsEveryChannelAtItsRow) {
  MBPF m;
  m.initFromFileOrConst("3");
  m.addChannelToMap(0);
  m.addChannelToMap(3);
  EXPECT_EQ(m.rowOfChannel(0), 0);
  EXPECT_EQ(m.rowOfChannel(3), 0);  // no row of its own: row 0
  // Channel 2 was not added itself; mapping channel 3 also gave the channels below it a row.
  EXPECT_EQ(m.rowOfChannel(2), 0);
  EXPECT_EQ(m.getVal(m.rowOfChannel(3), 1), 3);
  EXPECT_THROW(m.addChannelToMap(-1), InternalError);
  // getVal takes a row and not a channel. Channel 3 is mapped, yet row 0 is the one row there is,
  // so row 1 is refused.
  EXPECT_THROW(m.getVal(1, 0), InternalError);
  MBPF empty;
  // Before anything is read the table has no rows, so even row 0 is refused.
  EXPECT_THROW(empty.getVal(0, 0), InternalError);
}
