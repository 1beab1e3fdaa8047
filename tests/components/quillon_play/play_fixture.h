// Shared set-up of the player tests: a fresh host environment with the fake-engine player,
// boxes made as a patcher makes them, messages, attribute reads and the posts in between.
#pragma once

#include "fake_engine.h"
#include "max/max_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qlntest {

// "snd 2 2048 @transpose 300" as atoms: numbers become numbers, as in a box
inline std::vector<t_atom> atoms(const std::string &text)
{
    std::vector<t_atom> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        t_atom a;
        char *end = nullptr;
        long long l = std::strtoll(w.c_str(), &end, 10);
        if (*end == '\0') {
            atom_setlong(&a, l);
        } else {
            double d = std::strtod(w.c_str(), &end);
            if (*end == '\0')
                atom_setfloat(&a, d);
            else
                atom_setsym(&a, gensym(w.c_str()));
        }
        out.push_back(a);
    }
    return out;
}

// atoms as text, floats marked by their point ("1." against "1") so that a wrong type shows
inline std::string text(t_symbol *selector, const t_atom *av, long ac)
{
    std::string out = selector ? selector->s_name : "";
    for (long i = 0; i < ac; ++i) {
        if (!out.empty())
            out += ' ';
        char buf[64];
        if (av[i].a_type == A_LONG) {
            std::snprintf(buf, sizeof buf, "%lld", (long long)av[i].a_w.w_long);
        } else if (av[i].a_type == A_FLOAT) {
            std::snprintf(buf, sizeof buf, "%.10g", av[i].a_w.w_float);
            if (!std::strpbrk(buf, ".ein"))
                std::strcat(buf, ".");
        } else if (av[i].a_type == A_SYM) {
            std::snprintf(buf, sizeof buf, "%s", av[i].a_w.w_sym ? av[i].a_w.w_sym->s_name : "");
        } else {
            std::snprintf(buf, sizeof buf, "<?>");
        }
        out += buf;
    }
    return out;
}

class Player : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        fake_engine::reset();
        qlnmax::add_external_folder(QLN_PLAY_EXTERNALS);
    }
    void TearDown() override
    {
        qlnmax::reset();
        EXPECT_EQ(fake_engine::destroyed_handle_uses(), 0);
    }

    void *box(const std::string &args = "")
    {
        auto a = atoms(args);
        void *x = object_new_typed(CLASS_BOX, gensym("quillon.play~"), long(a.size()), a.data());
        EXPECT_NE(x, nullptr) << args;
        return x;
    }
    // sends a message as a patch cord would, in the main thread
    void send(void *x, const std::string &msg)
    {
        auto a = atoms(msg);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a[0].a_type, A_SYM) << msg;
        object_method_typed(x, a[0].a_w.w_sym, long(a.size() - 1), a.data() + 1, nullptr);
    }
    // the attribute's value read through the attribute API, as text
    std::string get(void *x, const std::string &attr)
    {
        long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(x, gensym(attr.c_str()), &ac, &av) != MAX_ERR_NONE)
            return "<error>";
        std::string t = text(nullptr, av, ac);
        sysmem_freeptr(av);
        return t;
    }
    // texts of the posts since the last call
    std::vector<std::string> posts()
    {
        std::vector<std::string> out;
        auto all = qlnmax::posts();
        for (size_t i = seen_posts_; i < all.size(); ++i)
            out.push_back(all[i].text);
        seen_posts_ = all.size();
        return out;
    }
    // messages of the info outlet since the last call
    std::vector<std::string> replies()
    {
        std::vector<std::string> out;
        auto all = qlnmax::outlet_messages();
        for (size_t i = seen_replies_; i < all.size(); ++i)
            out.push_back(text(all[i].selector, all[i].atoms.data(), long(all[i].atoms.size())));
        seen_replies_ = all.size();
        return out;
    }
    void run_qelems() { while (qlnmax::run_qelems(0)) {} }

    // DSP on (a chain built from every signal object) and off
    std::unique_ptr<qlnmax::DspChain> dsp_;
    void dsp_on(double sr = 44100, long vs = 64) { dsp_ = std::make_unique<qlnmax::DspChain>(sr, vs); }
    void dsp_off() { dsp_.reset(); }
    // the source rate the last transformation handle was built for
    double built_input_rate() { return fake_engine::calls("qln_init_cf_transform_sr").back().args[3]; }
    // every error posted since the environment was reset
    std::vector<std::string> errors()
    {
        std::vector<std::string> out;
        for (auto &p : qlnmax::posts())
            if (p.level == qlnmax::Level::Error)
                out.push_back(p.text);
        return out;
    }

    size_t seen_posts_ = 0, seen_replies_ = 0;
};

} // namespace qlntest
