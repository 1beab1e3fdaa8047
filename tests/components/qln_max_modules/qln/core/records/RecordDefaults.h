// Table rows for default-value tests of the parameter records: a member's name, the value
// it holds and the documented default, checked in one loop with the name in the failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct NumberDefault {
  char const* name;
  double actual;
  double expected;
};

struct TextDefault {
  char const* name;
  std::string actual;
  std::string expected;
};

// Floats are compared after the documented decimal is rounded to the member's own type
// (the caller passes both through that type), so equality is exact.
#define QLN_NUM(rec, member, value) NumberDefault{#member, static_cast<double>(rec.member), static_cast<double>(static_cast<decltype(rec.member)>(value))}
#define QLN_TXT(rec, member, value) TextDefault{#member, rec.member, value}

inline void expectDefaults(std::vector<NumberDefault> const& numbers, std::vector<TextDefault> const& texts = {}) {
  for (auto const& r : numbers) EXPECT_EQ(r.actual, r.expected) << r.name;
  for (auto const& r : texts) EXPECT_EQ(r.actual, r.expected) << r.name;
}
