// The message catalogue: texts named by keys ("category:name"), read once per process from
// the per-language catalogue files, looked up by every part of the engine.
#pragma once

#include <string>

#include "qln/foundations/qln_namespace.h"

QLN_BEGIN_NAMESPACE

// Loads the catalogue of `language` unless one was loaded already. `baseDir` is the program's
// directory; a "/" is appended to it when missing. Throws KernelExit (-42) on a malformed
// catalogue file; missing files only warn.
void LoadMessages(std::string& baseDir, char const* language);

// The text stored for `key`, or `key` itself (with a warning) when the catalogue lacks it.
// The text is owned by the catalogue and valid for the life of the process.
char* LookupMessage(char const* key);

namespace qln_internal {
// Forgets the loaded catalogue so that the next LoadMessages reads the files again. Tables
// already handed out stay valid (they are never freed). For tests only.
void resetMessageCatalogue();

// How many entries of the current table define `key` (look-up uses only the first).
int messageDefinitions(char const* key);
}  // namespace qln_internal

QLN_END_NAMESPACE
