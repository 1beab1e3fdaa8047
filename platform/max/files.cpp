// Externals loaded from folders (each "<class>.so", exporting only main, opened locally so that
// two externals never share their inner symbols), the file search path, and the reset.
#include "environment.h"

#include <algorithm>

#include <dlfcn.h>
#include <sys/stat.h>

namespace qlnmax {

void free_all_objects();
void reset_console();
void reset_dialogs();

namespace {

// The folder lists keep the order of adding, which is the order of searching. The mutex guards all
// three containers.
struct Files {
    std::mutex mutex;
    std::vector<std::string> external_folders;
    std::vector<std::string> search_folders;
    std::map<std::string, void *> loaded; // path -> handle; never closed, as Max keeps them
};

Files &files()
{
    // Never deleted, so it remains usable by code that runs during process exit.
    static Files *f = new Files;
    return *f;
}

// True for regular files only, so a folder of the same name does not count; symbolic links are
// followed.
bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void add_external_folder(const std::string &dir)
{
    Files &f = files();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (std::find(f.external_folders.begin(), f.external_folders.end(), dir) == f.external_folders.end())
        f.external_folders.push_back(dir);
}

void add_search_folder(const std::string &dir)
{
    Files &f = files();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (std::find(f.search_folders.begin(), f.search_folders.end(), dir) == f.search_folders.end())
        f.search_folders.push_back(dir);
}

// The first folder holding the file wins: with /a and /b added in that order and x.wav in both,
// the answer is /a/x.wav. Empty and absolute names, and names found nowhere, come back unchanged,
// so the result alone does not prove that a file exists.
std::string find_file(const std::string &name)
{
    if (name.empty() || name[0] == '/')
        return name;
    Files &f = files();
    std::lock_guard<std::mutex> lock(f.mutex);
    for (const std::string &d : f.search_folders) {
        std::string p = d + "/" + name;
        if (exists(p))
            return p;
    }
    return name;
}

std::vector<std::string> search_folders()
{
    Files &f = files();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.search_folders;
}

// True once the class is registered in the "box" name space, whether before the call or by the
// external loaded here. The first folder that has the file decides: if loading fails there, later
// folders are not tried. error may be null.
bool load_class(t_symbol *classname, std::string *error)
{
    if (class_findbyname(gensym("box"), classname))
        return true;
    std::string file = std::string(classname->s_name) + ".so";
    if (file.find('/') != std::string::npos) {
        if (error)
            *error = "a class name cannot name a path";
        return false;
    }
    // Copied so that the lock is not held while the external's main runs: main may call back into
    // functions here that take the same mutex, which is not recursive.
    std::vector<std::string> folders;
    {
        Files &f = files();
        std::lock_guard<std::mutex> lock(f.mutex);
        folders = f.external_folders;
    }
    for (const std::string &d : folders) {
        std::string path = d + "/" + file;
        if (!exists(path))
            continue;
        {
            Files &f = files();
            std::lock_guard<std::mutex> lock(f.mutex);
            if (f.loaded.count(path)) {
                if (error)
                    *error = path + " is loaded but registers no class " + classname->s_name;
                return false;
            }
        }
        // RTLD_NOW resolves every function at once, so an undefined one fails here with a message
        // and not at its first call.
        void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            if (error)
                *error = std::string("cannot load ") + path + ": " + ::dlerror();
            return false;
        }
        {
            Files &f = files();
            std::lock_guard<std::mutex> lock(f.mutex);
            // Recorded before main is looked up, so a file that fails from here on is not opened
            // again by a later call.
            f.loaded[path] = h;
        }
        auto entry = reinterpret_cast<int (*)()>(::dlsym(h, "main"));
        if (!entry) {
            if (error)
                *error = path + " exports no main";
            return false;
        }
        {
            Context ctx(Role::Main, current_time(), current_origin());
            entry();
        }
        // What main returns is ignored; only the registration of the class counts.
        if (class_findbyname(gensym("box"), classname))
            return true;
        if (error)
            *error = path + " registers no class " + classname->s_name;
        return false;
    }
    if (error)
        *error = std::string("no external ") + file + " in the externals folders";
    return false;
}

// Objects go first, so that what their free methods still post or queue is cleared by the steps
// after. The folder lists and loaded externals are left as they are.
void reset()
{
    free_all_objects();
    reset_qelems();
    reset_tasks();
    reset_buffers();
    reset_console();
    reset_probe();
    clear_injected_errors();
    reset_dialogs();
    reset_ui();
}

} // namespace qlnmax
