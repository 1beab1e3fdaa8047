// Messages printed by several threads while another one keeps redirecting the error stream:
// every line lands whole in one of the log files, and no printer writes to a closed stream.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qln/foundations/ErrorFile.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNMessageOutput.h"

using namespace QLN_NAMESPACE;

namespace {

int countLines(std::string const& path, std::string const& expected) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line); ++n) EXPECT_EQ(line, expected) << path;
  return n;
}

TEST(ErrorFileRedirect, PrintersKeepWorkingWhileTheStreamMoves) {
  initLibrary(false);
  char templ[] = "/tmp/qln-redirect-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  std::string const root = templ;
  std::string const a = root + "/a.log";
  std::string const b = root + "/b.log";
  set_errorfile(a.c_str());

  constexpr int kPrinters = 3;
  constexpr int kLines = 2000;
  std::atomic<bool> done{false};
  std::vector<std::thread> printers;
  for (int p = 0; p < kPrinters; ++p)
    printers.emplace_back([] {
      for (int i = 0; i < kLines; ++i) ComplexMessage("%s\n", "a line of a printer");
    });
  std::thread redirector([&] {
    while (!done.load()) {
      set_errorfile(b.c_str());
      set_errorfile(a.c_str());
    }
  });
  for (auto& t : printers) t.join();
  done = true;
  redirector.join();
  set_errorfile("stderr");

  EXPECT_EQ(countLines(a, "a line of a printer") + countLines(b, "a line of a printer"), kPrinters * kLines);
  std::string const rm = "rm -rf '" + root + "'";
  ASSERT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
