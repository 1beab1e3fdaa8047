// The stand-in's text parsing, attribute arguments into dictionaries, notifications between
// objects, and windows with the boxes made in them.
#include "max/max_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Checks the host services that a user interface needs, from text to atoms, from atoms to
// dictionary entries, and from a dictionary to a window with boxes in it, along with the
// notifications sent when objects change or are freed. Results are read back through the API calls
// and through the host's log of UI calls. The fixture resets the host around each test but not
// g_heard, the list that listener_notify fills, so a test must clear it before counting what was
// heard.
class Ui : public ::testing::Test {
protected:
    void SetUp() override { qlnmax::reset(); }
    void TearDown() override { qlnmax::reset(); }
};

TEST_F(Ui, TextParsesIntoNumbersSymbolsAndQuotedText)
{
    // number is compared for the numeric types and symbol only for A_SYM. A decimal point or an
    // exponent makes a float, so "20." and "200" differ in type. "inf" and "0x10" stay symbols
    // although strtod would accept both, and so does "1e", whose exponent has no digits.
    struct Case {
        const char *text;
        short type;
        double number;
        const char *symbol;
    } cases[] = {
        {"20.", A_FLOAT, 20, nullptr},      {"200", A_LONG, 200, nullptr},   {"-3", A_LONG, -3, nullptr},
        {"1e-3", A_FLOAT, 1e-3, nullptr},   {"+.5", A_FLOAT, 0.5, nullptr},  {"inf", A_SYM, 0, "inf"},
        {"0x10", A_SYM, 0, "0x10"},         {"-", A_SYM, 0, "-"},            {"1e", A_SYM, 0, "1e"},
        {"\"a  b\"", A_SYM, 0, "a  b"},     {"\"\"", A_SYM, 0, ""},          {"\"say \\\"hi\\\"\"", A_SYM, 0, "say \"hi\""},
        {"@title", A_SYM, 0, "@title"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A zero count and a null pointer ask the parser to allocate the array, which the caller
        // then releases with sysmem_freeptr.
        long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(atom_setparse(&ac, &av, c.text), MAX_ERR_NONE);
        ASSERT_EQ(ac, 1);
        // The type needs its own check, since atom_getfloat also converts a long and would hide a
        // wrong one.
        EXPECT_EQ(av[0].a_type, c.type);
        if (c.type == A_SYM)
            EXPECT_STREQ(av[0].a_w.w_sym->s_name, c.symbol);
        else
            EXPECT_DOUBLE_EQ(atom_getfloat(av), c.number);
        sysmem_freeptr(av);
    }
    // a caller's array that is large enough is used; blanks of any kind separate
    t_atom room[4];
    t_atom *av = room;
    // ac carries the capacity in and the number of atoms out; the text holds exactly four, so the
    // array is just large enough.
    long ac = 4;
    ASSERT_EQ(atom_setparse(&ac, &av, " window\tsize 1. 2 "), MAX_ERR_NONE);
    EXPECT_EQ(av, room);
    EXPECT_EQ(ac, 4);
    EXPECT_EQ(qlnmax::atoms_text(nullptr, std::vector<t_atom>(room, room + 4)), "window size 1 2");
    // The text form prints the float 1. as "1", so only the type shows that it was not parsed as a
    // long.
    EXPECT_EQ(room[2].a_type, A_FLOAT);
    ac = 0;
    av = nullptr;
    // Blank text is not an error: it succeeds with no atoms.
    EXPECT_EQ(atom_setparse(&ac, &av, "   "), MAX_ERR_NONE);
    EXPECT_EQ(ac, 0);
}

TEST_F(Ui, AttributeArgumentsGroupIntoDictionaryEntries)
{
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, "lead 1 @rect 0. 0. 300 150 @title qiv @empty @toolbarid \"\""), MAX_ERR_NONE);
    t_dictionary *d = dictionary_new();
    ASSERT_EQ(attr_args_dictionary(d, short(ac), av), MAX_ERR_NONE);
    sysmem_freeptr(av);
    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(d, &n, &keys);
    // The four entries are rect, title, empty and toolbarid. "lead 1" comes before the first @
    // name and makes no entry, while @empty has no values and still makes one.
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(keys[0]->s_name, "rect");
    EXPECT_STREQ(keys[2]->s_name, "empty");
    // The key array is handed back here; the atoms fetched below stay with the dictionary and are
    // not freed separately.
    dictionary_freekeys(d, n, keys);
    long m = 0;
    t_atom *v = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, gensym("rect"), &m, &v), MAX_ERR_NONE);
    EXPECT_EQ(qlnmax::atoms_text(nullptr, std::vector<t_atom>(v, v + m)), "0 0 300 150");
    t_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getsym(d, gensym("toolbarid"), &s), MAX_ERR_NONE);
    EXPECT_EQ(s, gensym(""));
    EXPECT_FALSE(dictionary_hasentry(d, gensym("lead")));
    object_free(d);
}

// One call of the notify method, with its arguments as received; the pointers are kept for
// comparison only, as the sender may be freed by the time they are checked.
struct Heard {
    t_symbol *ns, *msg;
    void *sender, *data;
};
std::vector<Heard> g_heard;

t_max_err listener_notify(t_object *, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    g_heard.push_back({s, msg, sender, data});
    return 0;
}

// The static local makes the class once per process, so later tests reuse it. It is not registered
// under a box or nobox namespace, which is why the tests create listeners with object_alloc and
// not by name.
t_class *listener_class()
{
    static t_class *c = [] {
        t_class *k = class_new("ui_test_listener", nullptr, nullptr, long(sizeof(t_object)), nullptr, 0, 0);
        class_addmethod(k, reinterpret_cast<method>(listener_notify), "notify", A_CANT, 0);
        return k;
    }();
    return c;
}

TEST_F(Ui, AttachedClientsHearNotificationsAndFreeUntilDetachedOrFreed)
{
    g_heard.clear();
    auto *target = static_cast<t_object *>(object_alloc(listener_class()));
    auto *client = static_cast<t_object *>(object_alloc(listener_class()));
    auto *gone = static_cast<t_object *>(object_alloc(listener_class()));
    ASSERT_EQ(object_attach_byptr_register(client, target, CLASS_BOX), MAX_ERR_NONE);
    ASSERT_EQ(object_attach_byptr_register(client, target, CLASS_BOX), MAX_ERR_NONE); // once only
    ASSERT_EQ(object_attach_byptr_register(gone, target, CLASS_NOBOX), MAX_ERR_NONE);
    int data = 0;
    object_notify(target, gensym("modified"), &data);
    // Three registrations give two calls, one for client and one for gone, because the repeated
    // one adds nothing.
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].ns, CLASS_BOX);
    EXPECT_EQ(g_heard[0].msg, gensym("modified"));
    EXPECT_EQ(g_heard[0].sender, target);
    EXPECT_EQ(g_heard[0].data, &data);
    // a freed client is detached: the target's own free no longer reaches it
    object_free(gone);
    g_heard.clear();
    object_free(target);
    // Only client is left to hear this; had gone stayed attached, there would be two entries.
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].msg, gensym("free"));
    EXPECT_EQ(g_heard[0].sender, target);
    // detached clients hear nothing more
    auto *other = static_cast<t_object *>(object_alloc(listener_class()));
    object_attach_byptr_register(client, other, CLASS_NOBOX);
    EXPECT_EQ(object_detach_byptr(client, other), MAX_ERR_NONE);
    // The first detach removed the link, so a second finds none and reports an error.
    EXPECT_EQ(object_detach_byptr(client, other), MAX_ERR_GENERIC);
    g_heard.clear();
    object_free(other);
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(Ui, AWindowHoldsTheBoxesMadeInItAndFreesThemWithIt)
{
    long ac = 0;
    t_atom *av = nullptr;
    atom_setparse(&ac, &av, "@defrect 10. 20. 300. 150. @title splash");
    t_dictionary *d = dictionary_new();
    attr_args_dictionary(d, short(ac), av);
    sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    auto *w = static_cast<t_object *>(object_new_typed(CLASS_NOBOX, gensym("jpatcher"), 1, &a));
    // The dictionary is released before the title is read, so the window must not depend on it
    // after creation.
    object_free(d);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(jpatcher_get_title(w), gensym("splash"));
    auto calls = qlnmax::ui_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "jpatcher");
    EXPECT_EQ(qlnmax::atoms_text(nullptr, calls[0].atoms), "@defrect 10 20 300 150 @title splash");

    // The quotes around %s keep "hi there" together as one symbol, and "%d." turns 20 into "20.",
    // which parses as a float.
    t_object *box = newobject_sprintf(w, "@maxclass comment @text \"%s\" @patching_rect %d. 14. 200 200", "hi there", 20);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(object_classname(box), gensym("comment"));
    auto *jb = reinterpret_cast<t_jbox *>(box);
    EXPECT_EQ(jb->b_patcher, w);
    EXPECT_EQ(jb->b_rect.x, 20);
    EXPECT_EQ(jb->b_rect.height, 200);
    // The log holds the text after formatting but before parsing, so the trailing dots are still
    // there.
    EXPECT_EQ(qlnmax::ui_calls().back().text, "@maxclass comment @text \"hi there\" @patching_rect 20. 14. 200 200");
    // nothing without a class, with a class that is not there, or outside a patcher
    EXPECT_EQ(newobject_sprintf(w, "@text nothing"), nullptr);
    EXPECT_EQ(newobject_sprintf(w, "@maxclass no_such_box"), nullptr);
    EXPECT_EQ(newobject_sprintf(box, "@maxclass comment"), nullptr); // not a patcher
    // The three failed attempts above must leave no box behind in the window.
    EXPECT_EQ(qlnmax::window_boxes(w), std::vector<t_object *>{box});

    t_jrgba c{0.75, 0.8, 0.85, 0.5};
    EXPECT_EQ(object_attr_setjrgba(box, gensym("textcolor"), &c), MAX_ERR_NONE);
    EXPECT_EQ(qlnmax::atoms_text(nullptr, qlnmax::ui_calls().back().atoms), "textcolor 0.75 0.8 0.85 0.5");
    EXPECT_EQ(object_attr_setlong(w, gensym("noedit"), 1), MAX_ERR_NONE);
    long n = 0;
    t_atom *v = nullptr;
    ASSERT_EQ(object_attr_getvalueof(w, gensym("noedit"), &n, &v), MAX_ERR_NONE);
    EXPECT_EQ(atom_getlong(v), 1);
    // object_attr_getvalueof allocated the array, since it was given a zero count and a null
    // pointer, so the caller frees it.
    sysmem_freeptr(v);

    g_heard.clear();
    auto *client = static_cast<t_object *>(object_alloc(listener_class()));
    // The client listens to the box and not to the window, so the notification it gets proves that
    // freeing w freed the box too.
    object_attach_byptr_register(client, box, CLASS_BOX);
    object_free(w);
    ASSERT_EQ(g_heard.size(), 1u); // the box went with its window
    EXPECT_EQ(g_heard[0].sender, box);
    EXPECT_EQ(g_heard[0].msg, gensym("free"));
    auto last = qlnmax::ui_calls();
    // w is already freed here, so its address is compared but never followed.
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [&](const qlnmax::UiCall &u) { return u.call == "free" && u.object == w; }));

    t_rect work, full;
    // The first argument selects the work area when 1 and the whole display when 0.
    jmonitor_getdisplayrect(1, 0, &work);
    jmonitor_getdisplayrect(0, 0, &full);
    EXPECT_EQ(work.y, 25);
    EXPECT_EQ(full.height, 1080);
}

} // namespace
