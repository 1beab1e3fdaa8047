// Test support for the envelope processor: files with given contents, frame headers carrying
// real-time slots and vectors, and the text of an engine error.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "../../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/modules/frames/FrameHeader.h"

namespace qln_test {

// A file in the test's temporary directory holding exactly `content`; removed at scope end.
class TempFile {
 public:
  TempFile(std::string const& name, std::string const& content) : mPath(::testing::TempDir() + name) {
    if (std::FILE* f = std::fopen(mPath.c_str(), "wb")) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(mPath.c_str()); }
  TempFile(TempFile const&) = delete;
  TempFile& operator=(TempFile const&) = delete;
  char const* c_str() const { return mPath.c_str(); }

 private:
  std::string mPath;
};

// The shipped catalogue, loaded once per test program, so that error texts are the real ones.
inline void useCatalogue() {
  static bool const loaded = [] {
    QLN_NAMESPACE::initLibrary(false);
    loadShippedCatalogue();
    return true;
  }();
  (void)loaded;
}

// A header at time t with its extension; slot values and real-time vectors as given.
inline void setSlots(QLN_NAMESPACE::FrameHeader& h, std::initializer_list<double> slots,
                     std::initializer_list<std::initializer_list<float>> vectors) {
  h.mRtParamIndex.resize(static_cast<int>(slots.size()));
  int i = 0;
  for (double s : slots) h.mRtParamIndex[i++] = s;
  i = 0;
  for (auto const& v : vectors) {
    h.mRtParamVectors.init(i, static_cast<int>(v.size()));
    int j = 0;
    for (float x : v) h.mRtParamVectors[i][j++] = x;
    ++i;
  }
}

// The message of the engine error `f` throws, "" when it throws none.
template <class F>
std::string errorText(F const& f) {
  try {
    f();
  } catch (QLN_NAMESPACE::QLNError const& e) {
    return e.what();
  }
  return "";
}

}  // namespace qln_test
