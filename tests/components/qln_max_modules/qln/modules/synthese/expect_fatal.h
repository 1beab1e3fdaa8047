// Test support: a call that must stop the engine, with the text it must stop with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qln/foundations/QLNError.h"

namespace {
template <class F>
void expectFatal(F&& f, std::string const& text) {
  try {
    f();
    ADD_FAILURE() << "no error, expected: " << text;
  } catch (QLN_NAMESPACE::KernelExitError const& e) {
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  } catch (QLN_NAMESPACE::QLNError const& e) {
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}
}  // namespace
