// The engine's line reader: line splitting with comment and blank-line skipping, and the
// number tokenizer used by every parameter-file reader.

#include "qln/foundations/line_reader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "qln/foundations/QLNMessages.h"

QLN_BEGIN_NAMESPACE

namespace {

constexpr int kLineBuffer = 2048;

bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }

// One physical line (or a 2047-character piece of it) into `store`; false at end of file
// when nothing but blanks was seen.
template <class Store>
bool readLine(std::FILE* stream, Store& store, bool& onlyBlanks) {
  onlyBlanks = true;
  int c;
  while ((c = std::getc(stream)) != EOF && !isLineEnd(c)) {
    if (!store.put(static_cast<char>(c))) break;  // full: the character read is dropped
    if (!isBlank(c)) onlyBlanks = false;
  }
  return !(c == EOF && onlyBlanks);
}

struct FixedStore {
  char* buf;
  int n = 0;
  bool put(char c) {
    if (n >= kLineBuffer - 1) return false;
    buf[n++] = c;
    return true;
  }
};

struct StringStore {
  std::string& s;
  bool put(char c) {
    s.push_back(c);
    return true;
  }
};

bool convert(char const* token, char** end, void* out, num_type type) {
  errno = 0;
  switch (type) {
    case NUM_FLOAT: {
      float v = std::strtof(token, end);
      if (*end == token) return false;
      *static_cast<float*>(out) = v;
      return true;
    }
    case NUM_INT: {
      long v = std::strtol(token, end, 10);
      if (*end == token || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
      *static_cast<int*>(out) = static_cast<int>(v);
      return true;
    }
    case NUM_DOUBLE: {
      double v = std::strtod(token, end);
      if (*end == token) return false;
      *static_cast<double*>(out) = v;
      return true;
    }
  }
  return false;
}

}  // namespace

char* next_line(std::FILE* stream) {
  // Per thread, so that two engine instances reading files at once do not share it.
  thread_local char buffer[kLineBuffer];
  for (;;) {
    FixedStore store{buffer};
    bool onlyBlanks;
    if (!readLine(stream, store, onlyBlanks)) return nullptr;
    if (onlyBlanks || buffer[0] == '#') continue;
    buffer[store.n] = '\0';
    return buffer;
  }
}

char const* next_line2(std::FILE* stream, std::string& line) {
  for (;;) {
    line.clear();
    StringStore store{line};
    bool onlyBlanks;
    if (!readLine(stream, store, onlyBlanks)) return nullptr;
    if (onlyBlanks || line[0] == '#') continue;
    return line.c_str();
  }
}

bool next_number(char const** cursor, void* out, num_type type, bool mustSucceed) {
  if (!cursor || !*cursor) {
    if (mustSucceed) MessageDie(LookupMessage("general:nomatchparams"), "");
    return false;
  }
  char const* p = *cursor;
  while (isBlank(*p)) ++p;
  if (*p == '\0') {
    *cursor = p;
    if (mustSucceed) MessageDie("\n*** ERROR: %s\n", LookupMessage("general:nomoreparams"));
    return false;
  }
  char* end = nullptr;
  bool const ok = convert(p, &end, out, type);
  if (!ok && mustSucceed) MessageDie(LookupMessage("general:nomatchparams"), p);
  // The token is consumed whole, whatever follows the number inside it.
  char const* q = p;
  while (*q && !isBlank(*q)) ++q;
  *cursor = q;
  return ok;
}

bool next_number(char** cursor, void* out, num_type type, bool mustSucceed) {
  char const* c = cursor ? *cursor : nullptr;
  bool const ok = next_number(cursor ? &c : nullptr, out, type, mustSucceed);
  if (cursor) *cursor = const_cast<char*>(c);
  return ok;
}

QLN_END_NAMESPACE
