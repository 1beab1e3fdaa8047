// Layers point down: the foundations, the numeric containers and the FFT library include
// nothing of the core, the parser or the modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

TEST(Layering, LowerLayersIncludeNothingFromAbove) {
  std::regex const upward(R"(^\s*#\s*include\s*[<"]qln/(core|parser|modules)/)");
  int files = 0;
  for (char const* layer : {"qln/foundations", "libfft", "lorvek"}) {
    fs::path const dir = fs::path(QLN_COMPONENTS_SOURCE_DIR) / layer;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (auto const& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      ++files;
      int lineNo = 0;
      for (std::string line; std::getline(in, line);) {
        ++lineNo;
        EXPECT_FALSE(std::regex_search(line, upward)) << entry.path() << ":" << lineNo << ": " << line;
      }
    }
  }
  EXPECT_GT(files, 20);
}
