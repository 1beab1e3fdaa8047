// Fuzz target: the line reader and number tokenizer on arbitrary text, in both the
// tolerant and the must-succeed modes.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/line_reader.h"

using namespace QLN_NAMESPACE;

namespace {

// Consumes a whole line token by token; every call must move the cursor or end the line.
void tokens(char const* line, num_type type, bool mustSucceed) {
  char const* cursor = line;
  size_t const length = std::strlen(line);
  double d;
  float f;
  int i;
  void* out = type == NUM_DOUBLE ? static_cast<void*>(&d) : type == NUM_FLOAT ? static_cast<void*>(&f) : &i;
  for (int guard = 0; *cursor; ++guard) {
    char const* before = cursor;
    next_number(&cursor, out, type, mustSucceed);
    qln_fuzz::require(cursor >= line && cursor <= line + length, "cursor stays in the line");
    if (cursor == before) break;
    qln_fuzz::require(guard <= static_cast<int>(length), "progress");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  qln_fuzz::InputFile file("line_reader", data, size);
  std::FILE* f = std::fopen(file.path(), "rb");
  qln_fuzz::require(f != nullptr, "open");
  int lines = 0;
  while (char* line = next_line(f)) {
    qln_fuzz::require(std::strlen(line) <= 2047, "line length");
    qln_fuzz::require(line[0] != '#', "comments skipped");
    tokens(line, static_cast<num_type>(lines % 3), false);
    try {
      tokens(line, static_cast<num_type>((lines + 1) % 3), true);
    } catch (KernelExitError const& e) {
      qln_fuzz::require(e.getCode() == -42, "fatal stop code");
    }
    qln_fuzz::require(++lines <= static_cast<int>(size), "line count");
  }
  std::rewind(f);
  std::string buffer;
  while (char const* line = next_line2(f, buffer)) {
    qln_fuzz::require(line == buffer.c_str() && !buffer.empty() && buffer[0] != '#', "string form");
    tokens(line, NUM_DOUBLE, false);
  }
  std::fclose(f);
  return 0;
}
