// The free function KernelExit: the premature-termination report for code 0, silent for others.

#include <gtest/gtest.h>

#include <string>

#include "../test_support/ErrfileCapture.h"
#include "../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

using namespace QLN_NAMESPACE;

namespace {

class KernelExitFunction : public ::testing::Test {
 protected:
  // Runs once, before the first fixture object and its capture exist, so the stream reset of the
  // first initialisation cannot disturb mOut.
  static void SetUpTestSuite() {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
  }
  // l_quiet is global, so it is cleared after each test, including one that failed halfway.
  void TearDown() override { qln_internal::l_quiet = 0; }

  // Turns the thrown error into a return value so that a test can check its code, type and text
  // apart.
  static KernelExitError exitWith(int code) {
    try {
      KernelExit(code);
    } catch (KernelExitError const& e) {
      return e;
    }
    return KernelExitError(12345, "KernelExit returned");  // unreachable: it is [[noreturn]]
  }
  qln_test::ErrfileCapture mOut;
};

TEST_F(KernelExitFunction, CodeZeroReportsPrematureTermination) {
  std::string const text = LookupMessage("qln:prematureterm");
  // A missing key comes back as its own text. Without this check the test would compare the key
  // with itself and pass.
  ASSERT_NE(text, "qln:prematureterm") << "the shipped catalogue lacks the key";
  KernelExitError const e = exitWith(0);
  EXPECT_EQ(e.getCode(), 0);
  EXPECT_EQ(e.getType(), eKernelExit);
  EXPECT_EQ(e.what(), text);
  EXPECT_EQ(mOut.take(), "\n" + text + "\n");
}

TEST_F(KernelExitFunction, CodeZeroWhenQuietPrintsNothing) {
  qln_internal::l_quiet = 1;
  KernelExitError const e = exitWith(0);
  EXPECT_EQ(e.getCode(), 0);
  // Quiet mode drops the printed report but the exception still carries the catalogue text.
  EXPECT_STREQ(e.what(), LookupMessage("qln:prematureterm"));
  EXPECT_EQ(mOut.take(), "");
}

TEST_F(KernelExitFunction, OtherCodesThrowSilently) {
  for (int code : {3, -1, -42}) {
    KernelExitError const e = exitWith(code);
    EXPECT_EQ(e.getCode(), code);
    EXPECT_EQ(e.getType(), eKernelExit);
    // For codes other than 0 the text is this fixed string, not a catalogue entry.
    EXPECT_STREQ(e.what(), "KernelExit\n");
  }
  EXPECT_EQ(mOut.take(), "");
}

}  // namespace
