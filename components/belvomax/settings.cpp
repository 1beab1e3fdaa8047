// The library's settings, with their defaults.
#include "belvomax/settings.h"

#include "max/max_api.h"

namespace belvomax {
namespace {

// Keeps three process-wide texts in one object that settings() builds on first use; the setters
// overwrite a field and the getters read it, without locking. The folder is resolved at each read:
// a stored one wins, otherwise Max's default path is asked for.
struct Settings {
    std::string folder;
    std::string author = "The Quillon developers";
    std::string copyright = "Copyright (c) the Quillon developers";
};

Settings &settings()
{
    static Settings s;
    return s;
}

} // namespace

void SetDocumentationFolder(const std::string &folder) { settings().folder = folder; }

std::string GetDocumentationFolder()
{
    if (!settings().folder.empty())
        return settings().folder;
    char name[MAX_PATH_CHARS];
    if (path_topotentialname(path_getdefault(), "", name, 0) != 0)
        return {};
    return name;
}

void SetAuthorText(const std::string &text) { settings().author = text; }
// The reference is to the stored string itself, so a later SetAuthorText changes what its holder
// sees.
const std::string &GetAuthorText() { return settings().author; }
void SetCopyrightText(const std::string &text) { settings().copyright = text; }
const std::string &GetCopyrightText() { return settings().copyright; }

} // namespace belvomax
