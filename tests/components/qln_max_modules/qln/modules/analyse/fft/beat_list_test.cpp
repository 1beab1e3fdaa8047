// The beat list of "-td_beatpos": lists accepted with their separators and comments, lists
// refused with the reason, and the list read at connection or refused there by name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "td_test_support.h"
#include "qln/modules/analyse/fft/beat_list.h"

using namespace QLN_NAMESPACE;
using namespace qln_test;

namespace {
// Parses the text through an in-memory stream and returns the reader's reason, empty when the list
// is accepted; `out` is overwritten either way.
std::string read(std::string const& text, std::vector<double>& out) {
  std::istringstream in(text);
  LorvekVector<double> t;
  std::string const why = readBeatList(in, t);
  out.assign(t.begin(), t.end());
  return why;
}
using BeatList = TdAnalysis;
}  // namespace

TEST(BeatListReader, AcceptedAndRefusedLists) {
  std::vector<double> t;
  // Newline, space, comma with tab, and CRLF all separate values. A # drops the rest of its line:
  // were the 3 read, 2.5 would no longer follow it and the list would be refused.
  EXPECT_EQ(read("0.5\n1.0 1.5,\t2.0\r\n# a comment 3\n2.5 # 9\n", t), "");
  EXPECT_EQ(t, (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5}));
  struct Case {
    char const* text;
    char const* reason;
  };
  // Times must strictly increase, so a repeat fails like a step back, also across lines. Lines
  // count from 1; a list without any time is refused with no line number.
  Case const cases[] = {
      {"1 2 2", "line 1: '2' does not follow the time before it"},
      {"1\n0.5", "line 2: '0.5' does not follow the time before it"},
      {"0.5 x 1", "line 1: 'x' is not a number"},
      {"1.5s", "line 1: '1.5s' is not a number"},
      {"1e400", "line 1: '1e400' is out of range"},
      {"nan", "line 1: 'nan' is out of range"},
      {"-1", "line 1: '-1' is a negative time"},
      {"\n# only a comment\n", "holds no beat time"},
      {"", "holds no beat time"},
  };
  for (Case const& c : cases) EXPECT_EQ(read(c.text, t), c.reason) << c.text;
  EXPECT_EQ(read(std::string(100, '1'), t), "line 1: a value of more than 64 characters");
}

TEST_F(BeatList, ReadAtConnectionOrRefusedByName) {
  std::string const path = ::testing::TempDir() + "td_beats.txt";
  // The temporary stream is destroyed at the end of this statement, so the text is on disk before
  // connect() reads it.
  std::ofstream(path) << "0.5 1.0 1.5\n";
  pa().mTdBeatPos = path;
  Fft& f = connect();
  ASSERT_EQ(f.mBeatTimes.size(), 3);
  EXPECT_EQ(f.mBeatTimes[2], 1.5);
  EXPECT_FALSE(f.mBeatPosStream.is_open()) << "read once, then closed";
  EXPECT_FLOAT_EQ(f.mBeatDepth, 0.1f) << "the first number's default";
  EXPECT_FLOAT_EQ(f.mBeatWidth, 0.015f) << "the second number's default";
  EXPECT_EQ(f.mBeatSubdiv, 1) << "the third number's default";

  // Opening truncates the earlier list, and the record still names this path, so the next
  // connection meets only 0.5 0.25.
  std::ofstream(path) << "0.5 0.25\n";
  std::string const text = fatalText([&] { connect(); });
  EXPECT_NE(text.find("beat list " + path + ": line 1: '0.25' does not follow the time before it"), std::string::npos)
      << text;
}

TEST_F(BeatList, UnsupportedDetectionModeIsRefusedAtSetUp) {
  pa().mTdInt = 3;
  EXPECT_NE(fatalText([&] { connect(); }).find("Unsupported transient detection mode selected 3"), std::string::npos);
  // The same fixture connects once the mode is 0, so the refusal above came from the mode alone.
  pa().mTdInt = 0;
  EXPECT_EQ(fatalText([&] { connect(); }), "");
}
