// The line reader: data lines without comments and blanks, line ends, the 2047-character
// limit, and the number tokenizer with its fatal errors.

#include "qln/foundations/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "breakpoint_test_support.h"

using namespace QLN_NAMESPACE;
using qln_test::fixture;
using qln_test::TempFile;

namespace {

// The catalogue must be loaded before any test here, since the fatal errors are compared by their
// catalogue text.
class LineReader : public ::testing::Test {
 protected:
  void SetUp() override { qln_test::useCatalogue(); }
};

// Each line is copied before the next call, so the result does not depend on how long the returned
// pointer stays valid.
std::vector<std::string> allLines(char const* path) {
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(path, "r");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return lines;
  while (char* l = next_line(f)) lines.push_back(l);
  std::fclose(f);
  return lines;
}

std::vector<std::string> allLines2(char const* path) {
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(path, "r");
  if (!f) return lines;
  // The string form reads into this buffer, which the caller owns and which grows with the line,
  // so the 2047-character limit does not apply.
  std::string buf;
  while (char const* l = next_line2(f, buf)) lines.push_back(l);
  std::fclose(f);
  return lines;
}

// Reads (x, y) pairs as a breakpoint reader does: two doubles per data line, fatal errors.
std::vector<std::pair<double, double>> pairs(std::string const& path) {
  std::vector<std::pair<double, double>> out;
  std::FILE* f = std::fopen(path.c_str(), "r");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return out;
  // A fatal error leaves this function as an exception, which would skip a plain fclose; the
  // destructor closes the file on that way out too.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  while (char* line = next_line(f)) {
    double x = 0, y = 0;
    // Each call moves line past the token it read, so the second one finds y. Nothing asks for a
    // third number, which is why text after the pair is ignored.
    next_number(&line, &x, NUM_DOUBLE, true);
    next_number(&line, &y, NUM_DOUBLE, true);
    out.emplace_back(x, y);
  }
  return out;
}

using Pairs = std::vector<std::pair<double, double>>;

}  // namespace

TEST_F(LineReader, CommentsBlankLinesAndTrailingTextAreSkipped) {
  Pairs const expected{{0, 1}, {2, 3}};
  EXPECT_EQ(pairs(fixture("comments_and_blanks.txt")), expected);
  EXPECT_EQ(pairs(fixture("comments_and_blanks_crlf.txt")), expected);
  // Only whole lines are dropped. A kept line loses its line end, with CRLF as well, but keeps its
  // indentation and its trailing note.
  EXPECT_EQ(allLines(fixture("comments_and_blanks.txt").c_str()),
            (std::vector<std::string>{"0 1", "  2 3 # a trailing note"}));
  EXPECT_EQ(allLines2(fixture("comments_and_blanks_crlf.txt").c_str()),
            (std::vector<std::string>{"0 1", "  2 3 # a trailing note"}));
}

TEST_F(LineReader, EmptyAndCommentOnlyFilesHaveNoLines) {
  EXPECT_TRUE(allLines(fixture("empty.txt").c_str()).empty());
  EXPECT_TRUE(allLines(fixture("comments_only.txt").c_str()).empty());
  EXPECT_TRUE(allLines2(fixture("comments_only.txt").c_str()).empty());
  // The last line is a lone tab without a line end and must be skipped like the others.
  TempFile blanks("blanks.txt", "  \t \n\n\t");
  EXPECT_TRUE(allLines(blanks.c_str()).empty());
}

TEST_F(LineReader, LastLineNeedsNoLineEnd) {
  TempFile f("noeol.txt", "1 2\n3 4");
  EXPECT_EQ(pairs(f.path()), (Pairs{{1, 2}, {3, 4}}));
}

TEST_F(LineReader, LongLineIsSplitAfter2047CharactersDroppingOne) {
  std::string line;
  // The repeating alphabet makes a shift by one character visible, which a run of equal letters
  // would hide.
  for (int i = 0; i < 3000; ++i) line += static_cast<char>('a' + i % 26);
  TempFile f("long.txt", line + "\n");
  auto lines = allLines(f.c_str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], line.substr(0, 2047));
  // The character at index 2047 is lost at the split: 3000 characters come back as 2047 and 952.
  EXPECT_EQ(lines[1], line.substr(2048));
  // The string form keeps the line whole.
  auto whole = allLines2(f.c_str());
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], line);
}

TEST_F(LineReader, IndentedHashIsDataAndStopsWithNoMatch) {
  std::string const text = qln_test::dieText([] { pairs(fixture("indented_comment.txt")); });
  // Only a hash in the first column starts a comment. The message quotes the line from the first
  // character after the indentation.
  EXPECT_EQ(text, qln_test::formatted("general:nomatchparams", "# indented, so data"));
}

TEST_F(LineReader, SingleNumberForAPairStopsWithNoMoreParams) {
  // An unknown key is looked up as itself, so without this check the comparison below could pass
  // with no catalogue loaded.
  ASSERT_STRNE(LookupMessage("general:nomoreparams"), "general:nomoreparams") << "catalogue not loaded";
  std::string const text = qln_test::dieText([] { pairs(fixture("single_number.txt")); });
  // Built by hand rather than with formatted(), so the frame around the message is checked too.
  EXPECT_EQ(text, "\n*** ERROR: " + std::string(LookupMessage("general:nomoreparams")) + "\n");
}

TEST_F(LineReader, NextNumberConversionsAndCursor) {
  struct Case {
    char const* line;
    num_type type;
    bool ok;
    double value;
    char const* rest;
  };
  // A token runs to the next blank: "1.5,2" yields 1.5 and the ",2" is skipped with it. The cursor
  // moves past a bad token as well, so a caller can go on to the next.
  Case const cases[] = {
      {"  1.5,2 7", NUM_DOUBLE, true, 1.5, " 7"},  // the token is consumed whole
      {"\t-3e-2", NUM_FLOAT, true, -0.03f, ""},
      {"42 x", NUM_INT, true, 42, " x"},
      {"4.7", NUM_INT, true, 4, ""},
      {"99999999999", NUM_INT, false, 0, ""},  // beyond int: not a value
      {"abc 3", NUM_DOUBLE, false, 0, " 3"},   // skipped, false
      {"   ", NUM_DOUBLE, false, 0, ""},
  };
  for (auto const& c : cases) {
    char const* cursor = c.line;
    double d = 0;
    float f = 0;
    int i = 0;
    // The value is written through an untyped pointer, so the variable passed must match the type
    // argument.
    void* out = c.type == NUM_DOUBLE ? static_cast<void*>(&d) : c.type == NUM_FLOAT ? static_cast<void*>(&f) : &i;
    EXPECT_EQ(next_number(&cursor, out, c.type, false), c.ok) << c.line;
    EXPECT_STREQ(cursor, c.rest) << c.line;
    // After a failure only the cursor is compared, not the output.
    if (c.ok) {
      double const got = c.type == NUM_DOUBLE ? d : c.type == NUM_FLOAT ? f : i;
      EXPECT_EQ(got, c.value) << c.line;
    }
  }
}

TEST_F(LineReader, MissingLineIsRefusedOrFatal) {
  double d = 0;
  char const* none = nullptr;
  EXPECT_FALSE(next_number(&none, &d, NUM_DOUBLE, false));
  EXPECT_FALSE(next_number(static_cast<char const**>(nullptr), &d, NUM_DOUBLE, false));
  // The message's argument is an empty text, not a null pointer.
  EXPECT_EQ(qln_test::dieText([&] { next_number(&none, &d, NUM_DOUBLE, true); }),
            qln_test::formatted("general:nomatchparams", ""));
  // The cursor may point to mutable or to constant text; both forms must refuse a null line.
  char* mutableLine = nullptr;
  EXPECT_FALSE(next_number(&mutableLine, &d, NUM_DOUBLE, false));
}

TEST_F(LineReader, BinaryGarbageNeverOverrunsTheLine) {
  // Every line, however odd, comes back terminated and within the buffer.
  std::FILE* f = std::fopen(fixture("garbage.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int n = 0;
  while (char* l = next_line(f)) {
    EXPECT_LE(std::string(l).size(), 2047u);
    char const* c = l;
    double d;
    while (*c) {
      char const* before = c;
      // Whether a number is found does not matter here, only that the cursor advances; if it stays
      // put, the break below keeps the loop from running forever.
      next_number(&c, &d, NUM_DOUBLE, false);
      if (c == before) break;
    }
    ++n;
  }
  std::fclose(f);
  // Without this, a reader that returned no lines would pass, as the loop would check nothing.
  EXPECT_GT(n, 0);
}
