// Test support for the parser: a fresh instance per test, the shipped catalogue, and helpers
// that parse a vector and return the text of a refusal.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../test_support/ErrfileCapture.h"
#include "../test_support/ShippedCatalogue.h"
#include "qln/core/Globals.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/parser/checkpar.h"
#include "qln/parser/ParseState.h"
#include "qln/parser/flag_handlers.h"
#include "qln/parser/leccmd.h"

namespace qln_test {

using namespace QLN_NAMESPACE;

class ParserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initLibrary(false);
    loadShippedCatalogue();
  }
  void SetUp() override { g = std::make_unique<Globals>(); }

  // Parses "qln" followed by the arguments into a fresh instance.
  bool parse(std::vector<char const*> args, bool infoOnly = false) {
    g = std::make_unique<Globals>();
    args.insert(args.begin(), "qln");
    return leccmd(static_cast<int>(args.size()), args.data(), g.get(), infoOnly);
  }
  // Parses and checks.
  void parseAndCheck(std::vector<char const*> args) {
    if (!parse(args)) checkpar(g.get());
  }

  // The message of the ParameterError the parse (and, with `check`, the check) throws.
  std::string refusal(std::vector<char const*> args, bool check = false) {
    try {
      if (check)
        parseAndCheck(args);
      else
        parse(args);
    } catch (ParameterError const& e) {
      EXPECT_EQ(e.getCode(), -1);
      return e.what();
    }
    ADD_FAILURE() << "accepted";
    return std::string();
  }
  // The message of the KernelExit the parse throws.
  std::string fatal(std::vector<char const*> args) {
    try {
      parse(args);
    } catch (KernelExitError const& e) {
      EXPECT_EQ(e.getCode(), -42);
      return e.what();
    }
    ADD_FAILURE() << "not fatal";
    return std::string();
  }

  // The text of a refusal: the error prefix, the context and the formatted catalogue text.
  template <class... Args>
  static std::string expected(char const* context, char const* key, Args... args) {
    std::string text;
    CreateMessageString(text, LookupMessage(key), args...);
    return std::string("Quillon::Parameter Error::") + context + text;
  }
  static std::string unknownFlag(char const* arg) {
    std::string text;
    CreateMessageString(text, "%s : %s\n\n", LookupMessage("leccmd:unknownflag"), arg);
    return std::string("Quillon::Parameter Error::leccmd::\n") + text;
  }
  static std::string missing(char const* flag) { return expected("leccmd::\n", "leccmd:parametermissing", flag); }
  static std::string rangeF(double min, double max, char const* flag, double v) {
    return expected("leccmd::\n", "leccmd:parameterrangef", min, max, flag, v);
  }
  static std::string rangeD(int min, int max, char const* flag, int v) {
    return expected("leccmd::\n", "leccmd:parameterranged", min, max, flag, v);
  }
  static std::string literal(char const* text) { return std::string("Quillon::Parameter Error::leccmd::\n") + text; }

  std::unique_ptr<Globals> g;
};

}  // namespace qln_test
