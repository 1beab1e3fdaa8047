// The two callback sets, called directly: what each slot prints, stores and throws.

#include "qln/core/QLNCallbackSets.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "../test_support/ErrfileCapture.h"
#include "qln/core/P_handle.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/icanal/Module_Horloge.h"

using namespace QLN_NAMESPACE;

namespace {

// Calls the functions of both callback sets directly and compares what they print, store or throw.
// Slots that take a va_list are reached through callWithArgs, which packs its variable arguments
// into one. The fixture initialises the library before each test body and clears the quiet flag
// afterwards, so a test may set l_quiet freely. Printed text is read through ErrfileCapture, where
// each take() is expected to give only what was printed since the one before. Because the
// functions are called by name, it does not matter which set the library has installed.
void callWithArgs(void (*slot)(char const*, va_list), char const* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    slot(format, args);
  } catch (...) {
    // A slot may throw, and va_end has to run in the function that called va_start. The list is
    // therefore ended here before the exception goes on unchanged.
    va_end(args);
    throw;
  }
  va_end(args);
}

class Callbacks : public ::testing::Test {
 protected:
  // l_quiet is shared by the whole process, so a test that left it at 1 would silence the messages
  // expected by the next one.
  void TearDown() override { qln_internal::l_quiet = 0; }

  struct LibraryInit {
    // Runs while the fixture is constructed, so the error stream is already set when a test body
    // creates its capture.
    LibraryInit() { initLibrary(false); }
  } mInit;  // first: the first initialisation resets the error stream
};

// --- program set -----------------------------------------------------------------------

TEST_F(Callbacks, ProgramMessagesPrintUnlessQuiet) {
  qln_test::ErrfileCapture out;
  callWithArgs(prg_stdcbk_reportmessage, "%s=%d\n", "n", 4);
  EXPECT_EQ(out.take(), "n=4\n");
  qln_internal::l_quiet = 1;
  callWithArgs(prg_stdcbk_reportmessage, "%s=%d\n", "n", 4);
  EXPECT_EQ(out.take(), "");
}

TEST_F(Callbacks, ProgramPanicPrintsEvenWhenQuietAndThrows) {
  qln_test::ErrfileCapture out;
  qln_internal::l_quiet = 1;
  try {
    prg_stdcbk_panic("boom");
    FAIL() << "panic returned";
  } catch (KernelExitError const& e) {
    EXPECT_EQ(e.getCode(), -1);
    // The exception carries a fixed text; the panic's own word "boom" goes only to the error
    // stream.
    EXPECT_STREQ(e.what(), "KernelExit\n");
  }
  EXPECT_EQ(out.take(), "**** PANIC: boom \n");
}

TEST_F(Callbacks, ProgramProgressLines) {
  qln_test::ErrfileCapture out;
  qln_internal::l_quiet = 1;  // progress ignores the quiet flag
  prg_stdcbk_setprogressstring(nullptr, "Initializing...");
  EXPECT_EQ(out.take(), "Initializing...\n");

  // Without a clock module only the carriage return is printed.
  prg_stdcbk_reportprogress(nullptr, 0, 10, 2.5, nullptr);
  EXPECT_EQ(out.take(), "\r");

  // The negative step of -0.5 is kept as bit 0 of mFlags plus a positive interval of 0.5.
  Module_Horloge* backward = new_horloge(0, 10, 2, -0.5);
  EXPECT_EQ(backward->mFlags & 1, 1);
  EXPECT_EQ(backward->mInterval, 0.5);
  // The numbers are start, duration and current time: (2.5 - 0) / 10 gives 25.0%.
  prg_stdcbk_reportprogress(nullptr, 0, 10, 2.5, backward);
  EXPECT_EQ(out.take(), "\r\t\tProgress: 2.5000 sec. 25.0%");
  // A duration of 0 gives no percentage, which also avoids a division by zero.
  prg_stdcbk_reportprogress(nullptr, 0, 0, 2.5, backward);
  EXPECT_EQ(out.take(), "\r\t\tProgress: 2.5000 sec.");
  delete_horloge(backward);

  Module_Horloge* forward = new_horloge(0, 10, 0, 0.5);
  // The time is printed as given, but the percentage counts from the start: (2 - 1) / 4 is 25.0%.
  prg_stdcbk_reportprogress(nullptr, 1, 4, 2, forward);
  EXPECT_EQ(out.take(), "\r\033[7mProgress: 2.0000 sec. (25.0%)\033[0m");
  prg_stdcbk_reportprogress(nullptr, 1, -1, 2, forward);
  EXPECT_EQ(out.take(), "\r\033[7mProgress: 2.0000 sec.\033[0m");
  // times before the start clamp to zero
  prg_stdcbk_reportprogress(nullptr, 1, 4, -3, forward);
  EXPECT_EQ(out.take(), "\r\033[7mProgress: 0.0000 sec. (0.0%)\033[0m");
  delete_horloge(forward);
  delete_horloge(nullptr);

  prg_stdcbk_closeprogress(nullptr);
  EXPECT_EQ(out.take(), "\n\n");
}

TEST_F(Callbacks, ProgramExitEndsTheProcess) {
  // The exit happens in a child process of the death test, so the test runner itself goes on.
  EXPECT_EXIT(prg_stdcbk_exitqln(3), ::testing::ExitedWithCode(3), "");
}

// --- library set -----------------------------------------------------------------------

TEST_F(Callbacks, LibraryMessagesPrintUnlessQuiet) {
  qln_test::ErrfileCapture out;
  callWithArgs(so_stdcbk_reportmessage, "%s %.2f\n", "gain", 0.5);
  EXPECT_EQ(out.take(), "gain 0.50\n");
  qln_internal::l_quiet = 1;
  callWithArgs(so_stdcbk_reportmessage, "%s\n", "gain");
  EXPECT_EQ(out.take(), "");
}

// Returns a copy of the thrown error so that callers can compare its text after the capture.
// FAIL() cannot be used in a function that returns a value, hence ADD_FAILURE and an error with
// code 0, which no caller expects.
KernelExitError reportError(char const* format, char const* text, int number) {
  try {
    callWithArgs(so_stdcbk_reporterror, format, text, number);
  } catch (KernelExitError const& e) {
    return e;
  }
  ADD_FAILURE() << "report error returned";
  return KernelExitError(0, "");
}

TEST_F(Callbacks, LibraryErrorThrowsWithTheTextAndPrintsOnlyToALogFile) {
  // Error stream still the standard one: nothing printed.
  ::testing::internal::CaptureStderr();
  KernelExitError const plain = reportError("bad %s (%d)\n", "flag", 7);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(plain.getCode(), -1);
  EXPECT_STREQ(plain.what(), "bad flag (7)\n");

  // Redirected: printed there, and the exception carries the same text, so the arguments
  // were read correctly both times.
  qln_test::ErrfileCapture out;
  KernelExitError const logged = reportError("bad %s (%d)\n", "flag", 7);
  EXPECT_EQ(out.take(), "bad flag (7)\n");
  EXPECT_STREQ(logged.what(), "bad flag (7)\n");

  qln_internal::l_quiet = 1;
  // Quiet suppresses only the printing; the error is still thrown. The number changes to 8 so that
  // a text left over from the call before would be noticed.
  KernelExitError const quiet = reportError("bad %s (%d)\n", "flag", 8);
  EXPECT_EQ(out.take(), "");
  EXPECT_STREQ(quiet.what(), "bad flag (8)\n");

  std::string const big(2000, 'e');
  // The text is cut at 1023 characters, which with the terminator makes 1024 bytes, so the rest of
  // the letters and the final "1" are lost.
  EXPECT_EQ(std::string(reportError("%s%d", big.c_str(), 1).what()), big.substr(0, 1023));
}

TEST_F(Callbacks, LibraryPanicThrowsAndPrintsOnlyToALogFile) {
  ::testing::internal::CaptureStderr();
  try {
    so_stdcbk_panic("meltdown");
    FAIL() << "panic returned";
  } catch (KernelExitError const& e) {
    EXPECT_EQ(e.getCode(), -1);
    // Unlike the program set's panic, this one puts the panic text itself into the exception.
    EXPECT_STREQ(e.what(), "meltdown");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  qln_test::ErrfileCapture out;
  EXPECT_THROW(so_stdcbk_panic("meltdown"), KernelExitError);
  EXPECT_EQ(out.take(), "**** PANIC: meltdown \n");
  qln_internal::l_quiet = 1;
  EXPECT_THROW(so_stdcbk_panic("meltdown"), KernelExitError);
  EXPECT_EQ(out.take(), "");
}

TEST_F(Callbacks, LibraryProgressIsStoredInTheHandle) {
  qln_test::ErrfileCapture out;
  P_handle handle;
  so_stdcbk_setprogressstring(&handle, "Initializing...");
  EXPECT_EQ(handle.mStatus, "Quillon Initializing...");
  // A null text is replaced by a default one, and the same prefix is put before it.
  so_stdcbk_setprogressstring(&handle, nullptr);
  EXPECT_EQ(handle.mStatus, "Quillon Computing ...");

  // A duration of 0 stores position 0 instead of dividing, and the report still counts as made.
  so_stdcbk_reportprogress(&handle, 2, 0, 5, nullptr);
  EXPECT_EQ(handle.mPosition, 0.0);
  EXPECT_EQ(handle.mProgressReported, 1);
  // Cleared by hand, so the check below proves that the next report sets it again.
  handle.mProgressReported = 0;
  // The stored position is the fraction done: (3 - 2) / 4 = 0.25.
  so_stdcbk_reportprogress(&handle, 2, 4, 3, nullptr);
  EXPECT_EQ(handle.mPosition, 0.25);
  EXPECT_EQ(handle.mProgressReported, 1);
  // not clamped
  so_stdcbk_reportprogress(&handle, 2, 4, 1, nullptr);
  EXPECT_EQ(handle.mPosition, -0.25);
  so_stdcbk_reportprogress(&handle, 2, 4, 10, nullptr);
  EXPECT_EQ(handle.mPosition, 2.0);

  so_stdcbk_closeprogress(&handle);
  so_stdcbk_exitqln(5);  // returns
  // Covers the whole test: none of the progress, close or exit calls above printed anything.
  EXPECT_EQ(out.take(), "");
}

}  // namespace
