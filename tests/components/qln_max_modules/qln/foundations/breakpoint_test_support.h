// Test support for the breakpoint and parameter-file readers: fixture paths, temporary
// files, the shipped catalogue, and checks of fatal stops (KernelExit -42) by their text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNMessages.h"

namespace qln_test {

// The directory comes from the build, not __FILE__: a compiler cache may make source paths relative.
inline std::string fixture(char const* name) { return std::string(QLN_FOUNDATIONS_FIXTURES_DIR) + name; }

// A file in the test's temporary directory holding exactly `content`; removed at scope end.
class TempFile {
 public:
  TempFile(std::string const& name, std::string const& content) : mPath(::testing::TempDir() + name) {
    std::FILE* f = std::fopen(mPath.c_str(), "wb");
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(mPath.c_str()); }
  TempFile(TempFile const&) = delete;
  TempFile& operator=(TempFile const&) = delete;
  std::string const& path() const { return mPath; }
  char const* c_str() const { return mPath.c_str(); }

 private:
  std::string mPath;
};

// Loads the catalogue once for the whole test program, so error texts are the real ones.
inline void useCatalogue() {
  static bool const loaded = [] {
    QLN_NAMESPACE::initLibrary(false);
    loadShippedCatalogue();
    return true;
  }();
  (void)loaded;
}

// The text of a catalogue key formatted as the engine formats it.
template <class... A>
std::string formatted(char const* key, A... args) {
  std::string out;
  if constexpr (sizeof...(A) == 0)
    QLN_NAMESPACE::CreateMessageString(out, "%s", QLN_NAMESPACE::LookupMessage(key));
  else
    QLN_NAMESPACE::CreateMessageString(out, QLN_NAMESPACE::LookupMessage(key), args...);
  return out;
}

// Runs f, which must stop the engine; returns the stop's text ("" and a failure otherwise).
inline std::string dieText(std::function<void()> const& f) {
  try {
    f();
  } catch (QLN_NAMESPACE::KernelExitError const& e) {
    EXPECT_EQ(e.getCode(), -42);
    return e.what();
  }
  ADD_FAILURE() << "the engine did not stop";
  return "";
}

}  // namespace qln_test
