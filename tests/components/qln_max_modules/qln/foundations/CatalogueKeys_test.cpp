// The shipped english catalogue against the table of keys the code uses: every key exists
// once and its text holds exactly the printf conversions its call site passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../test_support/ErrfileCapture.h"
#include "../test_support/ShippedCatalogue.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNMessageCatalogue.h"

using namespace QLN_NAMESPACE;

namespace {

// The argument a conversion consumes: "%" + length modifier + a letter for the type class
// (d for the int conversions, f for the floating ones), "%*" for a "*" width or precision.
// An empty string marks a malformed conversion.
std::vector<std::string> conversions(std::string const& format) {
  std::vector<std::string> out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    // The increment moves onto the character after the percent sign. A second percent makes the
    // pair literal text, and the loop's own increment then steps past it, so "100%%" yields
    // nothing. When the percent sign ends the text, the index equals the size here and the end
    // check further down records it as malformed.
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string("-+ #0'").find(format[i]) != std::string::npos) ++i;
    // Serves both the width and the precision. Digits take no argument and are skipped, while a
    // star takes an int argument of its own ahead of the value, so its entry goes in before the
    // conversion's: "%*d" gives "%*" and then "%d".
    auto digitsOrStar = [&] {
      if (i < format.size() && format[i] == '*') {
        out.push_back("%*");
        ++i;
      } else {
        while (i < format.size() && isdigit(static_cast<unsigned char>(format[i]))) ++i;
      }
    };
    digitsOrStar();
    if (i < format.size() && format[i] == '.') {
      ++i;
      digitsOrStar();
    }
    // The length modifier stays in the result because it changes the argument's type: "%ld" and
    // "%d" must not compare equal.
    std::string length;
    while (i < format.size() && std::string("hlLqjzt").find(format[i]) != std::string::npos) length += format[i++];
    // The text ended inside a conversion, so there is no letter to classify; the empty string
    // marks it.
    if (i >= format.size()) {
      out.push_back("");
      break;
    }
    char const c = format[i];
    char kind = 0;
    // A char argument is promoted to int when passed to printf, which is why c stands with the
    // integer letters. Signed and unsigned letters also share a class, so "%x" matches a table
    // entry of "%d".
    if (std::string("diouxXc").find(c) != std::string::npos) kind = 'd';
    else if (std::string("fFeEgGaA").find(c) != std::string::npos) kind = 'f';
    else if (c == 's' || c == 'p') kind = c;
    // A letter outside the three classes leaves kind at 0 and is recorded as malformed instead of
    // being skipped, so it still shows up in the comparison.
    out.push_back(kind ? "%" + length + kind : "");
  }
  return out;
}

// Makes one line of a conversion list so that a failed comparison prints readably. A malformed
// entry becomes a visible word; left as an empty string it would be hard to tell from no
// conversion at all.
std::string join(std::vector<std::string> const& v) {
  std::string s;
  for (auto const& x : v) s += (s.empty() ? "" : " ") + (x.empty() ? "<malformed>" : x);
  return s;
}

// One entry of the key table. The conversions field keeps the raw text after the first tab,
// separated by blanks, and is empty when the line has no tab, meaning that the call site passes no
// arguments.
struct KeyLine {
  std::string where;  // file and line
  std::string key;
  std::string conversions;
};

// The table is one file per subsystem in one directory, so subsystems add keys apart.
std::vector<KeyLine> readTable() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (auto const& f : fs::directory_iterator(QLN_CATALOGUE_KEYS_DIR))
    if (f.is_regular_file() && f.path().extension() == ".txt") files.push_back(f.path());
  // A directory iterator gives no fixed order, so sorting keeps the order of the reports the same
  // from run to run.
  std::sort(files.begin(), files.end());
  // An ASSERT needs a function returning void, so the checks in here are EXPECTs and reading goes
  // on after a failure.
  EXPECT_FALSE(files.empty()) << "no key table in " << QLN_CATALOGUE_KEYS_DIR;
  std::vector<KeyLine> keys;
  for (fs::path const& file : files) {
    std::ifstream in(file);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::string line;
    // Comment and blank lines are counted too, so the reported number is the one an editor shows.
    for (int n = 1; std::getline(in, line); ++n) {
      // getline leaves the carriage return of a CRLF file on the line, where it would become part
      // of the key or of the last conversion.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::string const where = file.filename().string() + " line " + std::to_string(n);
      size_t const tab = line.find('\t');
      if (tab == std::string::npos)
        keys.push_back({where, line, std::string()});
      else
        keys.push_back({where, line.substr(0, tab), line.substr(tab + 1)});
    }
  }
  return keys;
}

TEST(CatalogueKeys, ShippedCatalogueLoadsCompleteAndSilently) {
  initLibrary(false);
  // The capture starts after initLibrary, because the first initialisation resets the error stream
  // and would undo it.
  qln_test::ErrfileCapture out;
  qln_test::loadShippedCatalogue();
  EXPECT_EQ(out.take(), "") << "a category file is missing or a key is looked up before loading";
}

TEST(CatalogueKeys, EveryUsedKeyHasATextWithTheCallSitesConversions) {
  initLibrary(false);
  qln_test::loadShippedCatalogue();
  std::vector<KeyLine> const keys = readTable();
  EXPECT_FALSE(keys.empty());
  // One set covers the whole directory, so a key listed in two subsystem files is reported as well
  // as one repeated within a file.
  std::set<std::string> seen;
  for (KeyLine const& k : keys) {
    SCOPED_TRACE(k.where + ": " + k.key);
    EXPECT_TRUE(seen.insert(k.key).second) << "listed twice";
    // A lookup returns the first definition, so a second one would stay hidden without this count.
    EXPECT_EQ(qln_internal::messageDefinitions(k.key.c_str()), 1) << "not defined exactly once";
    char const* text = LookupMessage(k.key.c_str());
    // On a miss LookupMessage returns the very pointer it was given, so comparing pointers is
    // intended. The definition count above has already reported the missing key, and comparing the
    // key's own characters as a format would add nothing.
    if (text == k.key.c_str()) continue;

    std::vector<std::string> expected;
    std::istringstream words(k.conversions);
    // The table's words go through the same reader as the catalogue text, so both sides are
    // reduced to the same classes: "%i" in one matches "%d" in the other.
    for (std::string w; words >> w;) {
      std::vector<std::string> one = conversions(w);
      EXPECT_EQ(one.size(), 1u) << "bad conversion in the table: " << w;
      expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(join(conversions(text)), join(expected)) << "text: " << text;
  }
}

// Every key written as a literal in a LookupMessage call of the engine's sources.
std::set<std::pair<std::string, std::string>> keysInSources() {
  // Pairing key and file lists a key once for each file that uses it, however often it occurs
  // there.
  std::set<std::pair<std::string, std::string>> found;  // (key, file)
  // Matches a quoted literal with a colon inside, at least one character on either side of it and
  // no whitespace. Other string arguments, such as plain words or sentences, are passed over.
  std::regex const literal("\"([^\"\\s:]+:[^\"\\s]+)\"");
  namespace fs = std::filesystem;
  for (auto const& f : fs::recursive_directory_iterator(QLN_COMPONENTS_SOURCE_DIR)) {
    std::string const ext = f.path().extension().string();
    if (!f.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
    std::ifstream in(f.path());
    std::string const code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = code.find("LookupMessage("); at != std::string::npos; at = code.find("LookupMessage(", at + 1)) {
      size_t const end = code.find(')', at);
      // The argument text runs to the first closing parenthesis, or to the end of the file if
      // there is none. All the literals in it are collected, so a conditional argument such as c ?
      // "a:x" : "b:y" gives both keys.
      std::string const args = code.substr(at, end == std::string::npos ? std::string::npos : end - at);
      for (std::sregex_iterator m(args.begin(), args.end(), literal), none; m != none; ++m)
        found.insert({(*m)[1].str(), f.path().lexically_relative(QLN_COMPONENTS_SOURCE_DIR).string()});
    }
  }
  return found;
}

TEST(CatalogueKeys, EveryKeyLookedUpInTheSourcesIsInTheTable) {
  std::set<std::string> listed;
  for (KeyLine const& k : readTable()) listed.insert(k.key);
  auto const used = keysInSources();
  // With a wrong source directory the loop below would have nothing to check and the test would
  // pass; this makes that case fail.
  EXPECT_FALSE(used.empty());
  for (auto const& [key, file] : used)
    EXPECT_TRUE(listed.count(key)) << key << " (used in " << file
                                   << ") is missing from the key table (catalogue_keys/): add it with the conversions its "
                                      "call site passes, and its text to the catalogue";
}

TEST(CatalogueKeys, ConversionReader) {
  // An escaped percent sign takes no argument, so the list is empty.
  EXPECT_EQ(join(conversions("plain 100%% sure")), "");
  EXPECT_EQ(join(conversions("%s at %5.2f, %-3d, %ld, %zu, %c, %x, %g, %p")),
            "%s %f %d %ld %zd %d %d %f %p");  // %zu and %zd take the same argument
  EXPECT_EQ(join(conversions("%*d %.*s")), "%* %d %* %s");
  // Two ways to be malformed: an unknown conversion letter, and a percent sign with nothing after
  // it.
  EXPECT_EQ(join(conversions("bad %y and trailing %")), "<malformed> <malformed>");
}

}  // namespace
