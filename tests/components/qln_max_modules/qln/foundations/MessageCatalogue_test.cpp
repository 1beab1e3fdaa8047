// The catalogue loader on small fixture catalogues: entry syntax, search order, missing files,
// load errors and the miss warning. Each test starts from an unloaded catalogue.

#include "qln/foundations/QLNMessageCatalogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "../test_support/ErrfileCapture.h"
#include "qln/core/QLNLibrary.h"
#include "qln/foundations/QLNError.h"

using namespace QLN_NAMESPACE;

namespace {

// The category parts of the file names, from which writeAll builds a complete catalogue. A
// category the loader reads but this list lacks would be looked for in the fallback directory, and
// tests expecting no output could then see a warning.
char const* const kCategories[] = {"Aiff",    "Ampli",  "Analyse", "Connexion", "Filter",  "General",
                                   "Horloge", "Icanal", "Lib-sf",  "Message",   "Mixer",   "Module",
                                   "Ocanal",  "Patch",  "Resample", "Sf",       "QLN",     "Synthese",
                                   "Util",    "Voix",   "Window",  "Leccmd1",   "Leccmd2", "Leccmd3"};

// Begins with a slash so that it can be appended to any share directory: "Aiff" gives
// /english.messages/qln2.99/qlnAiff.english.msg.
std::string relPath(std::string const& category) {
  return "/english.messages/qln2.99/qln" + category + ".english.msg";
}

void makeDirs(std::string const& path) {
  // Creates the parents from the top down: for "/tmp/a/b" it tries "/", "/tmp" and "/tmp/a", and
  // the call after the loop makes the full path. Results are ignored because mkdir fails on
  // directories that exist already, which is expected here.
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) ::mkdir(path.substr(0, at).c_str(), 0755);
  ::mkdir(path.c_str(), 0755);
}

// A program directory <root>/bin with the catalogue in <root>/share/qln, as in the build tree.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loaded table and the environment outlive a test, so both are cleared before and after
    // each one. A QLNADMIN set in the user's shell would otherwise take precedence over the
    // fixture files.
    qln_internal::resetMessageCatalogue();
    ::unsetenv("QLNADMIN");
    char templ[] = "/tmp/qln-catalogue-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    mRoot = templ;
    mBin = mRoot + "/bin";
    mShare = mRoot + "/share/qln";
    makeDirs(mBin);
  }
  void TearDown() override {
    ::unsetenv("QLNADMIN");
    qln_internal::resetMessageCatalogue();
    std::string const cmd = "rm -rf '" + mRoot + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Replaces the category's file, so a test can call writeAll first and then fill in single
  // categories. Binary mode keeps the "\r\n" sequences as given, and the temporary stream is
  // closed before the function returns, so a following load sees the content.
  static void write(std::string const& shareDir, std::string const& category, std::string const& content) {
    std::string const path = shareDir + relPath(category);
    makeDirs(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary) << content;
  }
  // Every category file, empty unless given, so that no other directory is ever consulted.
  void writeAll(std::string const& shareDir) {
    for (char const* c : kCategories) write(shareDir, c, "");
  }
  void load() {
    // LoadMessages changes the string it is given, so it gets a copy and mBin stays as it was for
    // later loads.
    std::string base = mBin;
    LoadMessages(base, "english");
  }
  // The one warning of a load that finds no Aiff file, neither beside the program nor in `other`.
  std::string missingFirstFileWarning(std::string const& other) const {
    // The first path keeps its "/../" because the warning prints the path as it was put together,
    // not a resolved one.
    return "cannot open language file \"" + mBin + "/../share/qln" + relPath("Aiff") + "\" or \"" + other +
           relPath("Aiff") +
           "\" for messages!!\n"
           "output will be cryptic - further missing message files will not be announced!!\n";
  }
  // The load's KernelExit, or a failure when it loads.
  KernelExitError loadFails() {
    try {
      load();
    } catch (KernelExitError const& e) {
      return e;
    }
    // The failure is recorded here, and the placeholder error lets the calling test run on to its
    // own checks.
    ADD_FAILURE() << "the catalogue loaded";
    return KernelExitError(0, "");
  }

  // Members are built in the order they are declared, so initLibrary runs before mOut takes over
  // the stream. Moving this below mOut would lose the capture.
  struct LibraryInit {
    LibraryInit() { initLibrary(false); }
  } mInit;  // first: the first initialisation resets the error stream
  std::string mRoot, mBin, mShare;
  qln_test::ErrfileCapture mOut;
};

TEST_F(Catalogue, EntrySyntax) {
  writeAll(mShare);
  // An entry is a key, whitespace, an equals sign, whitespace and then text up to a tilde. Blanks
  // and line ends before the key and before the text are skipped, but those at the end of the text
  // belong to it.
  write(mShare, "General",
        "  \t\r\nfirst:key = plain text~\n"
        "second:key\t=\n\n    text on the next line with trailing blanks   ~"
        "esc:key = tab\\there\\nnewline \\~tilde \\\\ backslash \\q~\n"
        "multi:key = line one\r\nline two~\n"
        "empty:key = ~\n");
  load();
  EXPECT_STREQ(LookupMessage("first:key"), "plain text");
  EXPECT_STREQ(LookupMessage("second:key"), "text on the next line with trailing blanks   ");
  // An escaped tilde does not close the text, \t and \n become control characters, and a backslash
  // before a letter with no special meaning is dropped, so \q gives q.
  EXPECT_STREQ(LookupMessage("esc:key"), "tab\there\nnewline ~tilde \\ backslash q");
  EXPECT_STREQ(LookupMessage("multi:key"), "line one\r\nline two");
  // An empty text is a valid entry and gives an empty string; a miss would give the key back.
  EXPECT_STREQ(LookupMessage("empty:key"), "");
  EXPECT_EQ(mOut.take(), "");
}

TEST_F(Catalogue, FirstDefinitionWinsAcrossAndWithinFiles) {
  writeAll(mShare);
  // Entries need no line break between them: the tilde ends one, and the next key may follow on
  // the same line.
  write(mShare, "General", "dup:key = general~ same:key = first~ same:key = second~");
  write(mShare, "Aiff", "dup:key = aiff~");  // Aiff is read before General
  load();
  EXPECT_STREQ(LookupMessage("dup:key"), "aiff");
  EXPECT_STREQ(LookupMessage("same:key"), "first");
}

TEST_F(Catalogue, KeysAreCaseSensitiveAndExact) {
  writeAll(mShare);
  write(mShare, "General", "Case:Key = x~");
  load();
  char const* key = "case:key";
  // EXPECT_EQ on two char pointers compares addresses, so this checks that a miss hands back the
  // caller's own pointer and not a copy.
  EXPECT_EQ(LookupMessage(key), key);
  char const* prefix = "Case:Ke";
  EXPECT_EQ(LookupMessage(prefix), prefix);
}

TEST_F(Catalogue, TextOpenAtEndOfFileIsDroppedWithoutError) {
  writeAll(mShare);
  write(mShare, "General", "ok:key = fine~\nopen:key = never closed");
  // The second file ends right after a backslash, in the middle of an escape. That after:key is
  // found shows that the open text in the General file did not stop the load.
  write(mShare, "Message", "after:key = next file~\nbackslash:key = x\\");
  load();
  EXPECT_STREQ(LookupMessage("ok:key"), "fine");
  EXPECT_STREQ(LookupMessage("after:key"), "next file");
  char const* open = "open:key";
  EXPECT_EQ(LookupMessage(open), open);
  char const* backslash = "backslash:key";
  EXPECT_EQ(LookupMessage(backslash), backslash);
}

TEST_F(Catalogue, KeyRunningToEndOfFileIsDropped) {
  writeAll(mShare);
  // A key ends at whitespace, so "unfinished:key=text~" is read as one long key that the end of
  // the file cuts off. With whitespace after it the same text is a load error, as the malformed
  // cases below show.
  write(mShare, "General", "ok:key = fine~ unfinished:key=text~");
  load();
  EXPECT_STREQ(LookupMessage("ok:key"), "fine");
}

TEST_F(Catalogue, MalformedEntriesStopTheLoad) {
  char const premature[] = "ERROR: prematurely found end of file when loading in the message file.\n";
  std::string const general = relPath("General");
  struct Case {
    char const* content;
    std::string message;
  } const cases[] = {
      {"good:key = a~ dangling:key   \n", premature},
      {"good:key = a~ dangling:key =  \n\t ", premature},
      {"good:key = a~ nospace:key=text~\n", premature},
      {"good:key = a~ nospace:key=text~ next:key = b~",
       "Expected '=' delimeter after variable name \"nospace:key=text~\" when loading the message file <" + general +
           ">.\n"},
      {"good:key = a~ two words = b~",
       "Expected '=' delimeter after variable name \"two\" when loading the message file <" + general + ">.\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.content);
    // A failed load leaves its entries visible, so each case starts from an unloaded table;
    // otherwise good:key could come from the case before.
    qln_internal::resetMessageCatalogue();
    writeAll(mShare);
    write(mShare, "General", c.content);
    // In the case with next:key, the key read is "nospace:key=text~" and the next character is n
    // where an equals sign is required. When the file ends before such a character, the premature
    // end message comes instead.
    KernelExitError const e = loadFails();
    EXPECT_EQ(e.getCode(), -42);
    EXPECT_EQ(e.getType(), eKernelExit);
    EXPECT_EQ(std::string(e.what()), c.message);
    // The entries read before the error stay visible.
    EXPECT_STREQ(LookupMessage("good:key"), "a");
  }
}

TEST_F(Catalogue, OverLongKeyAndTextAreLoadErrors) {
  // 2 + 77 = 79 characters, the longest key accepted; the y appended further down makes it 80. The
  // text is likewise tested at its limit of 32767 and then at one character more.
  std::string const key79 = "k:" + std::string(77, 'x');
  std::string const text32767(32767, 't');
  writeAll(mShare);
  write(mShare, "General", key79 + " = " + text32767 + "~");
  load();
  // One side is a std::string, so this compares the characters and not the addresses.
  EXPECT_EQ(LookupMessage(key79.c_str()), text32767);

  // A successful load is not repeated, so without the reset the rewritten file would not be read.
  qln_internal::resetMessageCatalogue();
  write(mShare, "General", key79 + "y = text~");
  KernelExitError const longKey = loadFails();
  EXPECT_EQ(longKey.getCode(), -42);
  EXPECT_NE(std::string(longKey.what()).find("longer than 79 characters"), std::string::npos) << longKey.what();
  EXPECT_NE(std::string(longKey.what()).find(relPath("General")), std::string::npos);

  qln_internal::resetMessageCatalogue();
  write(mShare, "General", "long:text = " + text32767 + "t~");
  KernelExitError const longText = loadFails();
  EXPECT_EQ(longText.getCode(), -42);
  EXPECT_NE(std::string(longText.what()).find("longer than 32767 characters"), std::string::npos)
      << longText.what();
}

TEST_F(Catalogue, FailedLoadIsRetriedAndReplacesTheTable) {
  writeAll(mShare);
  write(mShare, "Aiff", "early:key = early~");
  write(mShare, "General", "broken:key\n");
  // Aiff is read before General, so early:key is already in the table when the broken entry stops
  // the load.
  loadFails();
  EXPECT_STREQ(LookupMessage("early:key"), "early");
  // Keeps the pointer from the failed load's table, to be read again after the next load has
  // replaced that table.
  char const* stillBroken = LookupMessage("early:key");

  write(mShare, "General", "fixed:key = fixed~");
  // There is no reset before this call: a failed load does not count as loaded, so the files are
  // read afresh.
  load();
  EXPECT_STREQ(LookupMessage("fixed:key"), "fixed");
  EXPECT_STREQ(LookupMessage("early:key"), "early");
  // A text handed out from the earlier table stays readable.
  EXPECT_STREQ(stillBroken, "early");

  // Loaded now: a further call reads nothing.
  write(mShare, "General", "fixed:key = changed~");
  load();
  EXPECT_STREQ(LookupMessage("fixed:key"), "fixed");
}

TEST_F(Catalogue, AdministratorDirectoryComesFirstPerFile) {
  std::string const admin = mRoot + "/admin";
  writeAll(mShare);
  write(mShare, "General", "where:key = share~");
  write(mShare, "Aiff", "aiff:key = share aiff~");
  // The administrator directory holds just this one file. The other categories are found in the
  // share directory, one by one, without a warning.
  write(admin, "General", "where:key = admin~");
  ::setenv("QLNADMIN", admin.c_str(), 1);
  load();
  EXPECT_STREQ(LookupMessage("where:key"), "admin");
  EXPECT_STREQ(LookupMessage("aiff:key"), "share aiff");
  EXPECT_EQ(mOut.take(), "");

  qln_internal::resetMessageCatalogue();
  ::setenv("QLNADMIN", "-", 1);
  load();
  // With the value "-" the text comes from the share directory, even though the admin file is
  // still on disk.
  EXPECT_STREQ(LookupMessage("where:key"), "share");
}

TEST_F(Catalogue, ShareTwoLevelsUpWhenNotBesideTheProgram) {
  writeAll(mShare);
  write(mShare, "General", "where:key = two up~");
  // The program directory is bin/sub, so one level up would be bin/share/qln, which does not
  // exist. Two levels up is the root's share/qln, where the files are.
  std::string base = mBin + "/sub";
  makeDirs(base);
  LoadMessages(base, "english");
  // The caller's string comes back with a slash appended.
  EXPECT_EQ(base, mBin + "/sub/");
  EXPECT_STREQ(LookupMessage("where:key"), "two up");
}

TEST_F(Catalogue, MissingFilesWarnOnce) {
  std::string const admin = mRoot + "/nowhere";
  ::setenv("QLNADMIN", admin.c_str(), 1);
  write(mShare, "General", "here:key = here~");
  write(mShare, "Window", "");
  load();
  // Comparing the whole output shows that the other missing categories added no warnings of their
  // own, and the files that do exist were still read.
  EXPECT_EQ(mOut.take(), missingFirstFileWarning(admin));
  EXPECT_STREQ(LookupMessage("here:key"), "here");
}

TEST_F(Catalogue, SiteDirectoryIsTheFallbackWithoutAdministratorDirectory) {
  std::string const site = QLN_SITE_SHARE_DIR;
  // An Aiff file there would be found by the fallback, and the expected warning would not come.
  if (::access((site + relPath("Aiff")).c_str(), F_OK) == 0) GTEST_SKIP() << "a catalogue is installed in " << site;
  write(mShare, "General", "here:key = here~");
  load();
  EXPECT_EQ(mOut.take(), missingFirstFileWarning(site));
  EXPECT_STREQ(LookupMessage("here:key"), "here");
}

TEST_F(Catalogue, EveryFileMissingGivesKeysSilently) {
  std::string const admin = mRoot + "/nowhere";
  ::setenv("QLNADMIN", admin.c_str(), 1);
  load();
  std::string const out = mOut.take();
  // Position 0 means the output starts with the warning, and the search from position 1 shows that
  // it is not repeated.
  EXPECT_EQ(out.find("cannot open language file"), 0u) << out;
  EXPECT_EQ(out.find("cannot open language file", 1), std::string::npos) << out;
  char const* key = "general:anything";
  EXPECT_EQ(LookupMessage(key), key);
  // Once a load has run, a miss is reported through the message:nomessage entries. None was read
  // here, so the miss prints nothing, unlike a lookup before loading.
  EXPECT_EQ(mOut.take(), "");
}

TEST_F(Catalogue, OverLongPathCountsAsMissing) {
  // A program directory so deep that every catalogue path exceeds the path limit.
  std::string const deep = mRoot + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  std::string const bin = deep + "/bin";
  makeDirs(bin);
  // The files really exist under the deep directory, so the length of the path is what makes them
  // count as missing. QLNADMIN points to a directory that does not exist, so no other catalogue
  // can step in.
  writeAll(deep + "/share/qln");
  write(deep + "/share/qln", "General", "deep:key = found~");
  ::setenv("QLNADMIN", (mRoot + "/nowhere").c_str(), 1);
  std::string base = bin;
  LoadMessages(base, "english");
  EXPECT_NE(mOut.take().find("cannot open language file"), std::string::npos);
  char const* key = "deep:key";
  EXPECT_EQ(LookupMessage(key), key);
}

TEST_F(Catalogue, MissWarnsWithTheCutKeyThroughEveryNoMessageEntry) {
  writeAll(mShare);
  // An ordinary lookup would use just the first definition of this key, but a miss prints through
  // each of them, here one in Message and one in Util.
  write(mShare, "Message", "message:nomessage = missing <%s>\n~");
  write(mShare, "Util", "message:nomessage = again <%s>\n~");
  load();
  char const* key = "abcdefghij:klmnopqrstuvwxyz0123";  // 31 characters
  EXPECT_EQ(LookupMessage(key), key);
  // The printed key is cut to its first 20 characters, "abcdefghij:" and nine more, while the
  // returned pointer still gives all 31.
  EXPECT_EQ(mOut.take(), "missing <abcdefghij:klmnopqrs>\nagain <abcdefghij:klmnopqrs>\n");
  char const* shortKey = "a:b";
  EXPECT_EQ(LookupMessage(shortKey), shortKey);
  EXPECT_EQ(mOut.take(), "missing <a:b>\nagain <a:b>\n");
}

TEST_F(Catalogue, LookupBeforeLoadingWarnsAndGivesTheKey) {
  char const* key = "general:early";
  EXPECT_EQ(LookupMessage(key), key);
  // With no table there is no message:nomessage entry to use, so the warning is a fixed text with
  // the key put in.
  EXPECT_EQ(mOut.take(), "No message general:early defined\n");
}

}  // namespace
