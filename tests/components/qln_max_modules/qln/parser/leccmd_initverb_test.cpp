// The pre-scan of the argument vector: "-quiet", "-logfile <name>" and their refusals.

#include "qln/parser/leccmd_initverb.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../test_support/ShippedCatalogue.h"
#include "qln/foundations/ErrorFile.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"
#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"

using namespace QLN_NAMESPACE;

namespace {

// Checks the scan that runs over the raw argument vector and sets up muting and the log file. Both
// settings are process-wide, l_quiet and errfile, so they outlive a test and TearDown has to put
// them back. Refusals are ParameterErrors with code -1 whose text starts with the scan's own
// context.
class Prescan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initLibrary(false);
    qln_test::loadShippedCatalogue();
  }
  void TearDown() override {
    qln_internal::l_quiet = 0;
    set_errorfile("stderr");
  }
  // Passes the vector on unchanged, so each test supplies the program name itself.
  static void scan(std::vector<char const*> args) { leccmd_initverb(static_cast<int>(args.size()), args.data()); }
  static std::string refusal(std::vector<char const*> args) {
    try {
      scan(args);
    } catch (ParameterError const& e) {
      EXPECT_EQ(e.getCode(), -1);
      return e.what();
    }
    ADD_FAILURE() << "accepted";
    return std::string();
  }
};

TEST_F(Prescan, QuietMutesTheEngine) {
  scan({"qln", "-M1024"});
  EXPECT_EQ(qln_internal::l_quiet.load(), 0);
  scan({"-quiet", "-M1024"});  // the program name is not scanned
  EXPECT_EQ(qln_internal::l_quiet.load(), 0);
  scan({"qln", "-M1024", "-quiet", "in.aif"});
  EXPECT_NE(qln_internal::l_quiet.load(), 0);
}

TEST_F(Prescan, ValuesOfOtherFlagsAreScannedToo) {
  // The scan does not know which flags take a value, so "-quiet" mutes even where it stands as the
  // value of "-trans".
  scan({"qln", "-trans", "-quiet"});
  EXPECT_NE(qln_internal::l_quiet.load(), 0);
}

TEST_F(Prescan, LogfileRedirectsTheErrorStream) {
  char templ[] = "/tmp/qln-prescan-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  std::string const log = std::string(templ) + "/run.log";
  // "-quiet" follows the name, which shows that the scan goes on after the log file.
  scan({"qln", "-logfile", log.c_str(), "-quiet"});
  EXPECT_NE(errfile, stderr);
  EXPECT_NE(qln_internal::l_quiet.load(), 0);
  // Muting has to be lifted first, or the message below would not reach the log.
  qln_internal::l_quiet = 0;
  ComplexMessage("logged\n");
  // The stream leaves the log before the file is read back.
  set_errorfile("stderr");
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "logged\n");
  std::string const cmd = std::string("rm -rf '") + templ + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(Prescan, MalformedFlagsAreRefused) {
  std::string const prefix = "Quillon::Parameter Error::leccmd_initverb::\n";
  std::string const unknown = LookupMessage("leccmd:unknownflag");
  EXPECT_EQ(refusal({"qln", "-quietly"}), prefix + unknown + " : -quietly\n\n");
  EXPECT_EQ(refusal({"qln", "-logfiles", "x.log"}), prefix + unknown + " : -logfiles\n\n");
  std::string const missing = prefix + LookupMessage("leccmd:logfile");
  EXPECT_EQ(refusal({"qln", "-logfile"}), missing);
  // A word starting with a dash is not accepted as the name. The scan stops there, so "-quiet" has
  // not muted anything, as the next check shows.
  EXPECT_EQ(refusal({"qln", "-logfile", "-quiet"}), missing);
  EXPECT_EQ(qln_internal::l_quiet.load(), 0);
  EXPECT_EQ(errfile, stderr);
}

}  // namespace
