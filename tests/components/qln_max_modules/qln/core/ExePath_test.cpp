// The program directory: directory part of a path, PATH look-up of a bare name.

#include "qln/core/ExePath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

using namespace QLN_NAMESPACE;

namespace {

// The cut comes after the last separator of either kind, which is kept: "/mixed\sep/qln" gives
// "/mixed\sep/", and "dir/" comes back whole.
TEST(ExePath, DirectoryPartOfAPath) {
  struct Case {
    char const* path;
    char const* dir;
  } const cases[] = {
      {"/opt/quillon/bin/qln", "/opt/quillon/bin/"},
      {"./qln", "./"},
      {"../bin/qln", "../bin/"},
      {"C:\\Max\\qln.exe", "C:\\Max\\"},
      {"/mixed\\sep/qln", "/mixed\\sep/"},
      {"/qln", "/"},
      {"dir/", "dir/"},
  };
  for (Case const& c : cases) {
    // The old content shows that the result replaces the string and is not appended.
    std::string out = "old";
    EXPECT_TRUE(getExePath(c.path, out)) << c.path;
    EXPECT_EQ(out, c.dir) << c.path;
  }
}

TEST(ExePath, NullPath) {
  std::string out = "old";
  EXPECT_FALSE(getExePath(nullptr, out));
  EXPECT_EQ(out, "");
}

TEST(ExePath, BareNameIsLookedUpInPath) {
  char templ[] = "/tmp/qln-exepath-XXXXXX";
  // mkdtemp writes the final name into templ, which therefore has to be a writable array.
  ASSERT_NE(::mkdtemp(templ), nullptr);
  std::string const root = templ;
  ::mkdir((root + "/a").c_str(), 0755);
  ::mkdir((root + "/b").c_str(), 0755);
  std::ofstream(root + "/a/qlnprog") << "not executable";
  std::ofstream(root + "/b/qlnprog") << "#!/bin/sh\n";
  ::chmod((root + "/b/qlnprog").c_str(), 0755);
  ::mkdir((root + "/a/qlndir").c_str(), 0755);  // a directory is not a program

  char const* saved = ::getenv("PATH");
  // Copied, because setenv may invalidate the pointer from getenv.
  std::string const savedPath = saved ? saved : "";
  ::setenv("PATH", (root + "/none:" + root + "/a:" + root + "/b").c_str(), 1);

  std::string out;
  // Directory a comes first but its file has no execute permission, so the search must go on to b.
  EXPECT_TRUE(getExePath("qlnprog", out));
  EXPECT_EQ(out, root + "/b/");
  EXPECT_TRUE(getExePath("qlndir", out));
  EXPECT_EQ(out, "");
  // A failed look-up still returns true; only the empty directory tells.
  EXPECT_TRUE(getExePath("qln-not-anywhere", out));
  EXPECT_EQ(out, "");

  // Not in PATH: the second list, split at ';', is searched next.
  char const* savedLower = ::getenv("path");
  std::string const savedLowerPath = savedLower ? savedLower : "";
  ::setenv("PATH", (root + "/none").c_str(), 1);
  ::setenv("path", (root + "/a;" + root + "/b").c_str(), 1);
  // PATH now names just a directory that was never created, so b can only come from the second
  // list.
  EXPECT_TRUE(getExePath("qlnprog", out));
  EXPECT_EQ(out, root + "/b/");
  if (savedLower)
    ::setenv("path", savedLowerPath.c_str(), 1);
  else
    ::unsetenv("path");

  ::setenv("PATH", savedPath.c_str(), 1);
  // Runs after PATH is restored, since the shell needs it to find rm.
  std::string const cmd = "rm -rf '" + root + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
