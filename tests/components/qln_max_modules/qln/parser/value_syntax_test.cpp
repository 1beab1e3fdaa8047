// The value syntaxes shared by the flags: numbers and times, time specifications, binary
// pairs and sound-file format codes.

#include "qln/parser/value_syntax.h"

#include <gtest/gtest.h>

#include <string>

#include "../test_support/ErrfileCapture.h"
#include "../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/logical_cpus.h"

using namespace QLN_NAMESPACE;

// Each test runs a table or a sequence of texts through one small parser and checks the result
// together with the output variables. Those variables start from marker values such as -1, -7 or
// 77, which shows whether a parser wrote to them or left them alone. The parsers differ on exactly
// this point, and callers that preset defaults depend on it. Only the format test needs the
// library and its message catalogue, because it also checks for warnings.
TEST(ValueSyntax, NumberAndTimeTests) {
  struct Case {
    char const* text;
    bool notNumber;
    bool numberOrTime;
  } const cases[] = {
      {"1e-3", false, true}, {"1s", true, true},    {"0.5s", true, true}, {"s", true, false},
      {"5ss", true, false},  {"", false, true},     {"12,5 -3", false, true}, {"@3@", true, false},
      {"5ms", true, false},  {"+.5E2", false, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isNotNumber(c.text), c.notNumber);
    EXPECT_EQ(isNumberOrTime(c.text), c.numberOrTime);
  }
}

// Here "ms" is understood, unlike in isNumberOrTime. Both outputs are written: the unit that was
// not given becomes 0, and a bare "s" gives 0 for both.
TEST(ValueSyntax, TimeSpecifications) {
  struct Case {
    char const* text;
    double samples;
    double seconds;
  } const cases[] = {{"20ms", 0, 0.02}, {"0.5s", 0, 0.5}, {"1024", 1024, 0}, {"s", 0, 0}, {"2.5", 2.5, 0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    double samples = -1, seconds = -1;
    parseTimeSpec(c.text, samples, seconds);
    EXPECT_DOUBLE_EQ(samples, c.samples);
    EXPECT_DOUBLE_EQ(seconds, c.seconds);
    int isamples = -1;
    parseTimeSpecInt(c.text, isamples, seconds);
    // The integer variant drops the fraction, so "2.5" yields 2 samples.
    EXPECT_EQ(isamples, static_cast<int>(c.samples));
    EXPECT_DOUBLE_EQ(seconds, c.seconds);
  }
}

// A plain integer goes to samples; a decimal point or a trailing s sends the value to seconds. The
// member not addressed keeps its former value, so 44100 survives the "1.5" call.
TEST(ValueSyntax, SecondsOrSamplesLeavesTheOtherMember) {
  double seconds = -7;
  std::int64_t samples = -7;
  parseSecondsOrSamples("44100", seconds, samples);
  EXPECT_EQ(samples, 44100);
  EXPECT_EQ(seconds, -7);
  parseSecondsOrSamples("1.5", seconds, samples);
  EXPECT_EQ(seconds, 1.5);
  EXPECT_EQ(samples, 44100);
  parseSecondsOrSamples("3s", seconds, samples);
  EXPECT_EQ(seconds, 3.0);
  // This count does not fit in 32 bits, so it shows that the parser keeps the full 64-bit range.
  parseSecondsOrSamples("6000000000", seconds, samples);
  EXPECT_EQ(samples, 6000000000LL);
}

// A refused text may already have changed the outputs: "1::01" stores 1 and 0 before the extra
// digit makes it fail. An omitted half keeps its -1, and the empty text is accepted without
// writing either.
TEST(ValueSyntax, BinaryPairs) {
  struct Case {
    char const* text;
    bool ok;
    int first;
    int second;
  } const cases[] = {
      {"", true, -1, -1},    {"1", true, 1, -1},     {"0", true, 0, -1},   {"::1", true, -1, 1},
      {"1::0", true, 1, 0},  {"2", false, -1, -1},   {"1:0", false, 1, -1}, {"1::", false, 1, -1},
      {"1::01", false, 1, 0}, {"10", false, 1, -1}, {"-td", false, -1, -1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    int first = -1, second = -1;
    EXPECT_EQ(parseBinaryPair(c.text, first, second), c.ok);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

TEST(ValueSyntax, SoundFileFormats) {
  initLibrary(false);
  // Loaded before the first capture, so whatever loading prints cannot count as a warning of a
  // case.
  qln_test::loadShippedCatalogue();
  struct Case {
    char const* text;
    int size;
    int code;
    bool warns;
  } const cases[] = {
      {"a24", 3, 1, false}, {"wf", 4, 0, false}, {"Ad", 8, 0, false}, {"n", 2, 1, false}, {"W8", 1, 1, false},
      {"a12", 2, 1, true},  {"i", 2, 1, true},   {"is", 2, 1, false}, {"if", 4, 0, false}, {"rs", 2, 1, false},
      {"rf", 4, 0, false},  {"rx", 4, 0, true},  {"x", 2, 1, true},   {"", 2, 1, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    // A new capture for each case keeps one row's warning out of the next row's check.
    qln_test::ErrfileCapture out;
    int header = 77, size = -1, code = -1;
    convertFileFormatString(c.text, header, size, code);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(header, 77);
    EXPECT_EQ(!out.take().empty(), c.warns);
  }
}

// The count depends on the machine, so only its lower bound can be tested.
TEST(ValueSyntax, LogicalProcessorCountIsPositive) { EXPECT_GE(get_number_of_logical_cpus(), 1); }
