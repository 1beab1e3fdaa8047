// The exception family: message forming, prefixes, type codes and clone.

#include "qln/foundations/QLNError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace QLN_NAMESPACE;

namespace {
// Constructs each exception class and checks its text, numeric type and code. The text is the
// class prefix, if there is one, followed by the message parts joined without a separator; with no
// message at all this default appears instead. Copies and clones are checked for carrying the same
// content on their own.
char const kDefault[] = "QLNError  exception without error message\n";
}

TEST(QLNError, DefaultAndEmptyPartsGiveTheDefaultText) {
  QLNError e;
  EXPECT_EQ(e.getType(), 48);
  EXPECT_EQ(e.getCode(), -1);
  EXPECT_STREQ(e.what(), kDefault);

  // Null parts count as empty ones, and the type and code are kept even when the default text is
  // used.
  QLNError nulls(nullptr, nullptr, eInternalError, 7);
  EXPECT_STREQ(nulls.what(), kDefault);
  EXPECT_EQ(nulls.getType(), 33);
  EXPECT_EQ(nulls.getCode(), 7);

  QLNError empties("", "", eQLNError, -1);
  EXPECT_STREQ(empties.what(), kDefault);

  QLNError one("", "second", eQLNError, -1);
  EXPECT_STREQ(one.what(), "second");
  QLNError joined("Globals::initWindows", "window size", eQLNError, -1);
  EXPECT_STREQ(joined.what(), "Globals::initWindowswindow size");
}

TEST(QLNError, SubclassesFixTypeAndPrefix) {
  struct Case {
    // References to the local objects above, which must stay alive until the loop ends.
    QLNError const& error;
    int type;
    int code;
    char const* text;
  };
  ParameterFileError pf("x", -1);
  ParameterError pe("Where::", "what", 4);
  InternalError ie("Where::", "what", -1);
  InternalError ie1("only", -1);
  // The code comes first in this constructor. An empty message gives the default text with no
  // prefix.
  KernelExitError ke(5, "");
  OutOfMemory oom("new_synthetiseur");
  // The caller passes the type here and for RunTimeError; the classes above set their own.
  LogicError le("inconsistent", eLogicError, -1);
  RunTimeError re("rt", eQLNError, 2);
  Case const cases[] = {
      {pf, 20, -1, "Quillon::ParameterFileError::x"},
      {pe, 19, 4, "Quillon::Parameter Error::Where::what"},
      {ie, 33, -1, "Quillon::InternalError::Where::what"},
      {ie1, 33, -1, "Quillon::InternalError::only"},
      {ke, 17, 5, kDefault},
      {oom, 21, -1, "new_synthetiseur"},
      {le, 32, -1, "inconsistent"},
      {re, 48, 2, "rt"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.error.getType(), c.type) << c.text;
    EXPECT_EQ(c.error.getCode(), c.code) << c.text;
    EXPECT_STREQ(c.error.what(), c.text);
  }
}

TEST(QLNError, CloneIsAPlainQLNErrorWithTheSameContent) {
  InternalError ie("Where::", "what", 9);
  std::unique_ptr<QLNError> copy(ie.clone());
  // The dynamic type is lost, so code holding a clone has to tell errors apart by getType(), which
  // still says 33.
  EXPECT_EQ(typeid(*copy), typeid(QLNError));
  EXPECT_EQ(copy->getType(), 33);
  EXPECT_EQ(copy->getCode(), 9);
  EXPECT_STREQ(copy->what(), ie.what());
}

TEST(QLNError, CopyOutlivesItsSource) {
  auto source = std::make_unique<ParameterError>("a", "b", -1);
  ParameterError copy(*source);
  // Destroying the source before reading the copy shows that the text is not shared with it.
  source.reset();
  EXPECT_STREQ(copy.what(), "Quillon::Parameter Error::ab");
}
