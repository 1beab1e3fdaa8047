// Constant-or-breakpoint parameters: the three text forms, evaluation with its search cache,
// the zero-as-off variant, and refusals of bad slots and files.

#include "qln/foundations/ParameterHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../test_support/ErrfileCapture.h"
#include "breakpoint_test_support.h"

using namespace QLN_NAMESPACE;
using qln_test::fixture;
using qln_test::TempFile;

namespace {
// Sets a handler's text, initialises it, and then evaluates it at chosen times against the
// real-time vector. The text decides the form: a number is a constant, "@n@" reads slot n of the
// vector, and other text is taken as a breakpoint file. Initialising a slot may enlarge the
// vector, while constants leave it alone. Refusals are checked by exception or by message text,
// along with the state the handler is left in.
class ParameterHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { qln_test::useCatalogue(); }
  // Starts empty in each test because GoogleTest builds a new fixture every time; several tests
  // rely on that when they check its size.
  RtParamVector mRt;
};

// A failed initialisation is reported with its text but does not stop the test. Z selects the
// variant in which a zero value means off.
template <bool Z>
void init(ParameterHandler<Z>& h, std::string const& text, RtParamVector& rt, float deflt = 0.f) {
  h.mText = text;
  EXPECT_TRUE(h.init_from_local(rt, 0, deflt)) << text;
}
}  // namespace

TEST_F(ParameterHandlerTest, NumberTextsAreConstants) {
  struct Case {
    char const* text;
    float value;
  };
  // Parsing keeps the longest valid start of the text: "1.5e" gives 1.5, while "e" and "+-" have
  // no digits and give 0.
  Case const cases[] = {{"0.25", 0.25f}, {"-3e-2", -0.03f}, {"7", 7.f}, {"1.5e", 1.5f}, {"e", 0.f}, {"+-", 0.f}};
  for (auto const& c : cases) {
    ParameterHandler<false> h;
    // The default of 99 differs from all expected values, so a 0 for "e" cannot be the default
    // slipping through.
    init(h, c.text, mRt, 99.f);
    EXPECT_TRUE(h.isConstant()) << c.text;
    for (double t : {-1e9, 0.0, 3.5}) EXPECT_EQ(h(t, mRt), c.value) << c.text;
  }
  EXPECT_EQ(mRt.size(), 0);  // untouched
}

TEST_F(ParameterHandlerTest, EmptyText) {
  ParameterHandler<false> a;
  EXPECT_TRUE(a.init_from_local(mRt, 0, 30.f));
  EXPECT_EQ(a(1, mRt), 30.f);
  ParameterHandler<false> b;
  // Unlike init_from_local, this call does not turn an empty text into a constant: it returns
  // false and the handler stays uninitialised.
  EXPECT_FALSE(b.init_nosc_from_local(mRt, 0, 30.f));
  EXPECT_FALSE(b.isInitialised());
}

TEST_F(ParameterHandlerTest, SlotFollowsTheRealTimeVector) {
  // Two entries are present and slot 3 needs four, so the vector grows. The skipped entry 2
  // becomes NaN and only the handler's own slot receives the default.
  mRt.resize(2, 0.0);
  ParameterHandler<false> h;
  init(h, "@3@", mRt, 1.5f);
  EXPECT_EQ(h.slot(), 3);
  EXPECT_FALSE(h.isConstant());
  ASSERT_EQ(mRt.size(), 4);
  EXPECT_TRUE(std::isnan(mRt[2]));
  EXPECT_EQ(mRt[3], 1.5);
  EXPECT_EQ(h(0, mRt), 1.5f);
  // The slot is read at each evaluation, so a later write to the vector shows up in the next
  // result, whatever the time.
  mRt[3] = -2.25;
  EXPECT_EQ(h(10, mRt), -2.25f);

  struct Case {
    char const* text;
    int slot;
  };
  // Leading spaces and zeros are skipped, reading stops at the first character that is not a
  // digit, and no digits at all means slot 0.
  Case const cases[] = {{"@ 7@", 7}, {"@@", 0}, {"@1 2@", 1}, {"@0000000000000005@", 5}};
  for (auto const& c : cases) {
    ParameterHandler<true> s;
    init(s, c.text, mRt);
    EXPECT_EQ(s.slot(), c.slot) << c.text;
  }
  // Slot 7 needs eight entries; the smaller slots initialised after it do not shrink the vector.
  EXPECT_EQ(mRt.size(), 8);
}

TEST_F(ParameterHandlerTest, SlotsBeyondTheLimitAreRefused) {
  // The first two do not fit a signed 32-bit integer; 1048576 does, but is one past the highest
  // accepted slot.
  for (char const* text : {"@99999999999@", "@2147483648@", "@1048576@"}) {
    ParameterHandler<false> h;
    h.mText = text;
    try {
      h.init_from_local(mRt, 0, 1.f);
      ADD_FAILURE() << text;
    } catch (ParameterError const& e) {
      EXPECT_EQ(std::string(e.what()),
                "Quillon::Parameter Error::<<ParameterHandler>>" +
                    qln_test::formatted("general:badrtslot", text, ParameterHandler<false>::kMaxSlot));
    }
    EXPECT_FALSE(h.isInitialised());
  }
  // The refusal comes before any resizing, so a bad slot costs no memory.
  EXPECT_EQ(mRt.size(), 0);
  ParameterHandler<false> edge;
  init(edge, "@1048575@", mRt);
  EXPECT_EQ(mRt.size(), 1048576);
}

TEST_F(ParameterHandlerTest, UnclosedAtSignIsAFileName) {
  ParameterHandler<false> h;
  h.mText = "@7";
  // The second argument of init_from_local, here 2, also appears in the message.
  EXPECT_EQ(qln_test::dieText([&] { h.init_from_local(mRt, 2, 0.f); }), qln_test::formatted("general:bpffilereaderror", "@7", 2));
}

TEST_F(ParameterHandlerTest, FileRampAndTheSearchCache) {
  ParameterHandler<false> h;
  // The default of 42 must not show up in any result, since the file has points of its own.
  init(h, fixture("ramp.txt"), mRt, 42.f);
  EXPECT_EQ(h.numPoints(), 2);
  struct Case {
    double t;
    float expected;
  };
  // The times jump back and forth so that a remembered search position is often wrong for the next
  // call. The fresh handler has no earlier position, so equal results show that the order of
  // evaluations does not matter. Times outside 0 to 10 take the nearest end value.
  Case const cases[] = {{5, 0.5f}, {-1, 0.f}, {0, 0.f}, {10, 1.f}, {11, 1.f}, {2.5, 0.25f}, {7.5, 0.75f}};
  for (auto const& c : cases) {
    ParameterHandler<false> fresh;
    init(fresh, fixture("ramp.txt"), mRt);
    EXPECT_FLOAT_EQ(h(c.t, mRt), c.expected) << c.t;  // after the evaluations before it
    EXPECT_FLOAT_EQ(fresh(c.t, mRt), c.expected) << c.t;
  }
  EXPECT_EQ(h(5, mRt), h(5, mRt));
}

TEST_F(ParameterHandlerTest, ZeroIsOffOnlyForTheTrueVariant) {
  struct Case {
    double t;
    float off, plain;
  };
  // Between times 0 and 1 the value falls from 100 to 0, then rises to 50 at time 2. The plain
  // handler interpolates, giving 50 at 0.5. The other gives 0 on any segment with a zero end, so
  // even at time 0 it returns 0, although before the first point it still returns 100.
  Case const cases[] = {{-1, 100, 100}, {0, 0, 100}, {0.5, 0, 50}, {1, 0, 0}, {1.5, 0, 25}, {1.99, 0, 49.5f}, {2, 50, 50}, {3, 50, 50}};
  ParameterHandler<true> off;
  ParameterHandler<false> plain;
  init(off, fixture("zero_points.txt"), mRt);
  init(plain, fixture("zero_points.txt"), mRt);
  for (auto const& c : cases) {
    EXPECT_FLOAT_EQ(off(c.t, mRt), c.off) << c.t;
    EXPECT_NEAR(plain(c.t, mRt), c.plain, 1e-4) << c.t;  // float breakpoints
  }
}

TEST_F(ParameterHandlerTest, FileWithoutPointsUsesTheDefaultWithAWarning) {
  qln_test::ErrfileCapture out;
  ParameterHandler<false> h;
  // Initialisation still succeeds here: a file without points is not an error, and the handler
  // then returns the default at every time.
  init(h, fixture("no_points.txt"), mRt, 12.5f);
  EXPECT_EQ(h.numPoints(), 0);
  EXPECT_EQ(h(3, mRt), 12.5f);
  EXPECT_EQ(out.take(), qln_test::formatted("general:bpfnopoints", fixture("no_points.txt").c_str(), 12.5));
}

TEST_F(ParameterHandlerTest, BinaryAndTruncatedFiles) {
  ParameterHandler<false> h;
  init(h, fixture("floats.bin"), mRt);
  EXPECT_FLOAT_EQ(h(0.25, mRt), 1.5f);
  ParameterHandler<false> t;
  init(t, fixture("floats_truncated.bin"), mRt);
  // The one point that could be read in full is kept, and its value then holds for all times.
  EXPECT_EQ(t.numPoints(), 1);
  EXPECT_EQ(t(9, mRt), 1.f);
}

TEST_F(ParameterHandlerTest, BadFilesAreRefused) {
  ParameterHandler<false> missing;
  missing.mText = fixture("no_such_file.txt");
  EXPECT_EQ(qln_test::dieText([&] { missing.init_from_local(mRt, 0, 0); }),
            qln_test::formatted("general:bpffilereaderror", missing.mText.c_str(), 0));
  ParameterHandler<false> empty;
  empty.mText = fixture("empty.txt");
  EXPECT_FALSE(qln_test::dieText([&] { empty.init_from_local(mRt, 0, 0); }).empty());

  ParameterHandler<false> back;
  back.mText = fixture("backwards.txt");
  // The order check runs after loading, so the handler reports itself initialised even though the
  // call threw. isInitialised() alone therefore does not prove a usable time order.
  for (int pass = 0; pass < 2; ++pass) {  // a second initialisation checks again
    try {
      back.init_from_local(mRt, 0, 0);
      ADD_FAILURE();
    } catch (ParameterFileError const& e) {
      EXPECT_EQ(std::string(e.what()),
                "Quillon::ParameterFileError::<<ParameterHandler>>" + qln_test::formatted("general:badtimeorder", back.mText.c_str()));
      EXPECT_EQ(e.getCode(), -1);
    }
    EXPECT_TRUE(back.isInitialised());
  }

  // Random floats: loaded, then refused for their time order.
  ParameterHandler<false> garbage;
  garbage.mText = fixture("garbage.bin");
  EXPECT_THROW(garbage.init_from_local(mRt, 0, 0), ParameterFileError);
}

TEST_F(ParameterHandlerTest, BreakpointValuesBetweenAndBeyondThePoints) {
  TempFile rising("ph_rising.txt", "0 1\n1 2\n2 4\n");
  // The zero in the middle belongs to both segments, so the off variant gives 0 from time 0 until
  // just before 2. At 1.5 the rising file gives 2 + 0.5 * (4 - 2) = 3.
  TempFile touching("ph_touching.txt", "0 1\n1 0\n2 4\n");
  ParameterHandler<false> h;
  ParameterHandler<true> z;
  init(h, rising.path(), mRt);
  init(z, touching.path(), mRt);
  struct Case {
    double t;
    float rising, touching;
  };
  for (Case c : {Case{0.5, 1.5f, 0.f}, Case{1.5, 3.f, 0.f}, Case{2, 4.f, 4.f}, Case{7, 4.f, 4.f}, Case{-1, 1.f, 1.f}}) {
    EXPECT_FLOAT_EQ(h(c.t, mRt), c.rising) << c.t;
    EXPECT_FLOAT_EQ(z(c.t, mRt), c.touching) << c.t;  // a segment touching a zero value is 0
  }
  EXPECT_FALSE(h.isConstant());
  // The range comes from the breakpoint values, not from the evaluations made so far.
  EXPECT_EQ(h.minValue(), 1.f);
  EXPECT_EQ(h.maxValue(), 4.f);
  EXPECT_EQ(z.minValue(), 0.f);
}

TEST_F(ParameterHandlerTest, ReportTextAndRangeOfEachForm) {
  ParameterHandler<false> inactive, constant, given, slot;
  EXPECT_STREQ(inactive.toText("%.0f"), "off");
  constant.init_from_local(mRt, 0, 30.f);  // no text: the default is the constant
  EXPECT_TRUE(constant.isConstant());
  // The format is used only when a default supplied the value; a text that was given is returned
  // as written, so "2.50" does not become "2" or "3".
  EXPECT_STREQ(constant.toText("%.0f"), "30");
  EXPECT_EQ(constant.text(), "30") << "kept as the source text";
  init(given, "2.50", mRt);
  EXPECT_STREQ(given.toText("%.0f"), "2.50");
  EXPECT_EQ(given.minValue(), 2.5f);
  EXPECT_EQ(given.maxValue(), 2.5f);
  init(slot, "@3@", mRt, 1.f);
  EXPECT_FALSE(slot.isConstant());
  EXPECT_STREQ(slot.toText("%.0f"), "@3@");
  // Anything may be written to a slot later, so no finite range can be promised.
  EXPECT_EQ(slot.minValue(), -INFINITY);
  EXPECT_EQ(slot.maxValue(), INFINITY);
}
