// The bit pattern of a float, for the tests that hold a synthesis kernel's vector form to its plain
// form's exact values, NaN payloads and signed zeros included.
#pragma once

#include <cstdint>
#include <cstring>

namespace qlntest {

inline std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace qlntest
