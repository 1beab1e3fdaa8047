// Settings of the library: where reference pages go, and the author and copyright texts they
// carry. Set in the main thread during class set-up.
#pragma once

#include <string>

namespace belvomax {

// Empty (the default): Max's default folder.
void SetDocumentationFolder(const std::string &folder);
// The folder in force, resolved; empty when Max knows no default folder.
std::string GetDocumentationFolder();
void SetAuthorText(const std::string &text);
const std::string &GetAuthorText();
void SetCopyrightText(const std::string &text);
const std::string &GetCopyrightText();

} // namespace belvomax
