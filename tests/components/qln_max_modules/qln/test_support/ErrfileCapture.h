// Test support: points the engine's error stream at a temporary file for the life of the
// object, so that a test can read back exactly what the engine printed.
#pragma once

#include <cstdio>
#include <string>

#include "qln/foundations/ErrorFile.h"

namespace qln_test {

class ErrfileCapture {
 public:
  ErrfileCapture() : mFile(std::tmpfile()), mPrevious(QLN_NAMESPACE::errfile) { QLN_NAMESPACE::errfile = mFile; }
  ~ErrfileCapture() {
    QLN_NAMESPACE::errfile = mPrevious;
    if (mFile) std::fclose(mFile);
  }
  ErrfileCapture(ErrfileCapture const&) = delete;
  ErrfileCapture& operator=(ErrfileCapture const&) = delete;

  // Everything printed since the last call.
  std::string take() {
    std::string out;
    if (!mFile) return out;
    std::fflush(mFile);
    long const end = std::ftell(mFile);
    std::fseek(mFile, mRead, SEEK_SET);
    for (int c; std::ftell(mFile) < end && (c = std::fgetc(mFile)) != EOF;) out += static_cast<char>(c);
    mRead = end;
    std::fseek(mFile, end, SEEK_SET);
    return out;
  }

  FILE* file() const { return mFile; }

 private:
  FILE* mFile;
  FILE* mPrevious;
  long mRead = 0;
};

// The line ComplexParamMess prints for an already formatted text: the part before the first
// ":" as the label, padded so that the rest starts at column 32.
inline std::string paramLine(std::string const& formattedText) {
  size_t const colon = formattedText.find(':');
  std::string head = " " + formattedText.substr(0, colon);
  head.resize(32, ' ');
  return head + formattedText.substr(colon) + "\n";
}

}  // namespace qln_test
