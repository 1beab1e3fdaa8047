// Stand-in: symbols, atoms, classes with typed methods, message dispatch, attributes with
// their accessors and attribute-attributes, box arguments, outlets and posts.
#include "max/max_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each field records the effect of one kind of access: hits and secrets count method calls, and
// the others hold attribute values. A test creates its object through make(), which leads to
// probe_new and from there to the attribute arguments, then sends messages or sets attributes and
// compares the fields. The class is registered once and shared by the tests, while posts and
// outlet messages are read back from the host.
struct Probe {
    t_object ob;
    int32_t count;
    double level;
    t_symbol *name;
    t_atom_long big;
    double pair[2];
    // Supplies an offset for registering the "pair" attribute, whose accessors use the pair array
    // instead. These bytes are expected to stay zero.
    char dummy[8];
    int hits;
    int secrets;
    void *info;
    t_object *peer;
};

// Stays null until registration has succeeded. It also tells register_probe that there is nothing
// left to do.
t_class *probe_class = nullptr;

void probe_hit(Probe *x) { ++x->hits; }
void probe_secret(Probe *x) { ++x->secrets; }
// Sends the message on unchanged through the info outlet, so a test can see exactly which selector
// and atoms arrived.
void probe_say(Probe *x, t_symbol *s, long ac, t_atom *av) { outlet_anything(x->info, s, short(ac), av); }

// With a null count or array pointer there is nowhere to put the values, and the getter returns
// without an error. Otherwise it fills the caller's array if that is large enough, or a newly
// allocated one that the caller must free.
t_max_err pair_get(Probe *x, void *, long *ac, t_atom **av)
{
    if (!ac || !av)
        return MAX_ERR_NONE;
    char alloc;
    if (atom_alloc_array(2, ac, av, &alloc))
        return MAX_ERR_OUT_OF_MEM;
    atom_setfloat(*av, x->pair[0]);
    atom_setfloat(*av + 1, x->pair[1]);
    *ac = 2;
    return MAX_ERR_NONE;
}

// Accepts any number of atoms but uses at most two. A single value changes only pair[0] and leaves
// pair[1] as it was; further values are ignored.
t_max_err pair_set(Probe *x, void *, long ac, t_atom *av)
{
    for (long i = 0; i < ac && i < 2; ++i)
        x->pair[i] = atom_getfloat(av + i);
    return MAX_ERR_NONE;
}

void *probe_new(t_symbol *, long ac, t_atom *av)
{
    auto *x = static_cast<Probe *>(object_alloc(probe_class));
    // Outlets are created from right to left, so the one made first ends up rightmost. With two
    // signal outlets after it, info has index 2.
    x->info = outlet_new(x, nullptr);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    // Runs last, when the outlets exist, and applies the "@name value" arguments through the same
    // setters that later messages use.
    attr_args_process(x, short(ac), av);
    return x;
}

void register_probe()
{
    // The class outlives the single test, and registering the name again would fail as a
    // duplicate.
    if (probe_class)
        return;
    t_class *c = class_new("test.probe", (method)probe_new, nullptr, sizeof(Probe), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)probe_hit, "hit", 0);
    class_addmethod(c, (method)probe_say, "say", A_GIMME, 0);
    // A_CANT keeps the method out of reach of messages; only a direct object_method call gets to
    // it.
    class_addmethod(c, (method)probe_secret, "secret", A_CANT, 0);
    // The type name decides how many bytes are written at the offset, so it must fit the field:
    // "long" goes with the 32-bit count, while the 64-bit big needs "atom_long".
    class_addattr(c, attr_offset_new("count", gensym("long"), 0, nullptr, nullptr, calcoffset(Probe, count)));
    class_addattr(c, attr_offset_new("level", gensym("float64"), 0, nullptr, nullptr, calcoffset(Probe, level)));
    class_addattr(c, attr_offset_new("name", gensym("symbol"), 0, nullptr, nullptr, calcoffset(Probe, name)));
    class_addattr(c, attr_offset_new("big", gensym("atom_long"), 0, nullptr, nullptr, calcoffset(Probe, big)));
    class_addattr(c, attr_offset_new("pair", gensym("float64"), 0, nullptr, nullptr, calcoffset(Probe, dummy)));
    class_addattr(c, attr_offset_new("peer", gensym("object"), 0, nullptr, nullptr, calcoffset(Probe, peer)));
    // Replaces the default accessors, which would otherwise read and write doubles in the
    // placeholder bytes.
    CLASS_ATTR_ACCESSORS(c, "pair", pair_get, pair_set);
    // Passed as one symbol, the label keeps its spaces. The parse call for enumvals splits its
    // text at spaces instead and yields three symbols.
    class_attr_addattr_format(c, "pair", "label", gensym("symbol"), 0, "s", gensym_tr("Pair Of Values"));
    class_attr_addattr_parse(c, "count", "style", gensym("symbol"), 0, "onoff");
    class_attr_addattr_parse(c, "count", "order", gensym("long"), 0, "2");
    class_attr_addattr_parse(c, "name", "enumvals", gensym("symbol"), 0, "time auto freq");
    // ASSERT returns from this function on failure, so probe_class is set only for a class that
    // was really registered.
    ASSERT_EQ(class_register(CLASS_BOX, c), MAX_ERR_NONE);
    probe_class = c;
}

t_atom num(double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}
t_atom lng(t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom sym(const char *s)
{
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

class Objects : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        register_probe();
    }
    void TearDown() override { qlnmax::reset(); }

    // Goes through the host's normal creation path, so the arguments reach probe_new as they would
    // from a box. The vector is taken by value because the host wants a non-const atom pointer.
    Probe *make(std::vector<t_atom> args = {})
    {
        return static_cast<Probe *>(object_new_typed(CLASS_BOX, gensym("test.probe"), long(args.size()), args.data()));
    }
    // Copies only the posts of level Error, so posts of other levels do not disturb the counts in
    // the tests.
    static std::vector<qlnmax::PostRecord> errors()
    {
        std::vector<qlnmax::PostRecord> e;
        for (auto &p : qlnmax::posts())
            if (p.level == qlnmax::Level::Error)
                e.push_back(p);
        return e;
    }
};

TEST_F(Objects, SymbolsAreInternedOncePerText)
{
    t_symbol *a = gensym("windowsize");
    // The text is put together at run time, so equal pointers can only come from interning and not
    // from the compiler merging equal literals.
    EXPECT_EQ(a, gensym(std::string("window").append("size").c_str()));
    EXPECT_NE(a, gensym("windowsiz"));
    EXPECT_STREQ(a->s_name, "windowsize");
    EXPECT_EQ(gensym_tr("Window Size"), gensym("Window Size"));
    EXPECT_STREQ(gensym(nullptr)->s_name, "");
}

TEST_F(Objects, AtomsConvertAsMaxDoes)
{
    // Each row gives one atom and its value as long, double and symbol. Floats are cut toward
    // zero, so -2.9 becomes -2, and values beyond the long range stop at its limit. Symbols count
    // as 0, and numbers give the empty symbol.
    struct Case {
        t_atom a;
        t_atom_long l;
        double f;
        const char *s;
    } cases[] = {
        {num(2.9), 2, 2.9, ""}, {num(-2.9), -2, -2.9, ""}, {lng(7), 7, 7.0, ""},
        {sym("on"), 0, 0.0, "on"}, {num(1e300), INT64_MAX, 1e300, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qlnmax::atoms_text(nullptr, {c.a}));
        EXPECT_EQ(atom_getlong(&c.a), c.l);
        EXPECT_DOUBLE_EQ(atom_getfloat(&c.a), c.f);
        EXPECT_STREQ(atom_getsym(&c.a)->s_name, c.s);
    }
}

TEST_F(Objects, AtomArraysAreKeptWhenLargeEnoughElseAllocated)
{
    t_atom mine[3];
    long ac = 3;
    t_atom *av = mine;
    // Starts at 1 so that the 0 expected below shows that the call wrote it. The flag tells the
    // caller whether there is an array to free.
    char alloc = 1;
    EXPECT_EQ(atom_alloc_array(2, &ac, &av, &alloc), MAX_ERR_NONE);
    EXPECT_EQ(av, mine);
    EXPECT_EQ(alloc, 0);
    ac = 0;
    av = nullptr;
    EXPECT_EQ(atom_alloc_array(5, &ac, &av, &alloc), MAX_ERR_NONE);
    EXPECT_EQ(ac, 5);
    EXPECT_EQ(alloc, 1);
    sysmem_freeptr(av);
    EXPECT_EQ(atom_alloc_array(1, nullptr, &av, &alloc), MAX_ERR_INVALID_PTR);
}

TEST_F(Objects, MessagesReachTheirMethodsByKind)
{
    Probe *x = make();
    qlnmax::set_object_name(x, "p");
    std::vector<t_atom> args = {lng(1), num(2.5), sym("x")};
    EXPECT_EQ(object_method_typed(x, gensym("hit"), 0, nullptr, nullptr), MAX_ERR_NONE);
    EXPECT_EQ(object_method_typed(x, gensym("say"), 3, args.data(), nullptr), MAX_ERR_NONE);
    // An attribute name also works as a message: no method is called "count", yet the value 1
    // reaches the field.
    EXPECT_EQ(object_method_typed(x, gensym("count"), 1, args.data(), nullptr), MAX_ERR_NONE);
    EXPECT_EQ(x->hits, 1);
    EXPECT_EQ(x->count, 1);
    auto out = qlnmax::outlet_messages();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].object_name, "p");
    EXPECT_EQ(out[0].outlet, 2); // made first, hence rightmost of three
    EXPECT_EQ(qlnmax::atoms_text(out[0].selector, out[0].atoms), "say 1 2.5 x");

    // a method that only C code may call, and a name the object does not know
    for (const char *m : {"secret", "nope"}) {
        SCOPED_TRACE(m);
        // Both names get the same error code and post, so a sender cannot tell a C-only method
        // from an unknown one.
        EXPECT_EQ(object_method_typed(x, gensym(m), 0, nullptr, nullptr), MAX_ERR_GENERIC);
        auto e = errors();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back().text, std::string("doesn't understand \"") + m + "\"");
        EXPECT_EQ(e.back().object_name, "p");
    }
    EXPECT_EQ(x->secrets, 0);
}

TEST_F(Objects, DefaultAccessorsStoreTheFieldOfTheirType)
{
    Probe *x = make();
    struct Case {
        const char *attr;
        t_atom in;
        t_atom out;
    } cases[] = {
        {"count", num(3.7), lng(3)},
        {"level", lng(2), num(2.0)},
        {"name", sym("lpc"), sym("lpc")},
        {"big", lng(5000000000LL), lng(5000000000LL)}, // 64 bits kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attr);
        // The setter takes a non-const pointer, so it gets a copy and the table stays as written.
        t_atom in = c.in;
        ASSERT_EQ(object_attr_setvalueof(x, gensym(c.attr), 1, &in), MAX_ERR_NONE);
        long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(x, gensym(c.attr), &ac, &av), MAX_ERR_NONE);
        ASSERT_EQ(ac, 1);
        EXPECT_EQ(qlnmax::atoms_text(nullptr, {av[0]}), qlnmax::atoms_text(nullptr, {c.out}));
        // The text alone does not prove the type, so the atom type is compared too: count has to
        // come back as a long although it was set with a float.
        EXPECT_EQ(av[0].a_type, c.out.a_type);
        sysmem_freeptr(av);
    }
    EXPECT_EQ(x->count, 3);
    // 5000000000 is above the 32-bit range; cut to 32 bits it would read 705032704.
    EXPECT_EQ(x->big, 5000000000LL);
    t_atom wrong = sym("x");
    // A symbol is refused for a number attribute, and the 2.0 stored in the loop above stays in
    // place.
    EXPECT_NE(object_attr_setvalueof(x, gensym("level"), 1, &wrong), MAX_ERR_NONE);
    EXPECT_DOUBLE_EQ(x->level, 2.0);
}

TEST_F(Objects, ObjectAttributesHoldAPointerAndMethodsAreCalledDirectly)
{
    Probe *x = make();
    Probe *y = make();
    EXPECT_EQ(object_attr_getobj(x, gensym("peer")), nullptr);
    ASSERT_EQ(object_attr_setobj(x, gensym("peer"), &y->ob), MAX_ERR_NONE);
    EXPECT_EQ(x->peer, &y->ob);
    EXPECT_EQ(object_attr_getobj(x, gensym("peer")), &y->ob);
    t_atom wrong = sym("y");
    // Only an object atom fits here. The refused symbol must leave the earlier pointer to y
    // untouched.
    EXPECT_NE(object_attr_setvalueof(x, gensym("peer"), 1, &wrong), MAX_ERR_NONE);
    EXPECT_EQ(x->peer, &y->ob);
    // Null is a valid value for an object attribute and clears the link.
    ASSERT_EQ(object_attr_setobj(x, gensym("peer"), nullptr), MAX_ERR_NONE);
    EXPECT_EQ(x->peer, nullptr);
    EXPECT_EQ(object_attr_getobj(x, gensym("count")), nullptr); // not an object attribute
    // object_method reaches A_CANT methods, which messages never do
    object_method(x, gensym("secret"));
    EXPECT_EQ(x->secrets, 1);
    EXPECT_EQ(object_method(x, gensym("nothing-such")), nullptr);
}

TEST_F(Objects, OwnAccessorsServeAttributesOnAPlaceholderField)
{
    Probe *x = make();
    std::vector<t_atom> v = {num(100), num(200)};
    ASSERT_EQ(object_method_typed(x, gensym("pair"), 2, v.data(), nullptr), MAX_ERR_NONE);
    EXPECT_DOUBLE_EQ(x->pair[0], 100);
    EXPECT_DOUBLE_EQ(x->pair[1], 200);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(x, gensym("pair"), &ac, &av), MAX_ERR_NONE);
    EXPECT_EQ(qlnmax::atoms_text(nullptr, std::vector<t_atom>(av, av + ac)), "100 200");
    sysmem_freeptr(av);
    // Had the default setter run, it would have stored 100 in these bytes; all zeros show that
    // only pair_set was used.
    EXPECT_EQ(std::string(x->dummy, 8), std::string(8, '\0'));
}

TEST_F(Objects, AttributeAttributesAreKeptPerClassAndPerObject)
{
    Probe *x = make(), *y = make();
    auto text = [](std::vector<t_atom> a) { return qlnmax::atoms_text(nullptr, a); };
    EXPECT_EQ(text(qlnmax::class_attr_attribute(probe_class, gensym("pair"), gensym("label"))), "Pair Of Values");
    EXPECT_EQ(text(qlnmax::attr_attribute(x, gensym("count"), gensym("style"))), "onoff");
    auto order = qlnmax::attr_attribute(x, gensym("count"), gensym("order"));
    ASSERT_EQ(order.size(), 1u);
    // The text "2" becomes a long because the attribute was added with type long; with type symbol
    // it would stay a name.
    EXPECT_EQ(order[0].a_type, A_LONG);
    EXPECT_EQ(qlnmax::attr_attribute(x, gensym("name"), gensym("enumvals")).size(), 3u);

    // The change is stored with x alone, so y still reads the class value "onoff".
    ASSERT_EQ(object_attr_addattr_parse(x, "count", "style", gensym("symbol"), 0, "text"), MAX_ERR_NONE);
    EXPECT_EQ(text(qlnmax::attr_attribute(x, gensym("count"), gensym("style"))), "text");
    EXPECT_EQ(text(qlnmax::attr_attribute(y, gensym("count"), gensym("style"))), "onoff");
    EXPECT_NE(object_attr_addattr_parse(x, "nothing", "style", gensym("symbol"), 0, "text"), MAX_ERR_NONE);
}

TEST_F(Objects, BoxArgumentsSplitAtTheFirstAttributeName)
{
    std::vector<t_atom> args = {sym("snd"), lng(2), sym("@count"), lng(5), sym("@pair"), num(1), num(2),
                                sym("@nope"), lng(3), sym("@level"), num(0.5)};
    // The first name with an @ sits at index 2, after "snd" and 2. Without such a name, as in the
    // next call, the result is the full count.
    EXPECT_EQ(attr_args_offset(short(args.size()), args.data()), 2);
    EXPECT_EQ(attr_args_offset(2, args.data()), 2);
    Probe *x = make(args);
    qlnmax::set_object_name(x, "p");
    // Each attribute takes the atoms up to the next @ name, so pair gets both 1 and 2, and the 3
    // after @nope is skipped along with it.
    EXPECT_EQ(x->count, 5);
    EXPECT_DOUBLE_EQ(x->pair[0], 1);
    EXPECT_DOUBLE_EQ(x->pair[1], 2);
    EXPECT_DOUBLE_EQ(x->level, 0.5); // the unknown attribute before it stops nothing
    auto e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].text, "unknown attribute \"nope\"");
}

TEST_F(Objects, OutletsAreNumberedFromTheLeft)
{
    Probe *x = make();
    EXPECT_EQ(qlnmax::outlet_count(x), 3);
    EXPECT_EQ(qlnmax::signal_outlet_count(x), 2);
}

TEST_F(Objects, PostsCarryLevelObjectTimeAndOrigin)
{
    Probe *x = make();
    qlnmax::set_object_name(x, "p");
    {
        // The context applies while ctx is in scope and gives every post made there its time and
        // origin, including the plain post that belongs to no object.
        qlnmax::Context ctx(qlnmax::Role::Main, 12.5, "score.txt:3");
        object_error(&x->ob, "argument %s too big (set to %f)", "window size", 65536.0);
        object_warn(&x->ob, "careful");
        post("plain %d", 1);
    }
    object_post(&x->ob, "after");
    auto p = qlnmax::posts();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].level, qlnmax::Level::Error);
    EXPECT_EQ(p[0].text, "argument window size too big (set to 65536.000000)");
    EXPECT_EQ(p[0].object_name, "p");
    EXPECT_EQ(p[0].origin, "score.txt:3");
    EXPECT_DOUBLE_EQ(p[0].time, 12.5);
    EXPECT_EQ(p[1].level, qlnmax::Level::Warning);
    EXPECT_EQ(p[2].object_name, "");
    EXPECT_EQ(p[2].text, "plain 1");
    EXPECT_EQ(p[3].origin, ""); // the context ended with its scope
}

TEST_F(Objects, ClassesAreFoundByNameSpaceAndName)
{
    EXPECT_EQ(class_findbyname(CLASS_BOX, gensym("test.probe")), probe_class);
    // Box and non-box classes have separate name spaces, so the same name is not found in the
    // other one.
    EXPECT_EQ(class_findbyname(CLASS_NOBOX, gensym("test.probe")), nullptr);
    EXPECT_EQ(class_register(CLASS_BOX, probe_class), MAX_ERR_DUPLICATE);
    EXPECT_EQ(class_method(probe_class, gensym("hit")), (method)probe_hit);
    EXPECT_EQ(class_method(probe_class, gensym("nothing")), nullptr); // no "anything" method
    EXPECT_EQ(object_new_typed(CLASS_BOX, gensym("no.such.class"), 0, nullptr), nullptr);
    EXPECT_EQ(object_new_typed(CLASS_NOBOX, gensym("test.probe"), 0, nullptr), nullptr);
}

TEST_F(Objects, AnObjectIsFreedOnce)
{
    Probe *x = make();
    EXPECT_EQ(object_free(x), MAX_ERR_NONE);
    // The caller's pointer is not cleared by the first call, so a second free has to be answered
    // with an error code, as for null.
    EXPECT_EQ(object_free(x), MAX_ERR_INVALID_PTR);
    EXPECT_EQ(object_free(nullptr), MAX_ERR_INVALID_PTR);
}

} // namespace
