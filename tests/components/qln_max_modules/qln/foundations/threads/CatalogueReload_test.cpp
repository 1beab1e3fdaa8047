// Readers looking messages up while other threads load and reload the catalogue: a table is
// published only complete and never freed, so every text a reader gets stays whole.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

using namespace QLN_NAMESPACE;

namespace {

TEST(CatalogueReload, ReadersSeeWholeTextsWhileTablesAreReplaced) {
  initLibrary(false);
  set_quiet();  // misses before the first load warn; keep the output clean

  char templ[] = "/tmp/qln-reload-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  std::string const root = templ;
  std::string const dir = root + "/share/qln/english.messages/qln2.99";
  std::string const cmd = "mkdir -p '" + root + "/bin' '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string entries;
  for (int i = 0; i < 200; ++i) entries += "key:" + std::to_string(i) + " = text of key " + std::to_string(i) + "~\n";
  std::ofstream(dir + "/qlnGeneral.english.msg") << entries;
  // A broken file read after General: each load publishes the partial table and fails,
  // so the loaders keep replacing the table while the readers read.
  std::ofstream(dir + "/qlnWindow.english.msg") << "broken:key\n";
  ::setenv("QLNADMIN", (root + "/nowhere").c_str(), 1);

  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      while (!stop.load()) {
        for (int i = r; i < 200; i += 7) {
          std::string const key = "key:" + std::to_string(i);
          char const* text = LookupMessage(key.c_str());
          if (text != key.c_str() && std::string(text) != "text of key " + std::to_string(i)) ++bad;
        }
      }
    });
  }
  std::vector<std::thread> loaders;
  for (int l = 0; l < 2; ++l) {
    loaders.emplace_back([&] {
      for (int n = 0; n < 30; ++n) {
        std::string base = root + "/bin";
        try {
          LoadMessages(base, "english");
        } catch (KernelExitError const& e) {
          if (e.getCode() != -42) ++bad;
        }
        ++loads;
      }
    });
  }
  for (auto& t : loaders) t.join();
  stop = true;
  for (auto& t : readers) t.join();

  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(loads.load(), 60);
  EXPECT_STREQ(LookupMessage("key:17"), "text of key 17");
  ::unsetenv("QLNADMIN");
  std::string const rm = "rm -rf '" + root + "'";
  ASSERT_EQ(std::system(rm.c_str()), 0);
}

}  // namespace
