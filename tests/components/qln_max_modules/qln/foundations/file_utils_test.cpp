// Parameter-file opening under QLNPARAMS, full-path and pipe tests, and the process clock.

#include "qln/foundations/file_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "breakpoint_test_support.h"
#include "qln/foundations/dtime.h"

using namespace QLN_NAMESPACE;
using qln_test::TempFile;

namespace {
// The environment belongs to the whole process, so QLNPARAMS is cleared before and after each
// test; a value left by one would change the paths of the next.
class FileUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    qln_test::useCatalogue();
    ::unsetenv("QLNPARAMS");
  }
  void TearDown() override { ::unsetenv("QLNPARAMS"); }
};

// A null stream gives an empty text, so a failed open shows up as an unequal comparison. The
// caller keeps the stream and closes it.
std::string firstLine(std::FILE* f) {
  char buf[64] = {0};
  if (f && std::fgets(buf, sizeof buf, f)) return buf;
  return "";
}
}  // namespace

TEST_F(FileUtils, FullPaths) {
  struct Case {
    char const* path;
    bool full;
  };
  // A path is full when it starts with a slash, a backslash, "./" or "../", or when its second
  // character is a colon. So "a:b" is full but "ab:" is not, and a slash further in, as in
  // "dir/a.txt", does not count.
  Case const cases[] = {{"", false},      {".", false},       {"../", true},     {"..", false}, {"./a.txt", true},
                        {"/tmp/a", true}, {"\\", true},       {"C:\\a.txt", true}, {"a.txt", false}, {"a:b", true}, {"ab:", false},
                        {"d:", true},     {"dir/a.txt", false}};
  for (auto const& c : cases) EXPECT_EQ(is_full_path(c.path), c.full) << '"' << c.path << '"';
}

TEST_F(FileUtils, RelativeNamesAreLookedUpUnderQLNPARAMS) {
  std::string const dir = ::testing::TempDir();
  TempFile inDir("qlnparams_a.txt", "in dir\n");
  ::setenv("QLNPARAMS", dir.c_str(), 1);
  // The separator is added even if the directory already ends in one; a doubled slash names the
  // same file.
  EXPECT_EQ(paramFilePath("a.txt"), dir + "/a.txt");
  EXPECT_EQ(paramFilePath("./a.txt"), "./a.txt");
  EXPECT_EQ(paramFilePath("/tmp/a.txt"), "/tmp/a.txt");
  EXPECT_EQ(paramFilePath("C:\\a.txt"), "C:\\a.txt");
  std::FILE* f = openParamFile("qlnparams_a.txt", false);
  EXPECT_EQ(firstLine(f), "in dir\n");
  if (f) std::fclose(f);
  f = openParamFile(inDir.c_str(), true);  // a full path is opened unchanged
  EXPECT_EQ(firstLine(f), "in dir\n");
  if (f) std::fclose(f);
  ::unsetenv("QLNPARAMS");
  EXPECT_EQ(paramFilePath("a.txt"), "a.txt");
  // Set but empty: the current directory as when unset, not the root.
  ::setenv("QLNPARAMS", "", 1);
  EXPECT_EQ(paramFilePath("a.txt"), "a.txt");
  EXPECT_EQ(paramFilePath(nullptr), "");
}

TEST_F(FileUtils, OpeningFailures) {
  EXPECT_EQ(openParamFile(nullptr, false), nullptr);
  // A null name quietly gives null, but an empty one stops the engine with a message of its own.
  EXPECT_EQ(qln_test::dieText([] { openParamFile("", false); }), qln_test::formatted("util:bpopenerror_empty"));
  ::setenv("QLNPARAMS", "/nonexistent-dir", 1);
  // The message shows the joined path that was tried, not the name passed in.
  EXPECT_EQ(qln_test::dieText([] { openParamFile("x.txt", false); }),
            qln_test::formatted("util:bpopenerror", "/nonexistent-dir/x.txt"));
}

TEST_F(FileUtils, StreamFormOpensTheFile) {
  TempFile f("stream.txt", "0 1\n");
  qln_io::fstream_in in;
  openParamFile(f.c_str(), in, false);
  ASSERT_TRUE(in.is_open());
  double x = -1, y = -1;
  in >> x >> y;
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 1);

  // Unlike the FILE form, this one ignores an empty name as it does a null one, and leaves the
  // stream closed.
  qln_io::fstream_in untouched;
  openParamFile(nullptr, untouched, false);
  openParamFile("", untouched, true);
  EXPECT_FALSE(untouched.is_open());
  qln_io::fstream_in missing;
  EXPECT_EQ(qln_test::dieText([&] { openParamFile("/nonexistent-dir/y.txt", missing, true); }),
            qln_test::formatted("util:bpopenerror", "/nonexistent-dir/y.txt"));
}

TEST_F(FileUtils, PipesAndRegularFiles) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The stream takes over the read end, so fclose closes it; the write end needs its own close.
  std::FILE* r = ::fdopen(fds[0], "r");
  EXPECT_TRUE(file_is_pipe(r));
  std::fclose(r);
  ::close(fds[1]);
  TempFile f("regular.txt", "x");
  std::FILE* reg = std::fopen(f.c_str(), "r");
  EXPECT_FALSE(file_is_pipe(reg));
  std::fclose(reg);
  // A null stream counts as a pipe.
  EXPECT_TRUE(file_is_pipe(nullptr));
}

TEST_F(FileUtils, ProcessClockAdvancesWithWork) {
  double const start = dtime();
  EXPECT_GE(start, 0.0);
  // Being volatile, it keeps the compiler from removing the additions, so the loop really uses
  // processor time.
  volatile double sink = 0;
  while (dtime() - start < 0.002) sink = sink + 1;  // burns processor time until it shows
  EXPECT_GE(dtime(), start + 0.002);
}
