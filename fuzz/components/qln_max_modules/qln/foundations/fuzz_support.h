// Shared helpers of the fuzz targets: the input as a file of its own or as argument lines, and a
// check that aborts (so the fuzzer reports it) when a reader breaks an invariant.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qln_fuzz {

// The fuzz input written to a file private to this process.
class InputFile {
 public:
  InputFile(char const* tag, uint8_t const* data, size_t size)
      : mPath(std::string("/tmp/qln_fuzz_") + tag + "_" + std::to_string(::getpid())) {
    std::FILE* f = std::fopen(mPath.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
  }
  ~InputFile() { std::remove(mPath.c_str()); }
  InputFile(InputFile const&) = delete;
  InputFile& operator=(InputFile const&) = delete;
  char const* path() const { return mPath.c_str(); }

 private:
  std::string mPath;
};

inline void require(bool ok, char const* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// The input as an argument vector after `first`, one argument a line (the last one even empty).
inline std::vector<std::string> argumentLines(char const* first, uint8_t const* data, size_t size) {
  std::vector<std::string> words = {first};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  return words;
}

}  // namespace qln_fuzz
