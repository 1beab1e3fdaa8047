// The fixture of the support library's tests: the test external's objects made in-process,
// messages sent as a patch cord would, and what they posted and sent out.
#pragma once

#include "belvomax/belvomax.h"

#include "Score.h"
#include "max/max_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace belvotest {

inline std::vector<t_atom> atoms(const std::string &text)
{
    std::vector<t_atom> a;
    std::string error;
    EXPECT_TRUE(qlnhost::tokenize(text, a, error)) << error;
    return a;
}

inline std::string text(const std::vector<t_atom> &a) { return qlnmax::atoms_text(nullptr, a); }

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// Exit status of a shell command (the checkers xmllint and jq).
inline int run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A new folder per call, removed with what it holds when the process that made it ends (a
// forked child leaves its parent's folders alone), so repeated runs leave nothing in /tmp.
inline std::string temp_dir()
{
    struct Folders {
        pid_t owner = ::getpid();
        std::vector<std::string> paths;
        ~Folders()
        {
            if (::getpid() != owner)
                return;
            std::error_code ec;
            for (const std::string &p : paths)
                std::filesystem::remove_all(p, ec);
        }
    };
    static Folders made;
    char tmpl[] = "/tmp/belvomax_test_XXXXXX";
    const char *d = ::mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    if (!d)
        return "/tmp";
    made.paths.push_back(d);
    return d;
}

class Belvo : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        qlnmax::add_external_folder(QLN_TEST_EXTERNALS);
        std::string why;
        ASSERT_TRUE(qlnmax::load_class(gensym("qlntest.belvo~"), &why)) << why; // all its classes
        belvomax_init();
    }
    void TearDown() override { qlnmax::reset(); }

    t_object *make(const char *cls, const std::string &args = {})
    {
        std::vector<t_atom> a = atoms(args);
        auto *x = static_cast<t_object *>(object_new_typed(CLASS_BOX, gensym(cls), long(a.size()), a.data()));
        EXPECT_NE(x, nullptr) << cls;
        mark();
        return x;
    }
    t_object *full(const std::string &args = {}) { return make("qlntest.belvo~", args); }

    // Sends a message; posts and outlet messages are counted from here.
    void send(t_object *x, const std::string &message)
    {
        std::vector<t_atom> a = atoms(message);
        ASSERT_FALSE(a.empty());
        mark();
        object_method_typed(x, a[0].a_w.w_sym, long(a.size() - 1), a.data() + 1, nullptr);
    }
    void mark()
    {
        posts_from_ = qlnmax::posts().size();
        outlets_from_ = qlnmax::outlet_messages().size();
    }
    std::vector<qlnmax::PostRecord> posted() const
    {
        auto p = qlnmax::posts();
        return std::vector<qlnmax::PostRecord>(p.begin() + long(std::min(posts_from_, p.size())), p.end());
    }
    std::vector<std::string> posted_texts() const
    {
        std::vector<std::string> t;
        for (const auto &p : posted())
            t.push_back(p.text);
        return t;
    }
    std::vector<qlnmax::OutletRecord> sent() const
    {
        auto o = qlnmax::outlet_messages();
        return std::vector<qlnmax::OutletRecord>(o.begin() + long(std::min(outlets_from_, o.size())), o.end());
    }
    std::vector<t_atom> value(t_object *x, const char *attr)
    {
        long ac = 0;
        t_atom *av = nullptr;
        std::vector<t_atom> v;
        if (object_attr_getvalueof(x, gensym(attr), &ac, &av) == MAX_ERR_NONE && av)
            v.assign(av, av + ac);
        if (av)
            sysmem_freeptr(av);
        return v;
    }
    std::string value_text(t_object *x, const char *attr) { return text(value(x, attr)); }

    size_t posts_from_ = 0, outlets_from_ = 0;
};

} // namespace belvotest
