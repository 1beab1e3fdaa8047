// Values that write records: numbers or breakpoint files, orders for both analyses, the
// stabilisation table and modulation ranges.

#include "qln/parser/value_fields.h"

#include <fstream>

#include "parse_fixture.h"

namespace {

using namespace QLN_NAMESPACE;
using qln_test::ParserTest;

// The tests feed short texts to the value parsers and compare the records those parsers fill.
// fileornumber works on the session object g that the fixture supplies, so its checks build on
// each other: a later call in a test sees what earlier calls left in the breakpoint functions. The
// order, table and modulation parsers instead fill fresh objects in table-driven loops, with the
// text as the trace, so one row cannot influence the next. Refusals arrive as ParameterError,
// whose whole message is compared, while a mere warning goes to the engine's error stream.
class ValueFields : public ParserTest {};

// Keeps the y of each point in order and drops its time, so a whole function compares with a plain
// list.
std::vector<double> values(BPF const& f) {
  std::vector<double> v;
  for (auto const& p : f) v.push_back(p.y);
  return v;
}

TEST_F(ValueFields, NumbersChangeEveryPointOfTheirFunction) {
  BreakPointDesc& bp = g->mBreakPoints;
  bp[BPT_TRANS].push_back(1.0, 50.0);  // two points, so "every point" is seen
  fileornumber("-3", 'H', g.get());
  // The number is added to what is there: 50 - 3 gives 47 at the second point.
  EXPECT_EQ(values(bp[BPT_TRANS]), (std::vector<double>{-3, 47}));
  EXPECT_TRUE(g->mParams.mTranspGiven);
  fileornumber(".5", 'D', g.get());
  EXPECT_EQ(values(bp[BPT_DILATION]), (std::vector<double>{0.5}));
  fileornumber("100", 'e', g.get());
  // 'e' adds to the result of the 'H' call above (-3 + 100 = 97, 47 + 100 = 147) and puts the
  // negated number in the second function.
  EXPECT_EQ(values(bp[BPT_TRANS]), (std::vector<double>{97, 147}));
  EXPECT_EQ(values(bp[BPT_TRANSKE]), (std::vector<double>{-100}));
  fileornumber("7", 'h', g.get());
  EXPECT_EQ(values(bp[BPT_TRANSNC]), (std::vector<double>{7}));
  // An empty or blank dilation is ignored.
  fileornumber("", 'D', g.get());
  fileornumber(" x", 'D', g.get());
  EXPECT_EQ(values(bp[BPT_DILATION]), (std::vector<double>{0.5}));
}

TEST_F(ValueFields, TextsReadBreakpointFilesOrStayTexts) {
  char templ[] = "/tmp/qln-fileornumber-XXXXXX";
  // mkdtemp overwrites the X's in place, which is why templ is a writable array and not a pointer
  // to a literal. The fatal assertion stops the test before a path is built from a failed call.
  ASSERT_NE(::mkdtemp(templ), nullptr);
  std::string const file = std::string(templ) + "/t.bpf";
  // The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
  // before fileornumber opens it.
  std::ofstream(file) << "0 100\n1 200\n";
  fileornumber(file.c_str(), 'e', g.get());
  EXPECT_EQ(values(g->mBreakPoints[BPT_TRANS]), (std::vector<double>{100, 200}));
  // The negation seen with a number also holds point by point for a file.
  EXPECT_EQ(values(g->mBreakPoints[BPT_TRANSKE]), (std::vector<double>{-100, -200}));
  fileornumber(file.c_str(), 'D', g.get());
  EXPECT_EQ(values(g->mBreakPoints[BPT_DILATION]), (std::vector<double>{100, 200}));
  std::remove(file.c_str());
  ::rmdir(templ);
  // '+' begins a text, not a number; a text of the mixing letters stays a text.
  fileornumber("+gains.txt", 'X', g.get());
  EXPECT_EQ(g->mParams.mMixerFile, "+gains.txt");
  // Only the leading zero sets these two texts apart: "-.5" is kept as a file name, whereas "-0.5"
  // below becomes a coefficient. One half is exact in a float, so plain equality works there.
  fileornumber("-.5", 'x', g.get());
  EXPECT_EQ(g->mParams.mMixFileX2, "-.5");
  fileornumber("-0.5", 'y', g.get());
  EXPECT_EQ(g->mParams.mMixCoefY2, -0.5f);
  fileornumber("g.txt", 'g', g.get());
  EXPECT_EQ(g->mParams.mGainArg, "g.txt");
  EXPECT_EQ(g->flag.mGainFileGiven, 1);
}

TEST_F(ValueFields, OtherLettersRefuseNumbersAndWarnOnTexts) {
  try {
    fileornumber("12", 'Q', g.get());
    FAIL();
  } catch (ParameterError const& e) {
    EXPECT_EQ(std::string(e.what()), expected("fileornumber::\n", "leccmd:unexpectednumber", "12"));
  }
  // Unlike the number, the text does not throw; the capture must exist before the call to catch
  // the warning.
  qln_test::ErrfileCapture out;
  fileornumber("name", 'Q', g.get());
  EXPECT_NE(out.take().find(LookupMessage("leccmd:notstring")), std::string::npos);
}

TEST_F(ValueFields, OrdersForBothAnalyses) {
  struct Case {
    char const* text;
    // The double colon splits the text; a single ":" does not and lands whole in the first order.
    // Texts between @ signs pass through unchanged.
    char const* first;
    char const* second;
  } const cases[] = {{"::20", "", "20"}, {"12::20", "12", "20"}, {"12", "12", ""}, {":", ":", ""}, {"@1@::@2@", "@1@", "@2@"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    ParametresAnalyseur a, b;
    parseLpcOrder(a, b, c.text);
    EXPECT_EQ(a.mLpcOrder, c.first);
    EXPECT_EQ(b.mLpcOrder, c.second);
    ParametresAnalyseur x, y;
    parseTrueEnvOrder(x, y, true, c.text);
    EXPECT_EQ(x.mTrueEnvOrder, c.first);
    EXPECT_EQ(y.mTrueEnvOrder, c.second);
    // The flag goes only to the side that received an order: "::20" sets it for y and leaves x
    // false.
    EXPECT_EQ(x.mTrueEnvOrderF0Max, *c.first != '\0');
    EXPECT_EQ(y.mTrueEnvOrderF0Max, *c.second != '\0');
  }
}

TEST_F(ValueFields, StabilisationTables) {
  struct Case {
    char const* text;
    std::vector<float> xs, ys;
  } const cases[] = {
      {"DEF", {0, 50, 2000, 4000}, {80, 50, 50, 200}},
      {"dEf", {0, 50, 2000, 4000}, {80, 50, 50, 200}},
      {"100,0.5/200,0.7", {100, 200}, {0.5f, 0.7f}},
      {"7", {0}, {7}},
      {"1,2/", {1}, {2}},
      {"1,2/3", {1}, {2}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    ParametresAnalyseur a;
    parseStabArgList(c.text, a);
    // Row 0 holds the x values and row 1 the y values. A lone "7" becomes the point (0, 7), and an
    // unfinished last pair is dropped, so "1,2/3" yields one column. Both size checks are fatal
    // because the loop below indexes by them.
    ASSERT_EQ(a.mStabAr.rows(), 2);
    ASSERT_EQ(a.mStabAr.cols(), static_cast<int>(c.xs.size()));
    for (int j = 0; j < a.mStabAr.cols(); ++j) {
      EXPECT_FLOAT_EQ(a.mStabAr(0, j), c.xs[j]);
      EXPECT_FLOAT_EQ(a.mStabAr(1, j), c.ys[j]);
    }
  }
}

TEST_F(ValueFields, ModulationRanges) {
  // The third number counts when frequency or amplitude is a range: "5-8,20,3" gives 3, but
  // "5,20,0.5" has two single values and ends with 0.2.
  struct Case {
    char const* text;
    double fl, fh, al, ah, extra;
  } const cases[] = {
      {"5,20", 5, 5, 20, 20, 0.2},        {"5-8,20", 5, 8, 20, 20, 0.2},   {"5,20-30,0.5", 5, 5, 20, 30, 0.5},
      {"5,20,0.5", 5, 5, 20, 20, 0.2},   {"5-8,20,3", 5, 8, 20, 20, 3},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    ModulationParams m;
    parseModulationArg("-trmdlp", m, c.text);
    EXPECT_EQ(m.mFreqLow, c.fl);
    EXPECT_EQ(m.mFreqHigh, c.fh);
    EXPECT_EQ(m.mAmpLow, c.al);
    EXPECT_EQ(m.mAmpHigh, c.ah);
    EXPECT_EQ(m.mRangeExtra, c.extra);
  }
  // A missing amplitude has a message of its own; reversed ranges, a zero frequency, a negative
  // amplitude and a zero third number after a range share the other.
  for (auto const& [text, key] : std::vector<std::pair<char const*, char const*>>{
           {"5", "leccmd:mdl-noamp"}, {"8-5,20", "leccmd:mdl-invalid"}, {"0,20", "leccmd:mdl-invalid"},
           {"5,-1", "leccmd:mdl-invalid"}, {"5,20-10", "leccmd:mdl-invalid"}, {"5-8,20,0", "leccmd:mdl-invalid"}}) {
    SCOPED_TRACE(text);
    ModulationParams m;
    try {
      parseModulationArg("-trmdle", m, text);
      // ADD_FAILURE does not return from the test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (ParameterError const& e) {
      EXPECT_EQ(std::string(e.what()), expected("leccmd::\n", key, "-trmdle"));
    }
  }
}

}  // namespace
