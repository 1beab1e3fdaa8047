// Folders known by path numbers (the default folder and the search folders), file lookup in
// them, and file dialogs answered from the host's script.
#include "environment.h"

#include <cstring>
#include <deque>

#include <sys/stat.h>
#include <unistd.h>

namespace qlnmax {

// Gives folders small path numbers, finds files through them and answers file dialogs from a
// queue. A path number is the folder's place in a shared list plus one, and stays valid because
// folders are never removed from it. script_dialog queues the answers, the open and save calls
// take them in order and log a record, and reset_dialogs clears both. One mutex guards all this
// state: number_of expects it to be held, while folder_of and answer lock it themselves.
std::vector<std::string> search_folders();

namespace {

// prompt waits for the next dialog of either kind, which takes it and leaves it empty.
struct Paths {
    std::mutex mutex;
    std::vector<std::string> folders; // path number i + 1
    std::string default_folder;       // empty: the working directory
    std::deque<std::string> answers;
    std::vector<DialogRecord> dialogs;
    std::string prompt;
};

Paths &paths()
{
    static Paths *p = new Paths;
    return *p;
}

// call with the lock held
short number_of(Paths &p, const std::string &dir)
{
    // Folders are compared as text, so "/a" and "/a/" get different numbers.
    for (size_t i = 0; i < p.folders.size(); ++i)
        if (p.folders[i] == dir)
            return short(i + 1);
    // Keeps the number within a short. The 0 returned here is no folder, and folder_of refuses it.
    if (p.folders.size() >= 32000)
        return 0;
    p.folders.push_back(dir);
    return short(p.folders.size());
}

bool folder_of(short path, std::string &dir)
{
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (path < 1 || size_t(path) > p.folders.size())
        return false;
    dir = p.folders[size_t(path - 1)];
    return true;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder does not.
bool is_file(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string working_directory()
{
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Returns 0 on success and 1 on failure, when name is left unwritten. name needs room for
// MAX_PATH_CHARS characters. A null or empty file yields the folder itself, which is not checked
// for existence.
short join(short path, const char *file, char *name, bool must_exist)
{
    std::string dir;
    if (!name || !folder_of(path, dir))
        return 1;
    std::string full = dir;
    if (file && *file)
        full += "/" + std::string(file);
    // The length must stay below the limit because the terminator is copied as well.
    if (full.size() >= MAX_PATH_CHARS || (must_exist && !is_file(full) && file && *file))
        return 1;
    std::memcpy(name, full.c_str(), full.size() + 1);
    return 0;
}

// The next scripted answer: its file name into name and its folder's number, or false.
bool answer(const char *kind, const char *proposed, const t_fourcc *types, short ntypes, char *name, short *vol)
{
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mutex);
    DialogRecord r;
    r.kind = kind;
    // Swapping with the fresh record's empty string uses the prompt up, so it serves one dialog
    // only.
    r.prompt.swap(p.prompt);
    // Copied before name is written, since the save dialogs pass the same buffer as proposal and
    // result.
    r.proposed = proposed ? proposed : "";
    for (short i = 0; types && i < ntypes; ++i)
        r.types.push_back(types[i]);
    std::string a;
    // With nothing queued the answer stays empty, which counts as a cancelled dialog.
    if (!p.answers.empty()) {
        a = p.answers.front();
        p.answers.pop_front();
    }
    size_t slash = a.rfind('/');
    std::string file = slash == std::string::npos ? a : a.substr(slash + 1);
    std::string dir = slash == std::string::npos ? std::string() : a.substr(0, slash);
    // An answer needs both a folder and a file: "/tmp/a.wav" gives "a.wav" in "/tmp" and "/a.wav"
    // gives "a.wav" in "/", but "a.wav" and "/tmp/" are refused, leaving name and vol alone.
    r.chosen = !a.empty() && !file.empty() && slash != std::string::npos && file.size() < MAX_FILENAME_CHARS;
    if (r.chosen) {
        std::memcpy(name, file.c_str(), file.size() + 1);
        *vol = number_of(p, dir.empty() ? "/" : dir);
    }
    // Cancelled dialogs are recorded too, with chosen false.
    p.dialogs.push_back(r);
    return r.chosen;
}

} // namespace

void set_default_folder(const std::string &dir)
{
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.default_folder = dir;
}

void script_dialog(const std::string &a)
{
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.answers.push_back(a);
}

std::vector<DialogRecord> dialogs()
{
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.dialogs;
}

// The default folder and the path numbers already given out survive this.
void reset_dialogs()
{
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.answers.clear();
    p.dialogs.clear();
    p.prompt.clear();
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

short path_getdefault(void)
{
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mutex);
    // Without a set default the working directory is looked up on each call, so the number follows
    // a change of directory.
    return number_of(p, p.default_folder.empty() ? working_directory() : p.default_folder);
}

short path_topathname(short path, const char *file, char *name) { return join(path, file, name, true); }

short path_topotentialname(short path, const char *file, char *name, short check)
{
    return join(path, file, name, check != 0);
}

// Returns a pointer into name at the first separator, not the last: "a/b/c" gives "/b/c".
char *path_getseparator(char *name)
{
    if (!name)
        return nullptr;
    for (char *c = name; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':')
            return c;
    return nullptr;
}

// The default folder is tried before the search folders and the first one holding the file wins.
// Returns 0 when found, and name is not changed.
short locatefile_extended(char *name, short *outvol, t_fourcc *outtype, const t_fourcc *, short)
{
    if (!name || !*name || !outvol || std::strlen(name) >= MAX_FILENAME_CHARS)
        return 1;
    std::vector<std::string> dirs;
    {
        std::string d;
        if (folder_of(path_getdefault(), d))
            dirs.push_back(d);
    }
    for (const std::string &d : search_folders())
        dirs.push_back(d);
    for (const std::string &d : dirs) {
        if (!is_file(d + "/" + name))
            continue;
        // Locked only now, because path_getdefault and folder_of above take the same mutex
        // themselves.
        Paths &p = paths();
        std::lock_guard<std::mutex> lock(p.mutex);
        *outvol = number_of(p, d);
        if (outtype)
            *outtype = 0;
        return 0;
    }
    return 1;
}

short saveasdialog_extended(char *name, short *vol, t_fourcc *type, t_fourcc *typelist, short numtypes)
{
    if (!name || !vol)
        return 1;
    if (!answer("save", name, typelist, numtypes, name, vol))
        return 1;
    // The script has no say in the type: the first listed one is reported, or 0 without a list.
    if (type)
        *type = numtypes > 0 && typelist ? typelist[0] : 0;
    return 0;
}

short saveas_dialog(char *name, short *vol, short *binptr)
{
    if (!name || !vol)
        return 1;
    if (binptr)
        *binptr = 0;
    return answer("save", name, nullptr, 0, name, vol) ? 0 : 1;
}

short open_dialog(char *name, short *vol, t_fourcc *type, t_fourcc *typelist, short numtypes)
{
    if (!name || !vol)
        return 1;
    if (!answer("open", nullptr, typelist, numtypes, name, vol))
        return 1;
    if (type)
        *type = 0;
    return 0;
}

// Null clears the prompt. Saving and opening share it, so the last one set wins.
void open_promptset(const char *prompt)
{
    Paths &p = paths();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.prompt = prompt ? prompt : "";
}

void saveas_promptset(const char *prompt) { open_promptset(prompt); }

} // extern "C"
