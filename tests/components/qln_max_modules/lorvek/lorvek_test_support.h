// Helpers shared by the lorvek tests: the text of the lorvek::error a call raises.
#pragma once

#include "lorvek/lorvek.h"

#include <string>

namespace lorvek_test {

// The message of the lorvek::error that f raises, or "no error".
template <class F>
std::string error_text(F f) {
  try {
    f();
  } catch (const lorvek::error& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace lorvek_test
