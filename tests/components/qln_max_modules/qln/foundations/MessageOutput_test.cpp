// Message output: formatting limits, the quiet flag, aligned parameter lines and MessageDie.

#include "qln/foundations/QLNMessageOutput.h"

#include <gtest/gtest.h>

#include <string>

#include "../test_support/ErrfileCapture.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

namespace {

// Calls the message functions and compares what they write, or throw, with exact expected text.
// Each test gets a new fixture, which initialises the library first and then opens the capture. A
// test calls take() after each group of calls, so every comparison covers only the output since
// the previous take(). The quiet flag is global state that outlives a fixture, so TearDown resets
// it; otherwise a quiet test would silence the ones run after it.
class MessageOutput : public ::testing::Test {
 protected:
  // The quiet flag is never cleared by the engine; the tests put it back themselves.
  void TearDown() override { qln_internal::l_quiet = 0; }

  struct LibraryInit {
    LibraryInit() { initLibrary(false); }
  } mInit;  // first: the first initialisation resets the error stream
  // Members are constructed in declaration order, so this must stay below mInit.
  qln_test::ErrfileCapture mOut;
};

TEST_F(MessageOutput, MessagesAndWarningsPrintUnlessQuiet) {
  ComplexMessage("value %d of %s\n", 3, "x");
  ComplexWarning("warning %.1f\n", 2.5);
  ComplexMessageBlocked("block %s\n", "y");
  EXPECT_EQ(mOut.take(), "value 3 of x\nwarning 2.5\nblock y\n");

  // Nothing in this test clears the flag again, so anything that has to print must come before
  // this call.
  set_quiet();
  EXPECT_NE(qln_internal::l_quiet.load(), 0);
  ComplexMessage("value %d\n", 3);
  ComplexWarning("warning\n");
  ComplexMessageBlocked("block\n");
  ComplexParamMess("a : b\n");
  EXPECT_EQ(mOut.take(), "");
}

TEST_F(MessageOutput, CreateMessageStringCutsAt2047) {
  // The old content shows that the call replaces the string instead of appending to it.
  std::string out = "old";
  std::string& same = CreateMessageString(out, "%s-%d", "abc", 7);
  EXPECT_EQ(&same, &out);
  EXPECT_EQ(out, "abc-7");

  std::string const big(3000, 'b');
  CreateMessageString(out, "%s", big.c_str());
  EXPECT_EQ(out, big.substr(0, 2047));
}

TEST_F(MessageOutput, MessageDieThrowsCode42WithTheCutText) {
  std::string const big(3000, 'd');
  try {
    // The cut comes earlier here than in CreateMessageString: 1023 of the 3000 characters are
    // kept, not 2047.
    MessageDie("%s", big.c_str());
    FAIL() << "MessageDie returned";
  } catch (KernelExitError const& e) {
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_EQ(e.getType(), eKernelExit);
    EXPECT_EQ(std::string(e.what()), big.substr(0, 1023));
  }
  try {
    MessageDie("\n*** ERROR: %s\n", "bad");
  } catch (KernelExitError const& e) {
    EXPECT_STREQ(e.what(), "\n*** ERROR: bad\n");
  }
  EXPECT_EQ(mOut.take(), "");  // the catcher prints, not MessageDie
}

TEST_F(MessageOutput, ParamLinesAlignTheColonAtColumn32) {
  // Expected lines start with one added space and end with a newline. For "ab:cd", " ab" fills
  // columns 0 to 2 and 29 spaces fill 3 to 31, which puts the colon at 32. In "a:b:c" the second
  // colon lands on column 32 too, so ":b" is lost.
  struct Case {
    char const* format;
    std::string expected;
  } const cases[] = {
      {"ab:cd", " ab" + std::string(29, ' ') + ":cd\n"},
      {"no colon here", " no colon here\n"},
      {"", " \n"},
      {":x", std::string(32, ' ') + ":x\n"},
      // a text longer than the column is overwritten from column 32 on
      {"0123456789012345678901234567890123456789:y", " 0123456789012345678901234567890:y\n"},
      // every ":" goes to column 32
      {"a:b:c", " a" + std::string(30, ' ') + ":c\n"},
  };
  for (Case const& c : cases) {
    ComplexParamMess(c.format, 0);
    EXPECT_EQ(mOut.take(), c.expected) << '"' << c.format << '"';
  }

  // Alignment also holds with conversions in the format: " executable dir " is 16 characters, so
  // 16 spaces follow. The format's trailing space is kept before the newline.
  ComplexParamMess("executable dir : %s ", "/opt/q/");
  EXPECT_EQ(mOut.take(), " executable dir " + std::string(16, ' ') + ": /opt/q/ \n");
  ComplexParamMess("window : %d samples (%.1f ms)", 1024, 23.2);
  EXPECT_EQ(mOut.take(), " window " + std::string(24, ' ') + ": 1024 samples (23.2 ms)\n");
}

TEST_F(MessageOutput, ParamLinesStopBeforeColumn218) {
  std::string const longText(400, 'z');
  ComplexParamMess(longText.c_str(), 0);
  // The added space and 217 characters fill columns 0 to 217; the newline comes on top of that.
  EXPECT_EQ(mOut.take(), " " + std::string(217, 'z') + "\n");

  std::string const afterColon = "k:" + std::string(400, 'v');
  ComplexParamMess(afterColon.c_str(), 0);
  // Columns 0 to 31 hold " k" and the padding and column 32 the colon, so 33 of the 218 columns
  // are used and 185 remain for the value.
  EXPECT_EQ(mOut.take(), " k" + std::string(30, ' ') + ":" + std::string(218 - 33, 'v') + "\n");
}

}  // namespace
