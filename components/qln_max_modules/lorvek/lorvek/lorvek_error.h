// The container library's one exception type, lorvek::error, and the small raising
// functions that keep the throwing code out of the inline paths.
#pragma once

#include <cstddef>
#include <cstring>
#include <exception>
#include <string>

namespace lorvek {

class error : public std::exception {
 public:
  // Plain form: "lorvek error: " + text.
  template <class Text>
  explicit error(const Text& text) : mMessage(kPrefix) {
    mMessage += text;
  }
  // With an error id; the message is formed as in the plain form.
  template <class Id, class Text>
  error(const Id& id, const Text& text) : mMessage(kPrefix), mErrId(id) {
    mMessage += text;
  }
  // Located form: "lorvek error: in file <file> <line>\n<text>".
  template <class Text>
  error(const Text& text, int line, const char* file) : mMessage(kPrefix) {
    mMessage += "in file ";
    mMessage += file;
    mMessage += ' ';
    mMessage += line_text(line);
    mMessage += '\n';
    mMessage += text;
  }

  ~error() override = default;
  const char* what() const noexcept override { return mMessage.c_str(); }
  virtual const char* getErrId() const noexcept { return mErrId.c_str(); }

 private:
  static constexpr const char* kPrefix = "lorvek error: ";

  // Digits from the absolute value, least significant first, then reversed; done in
  // unsigned arithmetic so that the most negative int has a magnitude too.
  static std::string line_text(int line) {
    unsigned int mag = line < 0 ? 0u - static_cast<unsigned int>(line) : static_cast<unsigned int>(line);
    std::string s;
    do {
      s += static_cast<char>('0' + mag % 10u);
      mag /= 10u;
    } while (mag != 0u);
    if (line < 0) s += '-';
    return std::string(s.rbegin(), s.rend());
  }

  std::string mMessage;
  std::string mErrId;
};

[[noreturn]] inline void LorvekError(const char* text) { throw error(text); }
[[noreturn]] inline void LorvekError(const char* text, int line, const char* file) {
  throw error(text, line, file);
}

namespace detail {
// Composes prefix + where + what in a buffer of 200 characters (a longer text is cut to
// 199) and raises it: the common body of every container's errout.
[[noreturn]] inline void raise_composed(const char* prefix, const char* where, const char* what) {
  constexpr std::size_t kCap = 200;
  char buf[kCap];
  std::size_t used = 0;
  for (const char* part : {prefix, where, what}) {
    if (part == nullptr) continue;
    std::size_t len = std::strlen(part);
    if (len > kCap - 1 - used) len = kCap - 1 - used;
    std::memcpy(buf + used, part, len);
    used += len;
  }
  buf[used] = '\0';
  LorvekError(buf);
}
}  // namespace detail

}  // namespace lorvek
