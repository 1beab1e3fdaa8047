// The table of help sections that `usage` walks: the letters that select a section, and for
// each entry its catalogue key and the mark-up elements passed into its placeholders.
#pragma once

#include <vector>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// `spec` lists the arguments, separated by ';': "L" "/L" list start and end, "I" "/I" indent
// start and end, "T:x" tag, "C:text" constant, "R:x>Topic" reference, "D:x>Topic|label"
// labelled reference, "P:x>Topic[|title]" command reference (title defaults to x), "P0:x>Topic"
// command reference without title. A topic written "!Topic" names its page in every mode.
// A null spec prints the text as it stands.
struct HelpEntry {
  char const* key;
  char const* spec;
  char const* onlyFor;  // null: every letter of the section; else only these letters
};

struct HelpSection {
  char const* letters;  // 'a' selects every section as well
  std::vector<HelpEntry> entries;
};

std::vector<HelpSection> const& helpSections();

QLN_END_NAMESPACE
