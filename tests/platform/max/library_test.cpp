// Stand-in: the calls that support libraries build on: messages with one typed argument in
// registration order, attribute objects and their attribute-attributes, dictionaries and atom
// arrays, registered dictionaries, calls deferred to the main thread, obex, binbufs, paths and
// scripted dialogs, buffer~ "sr" and "dirty", and injected errors.
#include "max/max_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Each typed method writes its own field, so a test sends a message and reads the converted
// argument straight from the struct. The same fields n and f also back the attributes of those
// names, through their offsets. The fixture builds one class for the whole process and gives each
// test a fresh object, while deferred calls leave their trace in g_calls.
struct Thing {
    t_object ob;
    t_atom_long n;
    double f;
    t_symbol *s;
};

std::vector<std::string> g_calls;

void thing_int(Thing *x, t_atom_long v) { x->n = v; }
void thing_float(Thing *x, double v) { x->f = v; }
void thing_sym(Thing *x, t_symbol *v) { x->s = v; }
// Renders the selector and its atoms as one string, such as "first 1". With ac 0 and a null av the
// range is empty and only the selector remains.
void thing_later(Thing *, t_symbol *s, long ac, t_atom *av)
{
    g_calls.push_back(qlnmax::atoms_text(s, std::vector<t_atom>(av, av + ac)));
}

class Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        // The static initialiser runs once, for the first test, and later tests share the class.
        // Anything added to the class itself would therefore be visible in them too, while
        // additions to x stay with that object.
        static t_class *c = [] {
            t_class *k = class_new("test.library", nullptr, nullptr, sizeof(Thing), nullptr, 0);
            // A typed method receives one plain C value instead of an atom list, so the declared
            // type must match the parameter of the function behind the cast.
            class_addmethod(k, reinterpret_cast<method>(thing_int), "int", A_LONG, 0);
            class_addmethod(k, reinterpret_cast<method>(thing_float), "float", A_FLOAT, 0);
            class_addmethod(k, reinterpret_cast<method>(thing_sym), "name", A_SYM, 0);
            class_addmethod(k, reinterpret_cast<method>(thing_int), "int", A_LONG, 0); // keeps its slot
            class_addattr(k, attr_offset_new("n", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                             offsetof(Thing, n)));
            class_addattr(k, attr_offset_new("f", gensym("float64"), 0, nullptr, nullptr, offsetof(Thing, f)));
            // The format variant takes its values as C arguments, one per format letter, while the
            // parse variant splits a text into atoms, so "3 4" becomes two longs.
            class_attr_addattr_format(k, "n", "label", gensym("symbol"), ATTR_GET_OPAQUE, "s", gensym("count"));
            class_attr_addattr_parse(k, "n", "default", gensym("long"), 0, "3 4");
            class_register(CLASS_NOBOX, k);
            return k;
        }();
        // Only object_alloc is used, because the class is registered without a constructor.
        x = static_cast<Thing *>(object_alloc(c));
        g_calls.clear();
    }
    void TearDown() override { qlnmax::reset(); }
    Thing *x = nullptr;
};

TEST_F(Library, TypedMessagesInRegistrationOrder)
{
    long n = 0;
    t_messlist *m = class_getmesslist(object_class(x), &n);
    // Slot 0 has a null symbol and the methods start at slot 1. The three names int, float and
    // name make four entries, as the second "int" adds none.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(m[0].m_sym, nullptr);
    EXPECT_EQ(m[1].m_sym, gensym("int"));
    EXPECT_EQ(m[3].m_sym, gensym("name"));
    t_atom a;
    // One float atom goes to all three methods to show the conversion at dispatch: the long
    // parameter gets 7, cut toward zero, and the double keeps 7.9.
    atom_setfloat(&a, 7.9);
    object_method_typed(x, gensym("int"), 1, &a, nullptr);
    object_method_typed(x, gensym("float"), 1, &a, nullptr);
    object_method_typed(x, gensym("name"), 1, &a, nullptr); // not a symbol: the empty one
    EXPECT_EQ(x->n, 7);
    EXPECT_EQ(x->f, 7.9);
    EXPECT_EQ(x->s, gensym(""));
    // A missing argument does not stop the call: the method runs with 0.0 and overwrites the 7.9
    // stored before.
    object_method_typed(x, gensym("float"), 0, nullptr, nullptr);
    EXPECT_EQ(x->f, 0.0);
}

TEST_F(Library, AttributeObjectsCarryNamesTypesFlagsAndTheirAttributeAttributes)
{
    // An attribute is itself an object, so the calls that read attributes of x also work on n and
    // reach its label and default.
    auto *n = reinterpret_cast<t_attr *>(object_attr_get(x, gensym("n")));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, gensym("n"));
    EXPECT_EQ(n->type, gensym("long"));
    EXPECT_EQ(n->flags, ATTR_SET_OPAQUE_USER);
    auto *label = reinterpret_cast<t_attr *>(object_attr_get(n, gensym("label")));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->type, gensym("symbol"));
    EXPECT_EQ(label->flags, ATTR_GET_OPAQUE);
    // A zero count and a null pointer ask the getter to allocate the atoms. The caller then owns
    // the array and has to release it with sysmem_freeptr.
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(n, gensym("default"), &ac, &av), MAX_ERR_NONE);
    EXPECT_EQ(qlnmax::atoms_text(nullptr, std::vector<t_atom>(av, av + ac)), "3 4");
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_getvalueof(n, gensym("nothing"), &ac, &av), MAX_ERR_GENERIC);
    t_symbol **names = nullptr;
    ASSERT_EQ(object_attr_getnames(n, &ac, &names), MAX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(names[0], gensym("label"));
    // Only the array of names belongs to the caller; the symbols in it are interned and must not
    // be freed.
    sysmem_freeptr(names);
    ASSERT_EQ(object_attr_getnames(x, &ac, &names), MAX_ERR_NONE);
    ASSERT_EQ(ac, 2);
    std::swap(names[0], names[1]);
    symbolarray_sort(ac, names);
    EXPECT_EQ(names[0], gensym("f"));
    sysmem_freeptr(names);

    // set on one object only: the class and other objects keep theirs
    auto *y = static_cast<Thing *>(object_alloc(object_class(x)));
    ASSERT_EQ(object_attr_addattr_parse(x, "n", "label", gensym("symbol"), 0, "mine"), MAX_ERR_NONE);
    // The lookup prefers the object's own label, so x answers "mine", while y falls back to the
    // "count" set on the class.
    EXPECT_EQ(qlnmax::attr_attribute(x, gensym("n"), gensym("label"))[0].a_w.w_sym, gensym("mine"));
    EXPECT_EQ(qlnmax::attr_attribute(y, gensym("n"), gensym("label"))[0].a_w.w_sym, gensym("count"));
    object_attr_setlong(x, gensym("n"), 12);
    object_attr_setfloat(x, gensym("f"), 0.5);
    EXPECT_EQ(x->n, 12);
    EXPECT_EQ(x->f, 0.5);
    double values[] = {2.5};
    object_attr_setdouble_array(x, gensym("f"), 1, values);
    EXPECT_EQ(x->f, 2.5);
    // an attribute of the object alone, holding its own value
    ASSERT_EQ(object_addattr_format(x, "own", gensym("long"), 0, "l", 5L), MAX_ERR_NONE);
    // A name can be added to one object only once, and the second attempt is reported as a
    // duplicate.
    EXPECT_EQ(object_addattr_format(x, "own", gensym("long"), 0, "l", 5L), MAX_ERR_DUPLICATE);
    EXPECT_EQ(qlnmax::atoms_text(nullptr, {[&] {
                  // The first atom is copied out before the array is freed, so the returned value
                  // does not point into released memory.
                  long c = 0;
                  t_atom *v = nullptr;
                  object_attr_getvalueof(x, gensym("own"), &c, &v);
                  t_atom r = *v;
                  sysmem_freeptr(v);
                  return r;
              }()}),
              "5");
    EXPECT_EQ(object_attr_get(y, gensym("own")), nullptr);
}

TEST_F(Library, DictionariesKeepTheirKeysInOrderAndOwnWhatTheyHold)
{
    t_dictionary *d = dictionary_new();
    t_atom three[3];
    for (int i = 0; i < 3; ++i)
        atom_setlong(three + i, i);
    dictionary_appendlong(d, gensym("z"), 1);
    dictionary_appendatoms(d, gensym("a"), 3, three);
    dictionary_appendsym(d, gensym("m"), gensym("x"));
    // Appending to an existing key replaces its value and keeps its position. That is why z still
    // comes first in "zamd" below, although it now holds 2.5.
    dictionary_appendfloat(d, gensym("z"), 2.5); // in place
    t_dictionary *inner = dictionary_new();
    // From here d owns inner, so the test must not free inner itself; freeing d takes care of it.
    dictionary_appenddictionary(d, gensym("d"), reinterpret_cast<t_object *>(inner));
    long n = 0;
    t_symbol **keys = nullptr;
    ASSERT_EQ(dictionary_getkeys_ordered(d, &n, &keys), MAX_ERR_NONE);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(keys[0]->s_name) + keys[1]->s_name + keys[2]->s_name + keys[3]->s_name, "zamd");
    // The key array has its own release call, which needs the count that
    // dictionary_getkeys_ordered returned.
    dictionary_freekeys(d, n, keys);
    double f = 0;
    EXPECT_EQ(dictionary_getfloat(d, gensym("z"), &f), MAX_ERR_NONE);
    EXPECT_EQ(f, 2.5);
    t_atom v;
    // Several atoms stored under one key come back as a single atom that holds an atom array
    // object. The array still belongs to d, so it is only looked at here.
    ASSERT_EQ(dictionary_getatom(d, gensym("a"), &v), MAX_ERR_NONE);
    EXPECT_TRUE(atomisatomarray(&v));
    EXPECT_EQ(atomarray_getsize(reinterpret_cast<t_atomarray *>(v.a_w.w_obj)), 3);
    ASSERT_EQ(dictionary_getatom(d, gensym("d"), &v), MAX_ERR_NONE);
    EXPECT_TRUE(atomisdictionary(&v));
    EXPECT_EQ(dictionary_hasentry(d, gensym("q")), 0);
    t_symbol *s = nullptr;
    // The value of z is a float, and asking for it as a symbol fails instead of converting it.
    EXPECT_NE(dictionary_getsym(d, gensym("z"), &s), MAX_ERR_NONE);

    // registered: found by name while registered, a taken name gets another
    t_symbol *name = gensym("shared");
    // The name is passed by address because registration may replace it. The first dictionary gets
    // "shared" as asked, while for the second one the variable is changed to another symbol.
    ASSERT_EQ(dictobj_register(d, &name), MAX_ERR_NONE);
    t_dictionary *e = dictionary_new();
    t_symbol *other = gensym("shared");
    ASSERT_EQ(dictobj_register(e, &other), MAX_ERR_NONE);
    EXPECT_NE(other, name);
    // A successful lookup also takes a reference, which the dictobj_release on the next line gives
    // back. The dictionary stays alive after that, until object_free.
    EXPECT_EQ(dictobj_findregistered_retain(name), d);
    EXPECT_EQ(dictobj_release(d), MAX_ERR_NONE);
    EXPECT_NE(symbol_unique(), symbol_unique());
    object_free(d); // and everything it holds
    // Freeing the dictionary also takes its name out of the registry, so the lookup returns null
    // and there is no reference to release.
    EXPECT_EQ(dictobj_findregistered_retain(name), nullptr);
    object_free(e);
}

TEST_F(Library, DeferredCallsRunInTheMainThreadInOrderAndNotForFreedObjects)
{
    t_atom a;
    atom_setlong(&a, 1);
    defer_low(x, reinterpret_cast<method>(thing_later), gensym("first"), 1, &a);
    atom_setlong(&a, 2); // copied when deferred
    defer_low(x, reinterpret_cast<method>(thing_later), gensym("second"), 0, nullptr);
    auto *y = static_cast<Thing *>(object_alloc(object_class(x)));
    // This call is queued for an object that is freed before the queue runs. It has to be dropped,
    // as running it would pass a dead pointer to thing_later.
    defer_low(y, reinterpret_cast<method>(thing_later), gensym("never"), 0, nullptr);
    object_free(y);
    // defer_low only queues, even when called from the main thread. The calls run in run_qelems,
    // in the order they were queued, and leave nothing pending.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(qlnmax::qelems_pending());
    EXPECT_TRUE(qlnmax::run_qelems(0));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first 1", "second"}));
    EXPECT_FALSE(qlnmax::qelems_pending());
}

TEST_F(Library, ObexBinbufsAndPatchers)
{
    t_object *v = nullptr;
    // An unknown key gives an error code, so a caller can tell a missing entry from a stored one.
    EXPECT_EQ(object_obex_lookup(x, gensym("k"), &v), MAX_ERR_GENERIC);
    object_obex_store(x, gensym("k"), &x->ob);
    ASSERT_EQ(object_obex_lookup(x, gensym("k"), &v), MAX_ERR_NONE);
    EXPECT_EQ(v, &x->ob);
    void *b = binbuf_new();
    t_atom a;
    atom_setlong(&a, 4);
    // Each insert forms one message. A selector is put before its atoms, giving "sel 4", and a
    // null selector leaves the atoms on their own, giving "4".
    binbuf_insert(b, gensym("sel"), 1, &a);
    binbuf_insert(b, nullptr, 1, &a);
    auto m = qlnmax::binbuf_messages(b);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(qlnmax::atoms_text(nullptr, m[0]), "sel 4");
    EXPECT_EQ(qlnmax::atoms_text(nullptr, m[1]), "4");
    t_object *p = qlnmax::patcher_new("top", "/x/top.maxpat");
    // The file name is the last component of the path, extension included, while the title is the
    // name given to patcher_new.
    EXPECT_EQ(jpatcher_get_filename(p), gensym("top.maxpat"));
    EXPECT_EQ(jpatcher_get_title(p), gensym("top"));
    EXPECT_EQ(jpatcher_get_name(&x->ob), gensym("")); // not a patcher
}

TEST_F(Library, PathsAndScriptedDialogs)
{
    // mkdtemp writes the final name into its argument, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/qlnmax_paths_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    // Deletes the folder on every way out of the test, including the early return of a failed
    // ASSERT. The error_code overload keeps a failed removal from throwing out of the destructor.
    struct Removed {
        std::string path;
        ~Removed()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } const removed{dir};
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is looked up.
    std::ofstream(dir + "/here.txt") << "x";
    qlnmax::set_default_folder(dir);
    char name[MAX_FILENAME_CHARS] = "here.txt", full[MAX_PATH_CHARS];
    short vol = 0;
    // The bare name is found through the default folder. The folder comes back as a short id in
    // vol, and path_topathname joins it with the name into a full path.
    ASSERT_EQ(locatefile_extended(name, &vol, nullptr, nullptr, 0), 0);
    ASSERT_EQ(path_topathname(vol, name, full), 0);
    EXPECT_EQ(std::string(full), dir + "/here.txt");
    // path_topathname fails for a file that does not exist, whereas path_topotentialname builds
    // the path anyway, as needed for a file about to be written.
    EXPECT_NE(path_topathname(vol, "gone.txt", full), 0);
    EXPECT_EQ(path_topotentialname(path_getdefault(), "gone.txt", full, 0), 0);
    EXPECT_EQ(std::string(full), dir + "/gone.txt");
    EXPECT_NE(path_topathname(9999, "x", full), 0);
    char sep[] = "a/b\\c";
    // The result points into the given string, at the slash at index 1 and not at the backslash at
    // index 3.
    EXPECT_EQ(path_getseparator(sep), sep + 1);
    // name works in both directions: it carries the proposed file name in and the chosen one out,
    // and vol is set to the chosen folder.
    std::strcpy(name, "proposed.txt");
    EXPECT_NE(saveasdialog_extended(name, &vol, nullptr, nullptr, 0), 0); // nothing scripted
    qlnmax::script_dialog(dir + "/picked.txt");
    ASSERT_EQ(saveasdialog_extended(name, &vol, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(name, "picked.txt");
    // picked.txt was never created, so its path has to be built with the call that accepts missing
    // files.
    ASSERT_EQ(path_topotentialname(vol, name, full, 0), 0);
    EXPECT_EQ(std::string(full), dir + "/picked.txt");
    auto d = qlnmax::dialogs();
    // Both dialogs are on record, including the one that returned nonzero because no answer was
    // scripted.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].proposed, "proposed.txt");
    EXPECT_FALSE(d[0].chosen);
    EXPECT_TRUE(d[1].chosen);
    qlnmax::set_default_folder("");
}

TEST_F(Library, BufferRateDirtyInfoAndInjectedErrors)
{
    t_atom a;
    atom_setsym(&a, gensym("b1"));
    auto *b = static_cast<t_object *>(object_new_typed(CLASS_BOX, gensym("buffer~"), 1, &a));
    ASSERT_NE(b, nullptr);
    atom_setlong(&a, 32000);
    object_method_typed(b, gensym("sr"), 1, &a, nullptr);
    object_method_typed(b, gensym("dirty"), 0, nullptr, nullptr);
    t_buffer_info info{};
    ASSERT_EQ(buffer_getinfo(reinterpret_cast<t_buffer_obj *>(b), &info), MAX_ERR_NONE);
    EXPECT_EQ(info.b_name, gensym("b1"));
    EXPECT_EQ(info.b_sr, 32000.0);
    EXPECT_EQ(qlnmax::buffer_dirty_marks(gensym("b1")), 1);

    // The last two arguments are the number of failures and the number of matching calls to let
    // through first. Reads of f thus go: success, two failures, success. The read of n in between
    // does not match the name and uses up neither count.
    qlnmax::inject_error("object_attr_getvalueof", x, gensym("f"), MAX_ERR_OUT_OF_MEM, 2, 1);
    long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, gensym("f"), &ac, &av), MAX_ERR_NONE); // skipped
    sysmem_freeptr(av);
    // The pointer is cleared after each free so that the next getter allocates anew and does not
    // take the released array for one supplied by the caller.
    av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, gensym("n"), &ac, &av), MAX_ERR_NONE); // another name
    sysmem_freeptr(av);
    av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, gensym("f"), &ac, &av), MAX_ERR_OUT_OF_MEM);
    EXPECT_EQ(object_attr_getvalueof(x, gensym("f"), &ac, &av), MAX_ERR_OUT_OF_MEM);
    EXPECT_EQ(object_attr_getvalueof(x, gensym("f"), &ac, &av), MAX_ERR_NONE);
    sysmem_freeptr(av);
}

} // namespace
