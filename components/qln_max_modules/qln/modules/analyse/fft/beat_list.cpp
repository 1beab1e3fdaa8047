// Reading the beat list of "-td_beatpos": each token must be a whole finite number not below
// 0 and greater than the one before it.
#include "qln/modules/analyse/fft/beat_list.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

// Gathers characters into a token and checks it as soon as a separator, a comment, a line end or
// the end of the stream closes it. A value that passes is appended to the list; the first that
// fails ends the reading with a message naming its line. Empty tokens pass, so separators may
// repeat, but a list without a single value is refused.
QLN_BEGIN_NAMESPACE

namespace {
constexpr size_t kMaxToken = 64;  // longer than any number worth reading

std::string located(int line, std::string const& what) { return "line " + std::to_string(line) + ": " + what; }
}  // namespace

std::string readBeatList(std::istream& in, LorvekVector<double>& times) {
  times.clear();
  int line = 1;
  std::string token;
  bool comment = false;
  auto take = [&]() -> std::string {
    if (token.empty()) return std::string();
    std::string const t = token;
    token.clear();
    if (t.size() > kMaxToken) return located(line, "a value of more than 64 characters");
    char* stop = nullptr;
    // Cleared first because strtod leaves errno alone on success, and an old ERANGE would refuse a
    // good value.
    errno = 0;
    double const v = std::strtod(t.c_str(), &stop);
    if (stop == t.c_str() || *stop != '\0') return located(line, "'" + t + "' is not a number");
    if (errno == ERANGE || !std::isfinite(v)) return located(line, "'" + t + "' is out of range");
    if (v < 0) return located(line, "'" + t + "' is a negative time");
    if (times.size() > 0 && !(v > times[times.size() - 1])) return located(line, "'" + t + "' does not follow the time before it");
    times.push_back(v);
    return std::string();
  };
  for (int ch; (ch = in.get()) != std::char_traits<char>::eof();) {
    if (ch == '\n') {
      // Checked before the count goes up, so that a message names the line the token stands on.
      std::string const e = take();
      if (!e.empty()) return e;
      ++line;
      comment = false;
      continue;
    }
    if (comment) continue;
    if (ch == '#') {
      std::string const e = take();
      if (!e.empty()) return e;
      comment = true;
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == ',') {
      std::string const e = take();
      if (!e.empty()) return e;
    } else if (token.size() <= kMaxToken) {
      // Growth stops at 65 characters, one more than allowed, which is enough for the check to
      // refuse the token.
      token.push_back(static_cast<char>(ch));
    }
  }
  std::string const e = take();
  if (!e.empty()) return e;
  if (times.size() == 0) return "holds no beat time";
  return std::string();
}

QLN_END_NAMESPACE
