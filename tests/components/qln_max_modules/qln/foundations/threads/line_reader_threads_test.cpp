// Two engine instances reading parameter files at the same time: each thread's lines stay
// its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "qln/foundations/line_reader.h"

using namespace QLN_NAMESPACE;

namespace {

std::string writeFile(std::string const& name, char tag, int lines) {
  std::string const path = ::testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "w");
  for (int i = 0; i < lines; ++i) std::fprintf(f, "%c %d\n", tag, i);
  std::fclose(f);
  return path;
}

// Reads every line and checks that each one is this file's, in order.
int readOwnLines(std::string const& path, char tag) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  int good = 0, n = 0;
  while (char* line = next_line(f)) {
    std::this_thread::yield();  // let the other reader run in between
    if (line == std::string(1, tag) + " " + std::to_string(n)) ++good;
    ++n;
  }
  std::fclose(f);
  return good;
}

}  // namespace

TEST(LineReaderThreads, ConcurrentReadersDoNotShareTheLineBuffer) {
  int const kLines = 2000;
  std::string const a = writeFile("reader_a.txt", 'a', kLines);
  std::string const b = writeFile("reader_b.txt", 'b', kLines);
  int goodA = 0, goodB = 0;
  std::thread ta([&] { goodA = readOwnLines(a, 'a'); });
  std::thread tb([&] { goodB = readOwnLines(b, 'b'); });
  ta.join();
  tb.join();
  EXPECT_EQ(goodA, kLines);
  EXPECT_EQ(goodB, kLines);
  std::remove(a.c_str());
  std::remove(b.c_str());
}
