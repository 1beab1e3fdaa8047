// Loading and look-up of the message catalogue. A load builds its table aside and publishes
// it complete; published tables are never freed, so readers need no lock.

#include "qln/foundations/QLNMessageCatalogue.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "qln/foundations/LibraryMutexes.h"
#include "qln/foundations/QLNMessageOutput.h"

#ifndef QLN_SITE_SHARE_DIR
#define QLN_SITE_SHARE_DIR "/usr/local/share/qln"
#endif

QLN_BEGIN_NAMESPACE

namespace {

struct Entry {
  std::string key;
  std::string text;
};

struct Table {
  std::vector<Entry> entries;  // in reading order; look-up returns the first match
  Table const* older = nullptr;  // every table ever published stays reachable
};

std::atomic<Table const*> langMessages{nullptr};
Table const* gAllTables = nullptr;  // guarded by mutex_langmessages
std::atomic<bool> messagesInitialized{false};

// Category files, in reading order.
char const* const kCategories[] = {"Aiff",   "Ampli",    "Analyse", "Connexion", "Filter",  "General",
                                   "Horloge", "Icanal",  "Lib-sf",  "Message",   "Mixer",   "Module",
                                   "Ocanal", "Patch",    "Resample", "Sf",       "QLN",     "Synthese",
                                   "Util",   "Voix",     "Window",  "Leccmd1",   "Leccmd2", "Leccmd3"};

constexpr size_t kMaxKeyLength = 79;
constexpr size_t kMaxTextLength = 32767;
constexpr size_t kMaxPathLength = 259;

enum ParseStates { eBetweenEntries = 0, eInKey = 1, eInText = 2, eEndOfFile = 3 };

bool isWhite(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// A file's bytes read whole, taken one at a time as getc gives them: a locked library call
// per character made the catalogue a good part of a first instance's set-up.
class Bytes {
 public:
  explicit Bytes(FILE* f) {
    char block[8192];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) mText.append(block, n);
  }
  int get() { return mAt < mText.size() ? static_cast<unsigned char>(mText[mAt++]) : EOF; }
  void unget() { --mAt; }
  // The bytes of a text up to its next escape or end mark (or the file's end), taken whole:
  // a text is mostly such runs, found by the library's byte search.
  std::string_view takeTextRun() {
    size_t const end = std::min(next('\\', mNextEscape), next('~', mNextEnd));
    std::string_view const run(mText.data() + mAt, end - mAt);
    mAt = end;
    return run;
  }

 private:
  // The position of the next `c` at or after the reading position, found again only once
  // the reading has passed the one found before.
  size_t next(char c, size_t& found) {
    if (found < mAt || found == kUnknown) {
      void const* at = std::memchr(mText.data() + mAt, c, mText.size() - mAt);
      found = at ? static_cast<size_t>(static_cast<char const*>(at) - mText.data()) : mText.size();
    }
    return found;
  }

  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  std::string mText;
  size_t mAt = 0;
  size_t mNextEscape = kUnknown, mNextEnd = kUnknown;
};

int skipWhite(Bytes& f) {
  int c;
  do c = f.get();
  while (c != EOF && isWhite(c));
  return c;
}

// Reads the entries of one file into `entries`. Returns an empty string, or the message
// of the load error that ends the file; entries read before the error are kept.
std::string parseFile(Bytes& f, std::string const& relPath, std::vector<Entry>& entries) {
  std::string key;
  std::string text;
  std::string error;
  ParseStates state = eBetweenEntries;
  while (state != eEndOfFile) {
    switch (state) {
      case eBetweenEntries: {
        int const c = skipWhite(f);
        if (c == EOF) {
          state = eEndOfFile;
        } else {
          key.assign(1, static_cast<char>(c));
          state = eInKey;
        }
        break;
      }
      case eInKey: {
        int c = f.get();
        if (c == EOF) {  // an unfinished key is dropped
          state = eEndOfFile;
        } else if (!isWhite(c)) {
          if (key.size() == kMaxKeyLength) {
            CreateMessageString(error,
                                "ERROR: variable name \"%s...\" longer than %zu characters when loading "
                                "the message file <%s>.\n",
                                key.c_str(), kMaxKeyLength, relPath.c_str());
            return error;
          }
          key += static_cast<char>(c);
        } else {
          c = skipWhite(f);
          if (c == EOF) return "ERROR: prematurely found end of file when loading in the message file.\n";
          if (c != '=') {
            CreateMessageString(error,
                                "Expected '%c' delimeter after variable name \"%s\" when loading the "
                                "message file <%s>.\n",
                                '=', key.c_str(), relPath.c_str());
            return error;
          }
          c = skipWhite(f);
          if (c == EOF) return "ERROR: prematurely found end of file when loading in the message file.\n";
          f.unget();
          text.clear();
          state = eInText;
        }
        break;
      }
      case eInText: {
        std::string_view const run = f.takeTextRun();
        if (!run.empty()) {
          if (text.size() + run.size() > kMaxTextLength) {
            CreateMessageString(error,
                                "ERROR: text of \"%s\" longer than %zu characters when loading the message "
                                "file <%s>.\n",
                                key.c_str(), kMaxTextLength, relPath.c_str());
            return error;
          }
          text.append(run);
          break;
        }
        int c = f.get();
        if (c == '\\') {
          c = f.get();
          if (c == 't') c = '\t';
          else if (c == 'n') c = '\n';
        } else if (c == '~') {
          entries.push_back({std::move(key), std::move(text)});
          key.clear();
          text.clear();
          state = eBetweenEntries;
          break;
        }
        if (c == EOF) {  // the entry whose text was not closed is dropped
          state = eEndOfFile;
          break;
        }
        if (text.size() == kMaxTextLength) {
          CreateMessageString(error,
                              "ERROR: text of \"%s\" longer than %zu characters when loading the message "
                              "file <%s>.\n",
                              key.c_str(), kMaxTextLength, relPath.c_str());
          return error;
        }
        text += static_cast<char>(c);
        break;
      }
      case eEndOfFile:
        break;
    }
  }
  return std::string();
}

bool isDirectory(std::string const& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A path longer than the engine's path limit counts as a file that cannot be opened.
FILE* openCatalogueFile(std::string const& path) {
  if (path.size() > kMaxPathLength) return nullptr;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f && isDirectory(path)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

// Makes `entries` the published table. Called with the catalogue lock held.
void publish(std::vector<Entry>&& entries) {
  auto* table = new Table{std::move(entries), gAllTables};
  gAllTables = table;
  langMessages.store(table, std::memory_order_release);
}

}  // namespace

void LoadMessages(std::string& baseDir, char const* language) {
  if (messagesInitialized.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(qln_internal::mutex_langmessages);
  if (messagesInitialized.load(std::memory_order_relaxed)) return;

  if (!baseDir.empty() && baseDir.back() != '/' && baseDir.back() != '\\') baseDir += '/';
  if (!language) language = "english";
  std::string const lang(language);

  // Unset and "-" both mean: no administrator directory.
  char const* admin = std::getenv("QLNADMIN");
  std::string const adminDir = admin ? admin : "-";
  bool const useAdmin = adminDir != "-";

  std::string const shareDir =
      isDirectory(baseDir + "../share/qln/" + lang + ".messages") ? baseDir + "../share/qln" : baseDir + "../../share/qln";

  std::vector<Entry> entries;
  entries.reserve(100);
  bool missingAnnounced = false;
  for (char const* category : kCategories) {
    std::string const relPath =
        "/" + lang + ".messages/qln" QLN_VERSION_MAJOR_MINOR "/qln" + category + "." + lang + ".msg";
    std::string const sharePath = shareDir + relPath;
    std::string const otherPath = (useAdmin ? adminDir : std::string(QLN_SITE_SHARE_DIR)) + relPath;

    FILE* f = useAdmin ? openCatalogueFile(otherPath) : openCatalogueFile(sharePath);
    if (!f) f = useAdmin ? openCatalogueFile(sharePath) : openCatalogueFile(otherPath);
    if (!f) {
      if (!missingAnnounced) {
        ComplexWarning("cannot open language file \"%s\" or \"%s\" for messages!!\n", sharePath.c_str(),
                       otherPath.c_str());
        ComplexWarning("output will be cryptic - further missing message files will not be announced!!\n");
        missingAnnounced = true;
      }
      continue;
    }
    Bytes bytes(f);
    std::fclose(f);
    std::string const error = parseFile(bytes, relPath, entries);
    if (!error.empty()) {
      // Lookups meanwhile see what was read; the next call loads again from the start.
      publish(std::move(entries));
      lock.unlock();
      MessageDie("%s", error.c_str());
    }
  }
  publish(std::move(entries));
  messagesInitialized.store(true, std::memory_order_release);
}

char* LookupMessage(char const* key) {
  static char noKey[] = "";
  if (!key) return noKey;
  Table const* table = langMessages.load(std::memory_order_acquire);
  if (!table) {
    ComplexWarning("No message %s defined\n", key);
    return const_cast<char*>(key);
  }
  for (Entry const& e : table->entries)
    if (e.key == key) return const_cast<char*>(e.text.c_str());

  std::string const cut(key, strnlen(key, 20));
  for (Entry const& e : table->entries)
    if (e.key == "message:nomessage") ComplexWarning(e.text.c_str(), cut.c_str());
  return const_cast<char*>(key);
}

namespace qln_internal {
void resetMessageCatalogue() {
  std::lock_guard<std::mutex> lock(mutex_langmessages);
  langMessages.store(nullptr, std::memory_order_release);
  messagesInitialized.store(false, std::memory_order_release);
}

int messageDefinitions(char const* key) {
  Table const* table = langMessages.load(std::memory_order_acquire);
  int n = 0;
  if (table)
    for (Entry const& e : table->entries) n += e.key == key;
  return n;
}
}  // namespace qln_internal

QLN_END_NAMESPACE
