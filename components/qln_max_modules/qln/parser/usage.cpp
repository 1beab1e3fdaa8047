// The help writer: which catalogue texts each help section prints, in which order, and the
// mark-up (tags, lists, references) passed into their placeholders.

#include "qln/parser/usage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "qln/foundations/QLNMessageCatalogue.h"
#include "qln/foundations/QLNMessageOutput.h"
#include "qln/modules/module/show_version.h"
#include "qln/parser/usage_sections.h"

// Prints the help by walking the section table and picking entries by the letter behind "-h". An
// entry without a spec is printed as it stands; otherwise HelpWriter splits the spec into tokens,
// turns each into plain text or bracket mark-up, and fills the placeholders of the catalogue text
// with the results in order. The token order in a spec therefore has to follow the placeholders of
// its text.
QLN_BEGIN_NAMESPACE

namespace {

char const kVersion[] = "2.99.139";

// The catalogue texts of help entries hold only %s placeholders (and %%).
std::string fillStrings(char const* format, std::vector<std::string> const& args) {
  // Missing arguments leave their placeholder empty, surplus ones are ignored, and a percent sign
  // before any other character is copied. "%s: 5%%" with "x" gives "x: 5%".
  std::string out;
  size_t next = 0;
  for (char const* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's') {
      if (next < args.size()) out += args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string printed(char const* format, ...) QLN_PRINTF_FORMAT(1, 2);
std::string printed(char const* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int const n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The buffer holds 1023 characters and the terminator; longer text is cut there without notice.
  return n < 0 ? std::string() : std::string(buffer);
}

class HelpWriter {
 public:
  HelpWriter(std::string program, bool html, char section) : mProgram(std::move(program)), mHtml(html), mSection(section) {}

  // The text fills a placeholder and is not scanned, so a "%%" in it stays two characters.
  void plain(char const* key) const { ComplexMessage("\n%s\n", LookupMessage(key)); }

  // Prints an entry whose arguments are written in the token language of usage_sections.h.
  void entry(char const* key, std::string const& spec) const {
    std::vector<std::string> args;
    size_t start = 0;
    while (start <= spec.size()) {
      size_t end = spec.find(';', start);
      if (end == std::string::npos) end = spec.size();
      // An empty token between two semicolons is dropped and fills no placeholder. A list token
      // does fill one in plain text, with an empty string, so later arguments keep their places.
      if (end > start) args.push_back(element(spec.substr(start, end - start)));
      start = end + 1;
    }
    ComplexMessage("\n");
    char const* text = LookupMessage(key);
    if (!qln_internal::l_quiet) ComplexMessage("%s", fillStrings(text, args).c_str());
    ComplexMessage("\n");
  }

 private:
  std::string page(std::string const& topic) const {
    if (topic[0] == '!') return "qlnhelp" + topic.substr(1) + ".html";  // fixed page
    // With letter a the references point into the one common page; otherwise topic "f" gives
    // "qlnhelpf.html".
    return mSection == 'a' ? std::string("qlnhelpAll.html") : "qlnhelp" + topic + ".html";
  }

  std::string reference(std::string const& anchor, std::string const& topic) const {
    return mHtml ? printed("[REF \"%s#%s\">%s]", page(topic).c_str(), anchor.c_str(), anchor.c_str()) : anchor;
  }

  std::string element(std::string const& token) const {
    if (token == "L") return mHtml ? "[startLIST]" : "";
    if (token == "/L") return mHtml ? "[endLIST]" : "";
    if (token == "I") return mHtml ? "[startIndent]" : "";
    if (token == "/I") return mHtml ? "[endIndent]" : "";
    size_t const colon = token.find(':');
    std::string const kind = token.substr(0, colon);
    std::string const body = token.substr(colon + 1);
    if (kind == "C") return body;
    if (kind == "T") return mHtml ? printed("[TAG \"%s\"]", body.c_str()) : " ";
    // The body reads anchor, ">", topic, "|", extra: "x>f|see x" splits into "x", "f" and "see x".
    // Without a bar the topic runs to the end and extra is empty.
    size_t const gt = body.find('>');
    size_t const bar = body.find('|');
    std::string const anchor = body.substr(0, gt);
    std::string const topic = body.substr(gt + 1, bar == std::string::npos ? std::string::npos : bar - gt - 1);
    std::string const extra = bar == std::string::npos ? std::string() : body.substr(bar + 1);
    if (kind == "R") return reference(anchor, topic);
    if (kind == "D")
      return mHtml ? printed("[REF \"%s#%s\">%s]", page(topic).c_str(), anchor.c_str(), extra.c_str()) : extra;
    // Command references: a quoted command line in plain text, a link in mark-up.
    if (mProgram.empty()) return reference(anchor, topic);
    bool const titled = kind == "P";
    std::string const title = extra.empty() ? anchor : extra;
    if (!mHtml) return printed("\"%s %s\"", mProgram.c_str(), anchor.c_str());
    // Kind P shows its title, or the anchor when it has none, in place of the program name and the
    // command.
    if (titled) return printed("[REF \"%s#%s\">%s %s]", page(topic).c_str(), anchor.c_str(), title.c_str(), "");
    return printed("[REF \"%s#%s\">%s %s]", page(topic).c_str(), anchor.c_str(), mProgram.c_str(), anchor.c_str());
  }

  std::string mProgram;
  bool mHtml;
  char mSection;
};

std::string programName(char const* path) {
  if (!path) return "quillon";
  char const* name = path;
  // Both separators count on every platform, so "bin\tool" and "bin/tool" both give "tool".
  for (char const* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace

void MESSAGE_with_args(char const* key, ...) {
  ComplexMessage("\n");
  char const* text = LookupMessage(key);
  if (!qln_internal::l_quiet) {
    va_list args;
    va_start(args, key);
    std::vector<char> buffer(4096);
    va_list copy;
    // The first pass uses up the copy, so args is still fresh for a second one. The count leaves
    // out the terminator: 4095 characters fit, while 4096 need a buffer of 4097 and another pass.
    va_copy(copy, args);
    int const n = std::vsnprintf(buffer.data(), buffer.size(), text, copy);
    va_end(copy);
    if (n >= static_cast<int>(buffer.size())) {
      buffer.resize(static_cast<size_t>(n) + 1);
      std::vsnprintf(buffer.data(), buffer.size(), text, args);
    }
    va_end(args);
    if (n >= 0) ComplexMessage("%s", buffer.data());
  }
  ComplexMessage("\n");
}

void usage(char const* programPath, char const* helpArg) {
  std::string const program = programName(programPath);
  // The length test keeps the offset of 3 within the string. "-hfhtml" selects letter f as HTML;
  // "-hhtml" does not, since "tml" is left behind the letter h.
  bool const html = helpArg && std::strlen(helpArg) >= 3 && std::strcmp(helpArg + 3, "html") == 0;
  if (html)
    MESSAGE_with_args("leccmd:helphtml_head", program.c_str(), kVersion);
  else
    show_version();
  if (!helpArg || std::strlen(helpArg) < 3) {
    ComplexMessage("\n%s\n", LookupMessage("leccmd:usagehelp"));
    return;
  }
  char const c = helpArg[2];
  HelpWriter const writer(program, html, c);
  for (HelpSection const& section : helpSections()) {
    // The letter is never the terminator here, as shorter arguments have returned; strchr would
    // find a terminator in every string and select all sections.
    if (c != 'a' && std::strchr(section.letters, c) == nullptr) continue;
    for (HelpEntry const& e : section.entries) {
      // Letter a opens every section but gets no exemption here: an entry with a letter list of
      // its own is printed for a only if the list contains a.
      if (e.onlyFor && std::strchr(e.onlyFor, c) == nullptr) continue;
      if (e.spec == nullptr)
        writer.plain(e.key);
      else
        writer.entry(e.key, e.spec);
    }
  }
  if (html) ComplexMessage("\n%s\n", LookupMessage("leccmd:helphtml_food"));
}

QLN_END_NAMESPACE
