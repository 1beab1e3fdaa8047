// Files through Max's path functions and dialogs.
#include "belvomax/file_helpers.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// text into buffer when it fits with its terminator
char *copy_to(const char *text, char *buffer, long size)
{
    if (!buffer || size <= 0)
        return nullptr;
    size_t len = std::strlen(text);
    if (len >= size_t(size)) {
        buffer[0] = '\0';
        return nullptr;
    }
    std::memcpy(buffer, text, len + 1);
    return buffer;
}

std::string save_dialog(const char *proposed, t_fourcc *types, short ntypes)
{
    char name[MAX_FILENAME_CHARS];
    std::strncpy(name, proposed, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    short vol = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS];
    if (saveasdialog_extended(name, &vol, &type, types, ntypes) != 0 ||
        path_topotentialname(vol, name, full, 0) != 0)
        return {};
    return full;
}

std::string open_dialog_path(t_fourcc *types, short ntypes)
{
    char name[MAX_FILENAME_CHARS] = "";
    short vol = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS];
    if (open_dialog(name, &vol, &type, types, ntypes) != 0 || path_topathname(vol, name, full) != 0)
        return {};
    return full;
}

t_fourcc kSound[] = {FOURCC('W', 'A', 'V', 'E'), FOURCC('A', 'I', 'F', 'F')};
t_fourcc kText[] = {FOURCC('T', 'E', 'X', 'T')};

} // namespace

bool IsAbsolutePath(const char *name)
{
    if (!name || !name[0])
        return false;
    if (name[0] == '/')
        return true;
    return name[1] == ':' && (name[2] == '/' || name[2] == '\\');
}

bool FileExists(const char *path)
{
    struct stat st;
    return path && ::stat(path, &st) == 0;
}

std::string FindFile(const char *name)
{
    if (!name || !*name)
        return {};
    if (IsAbsolutePath(name))
        return FileExists(name) ? name : std::string();
    char file[MAX_FILENAME_CHARS];
    if (!copy_to(name, file, sizeof file))
        return {};
    short vol = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS];
    if (locatefile_extended(file, &vol, &type, nullptr, 0) != 0 || path_topathname(vol, file, full) != 0)
        return {};
    return full;
}

bool LocateFile(t_object *x, t_symbol *name, std::string &path)
{
    std::string found;
    try {
        found = FindFile(name ? name->s_name : nullptr);
    } catch (...) {
        found.clear();
    }
    if (found.empty()) {
        object_error(x, "Couldnt locate file %s", name ? name->s_name : "");
        return false;
    }
    path = found;
    return true;
}

std::string SaveDialogSound() { return save_dialog("file.wav", kSound, 2); }
std::string SaveDialogSvg() { return save_dialog("file.svg", kText, 1); }
std::string SaveDialogMat() { return save_dialog("file.mat", kText, 1); }
std::string SaveDialogText() { return save_dialog("file.txt", kText, 1); }
std::string SaveDialogXml() { return save_dialog("file.xml", kText, 1); }
std::string OpenDialogSound() { return open_dialog_path(kSound, 2); }
std::string OpenDialogAny() { return open_dialog_path(nullptr, 0); }

char *LocateFileToBuffer(const char *name, char *buffer, long size)
{
    if (!name || !*name)
        return nullptr;
    if (IsAbsolutePath(name))
        return copy_to(name, buffer, size);
    std::string found = FindFile(name);
    return found.empty() ? nullptr : copy_to(found.c_str(), buffer, size);
}

char *PotentialPathToBuffer(const char *name, char *buffer, long size)
{
    if (!name || !*name)
        return nullptr;
    if (IsAbsolutePath(name))
        return copy_to(name, buffer, size);
    char full[MAX_PATH_CHARS];
    if (std::strlen(name) >= MAX_FILENAME_CHARS || path_topotentialname(path_getdefault(), name, full, 0) != 0)
        return nullptr;
    return copy_to(full, buffer, size);
}

char *ImportDialogToBuffer(char *buffer, long size)
{
    open_promptset("Import Data File");
    std::string path = open_dialog_path(nullptr, 0);
    return path.empty() ? nullptr : copy_to(path.c_str(), buffer, size);
}

char *ExportDialogToBuffer(char *buffer, long size)
{
    saveas_promptset("Export Data File");
    char name[MAX_FILENAME_CHARS] = "";
    short vol = 0;
    char full[MAX_PATH_CHARS];
    if (saveas_dialog(name, &vol, nullptr) != 0 || path_topotentialname(vol, name, full, 0) != 0)
        return nullptr;
    return copy_to(full, buffer, size);
}

t_symbol *GetFileExtension(const char *name)
{
    const char *dot = name ? std::strrchr(name, '.') : nullptr;
    return dot && dot[1] ? gensym(dot + 1) : nullptr;
}

t_symbol *GetFileName(const char *path)
{
    if (!path)
        return nullptr;
    std::string copy(path);
    char *last = nullptr;
    for (char *s = path_getseparator(&copy[0]); s; s = path_getseparator(s + 1))
        last = s;
    return last && last[1] ? gensym(last + 1) : nullptr;
}
