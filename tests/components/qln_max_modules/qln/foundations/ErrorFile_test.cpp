// Redirection of the engine's error stream: to a file, back to stderr, and refusals.

#include "qln/foundations/ErrorFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

using namespace QLN_NAMESPACE;

namespace {

// Reads the whole file. A file that cannot be opened gives an empty string, the same as an empty
// file.
std::string contents(std::string const& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ErrorFile : public ::testing::Test {
 protected:
  void SetUp() override {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/qln-errfile-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    mDir = templ;
  }
  void TearDown() override {
    // The stream is global, so it goes back to stderr even after a failed test, and before the
    // directory holding the log is removed.
    set_errorfile("stderr");
    std::string const cmd = "rm -rf '" + mDir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string mDir;
};

TEST_F(ErrorFile, RedirectsToAFileAndBack) {
  std::string const log = mDir + "/engine.log";
  // The temporary stream closes at the end of the statement, so the line is on disk before the
  // engine opens the file. It must survive, which shows that the engine appends.
  std::ofstream(log) << "earlier\n";
  set_errorfile(log.c_str());
  ASSERT_NE(errfile, stderr);
  FILE* const redirected = errfile;
  ComplexMessage("first %d\n", 1);

  set_errorfile(log.c_str());  // the same name: nothing changes
  EXPECT_EQ(errfile, redirected);
  ComplexMessage("second\n");

  set_errorfile("stderr");
  EXPECT_EQ(errfile, stderr);
  EXPECT_EQ(contents(log), "earlier\nfirst 1\nsecond\n");  // appended, and flushed on leaving it
}

TEST_F(ErrorFile, ReplacedStreamStaysOpenAndIsReusedForItsName) {
  std::string const first = mDir + "/first.log";
  std::string const second = mDir + "/second.log";
  set_errorfile(first.c_str());
  FILE* const firstStream = errfile;
  set_errorfile(second.c_str());
  ASSERT_NE(errfile, firstStream);
  // A printer that loaded the old stream just before the switch can still use it.
  EXPECT_GT(std::fprintf(firstStream, "late\n"), 0);
  EXPECT_EQ(std::fflush(firstStream), 0);

  set_errorfile(first.c_str());
  // The same pointer comes back because the stream was kept open under its name, so "back" follows
  // "late" in one file.
  EXPECT_EQ(errfile, firstStream);
  ComplexMessage("back\n");
  set_errorfile("stderr");
  EXPECT_EQ(contents(first), "late\nback\n");
  EXPECT_EQ(contents(second), "");
}

TEST_F(ErrorFile, OnlyStderrIsSpecial) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(mDir.c_str()), 0);
  // Here "stdout" is an ordinary relative file name. The test therefore works inside its temporary
  // directory, and returns to the old one because the working directory belongs to the whole
  // process.
  set_errorfile("stdout");
  EXPECT_NE(errfile, stdout);
  EXPECT_NE(errfile, stderr);
  ComplexMessage("to a file named stdout\n");
  set_errorfile("stderr");
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(contents(mDir + "/stdout"), "to a file named stdout\n");
}

TEST_F(ErrorFile, UnopenableFileWarnsAndKeepsTheStream) {
  std::string const log = mDir + "/engine.log";
  set_errorfile(log.c_str());
  FILE* const current = errfile;
  // Opening a file for writing does not create its parent directories, so this path cannot be
  // opened.
  std::string const bad = mDir + "/no/such/dir/x.log";
  set_errorfile(bad.c_str());
  EXPECT_EQ(errfile, current);
  ComplexMessage("still here\n");
  set_errorfile("stderr");

  std::string warning;
  // The warning names the refused file first and then the one still in use, and it is written to
  // the stream that stays current, ahead of the next message.
  CreateMessageString(warning, LookupMessage("general:changerrfile"), bad.c_str(), log.c_str());
  EXPECT_EQ(contents(log), warning + "still here\n");
}

TEST_F(ErrorFile, NullNameIsIgnored) {
  set_errorfile(nullptr);
  EXPECT_EQ(errfile, stderr);
}

}  // namespace
