// Attribute values that no well-behaved getter gives (a negative count, atoms of another type
// than number or symbol): the helpers report them and never count or write them as values.
#include "belvo_fixture.h"

#include "belvomax/MaxAttribute.h"
#include "belvomax/dictionaries.h"
#include "belvomax/handlers.h"

namespace {

using Names = std::vector<std::string>;

// Its attributes have getters that give odd answers, so the helpers meet them through the ordinary
// attribute calls.
struct Odd {
    // Must stay first, because the tests pass both x and &x->ob as the object.
    t_object ob;
    long reads_before_negative; // the getter of "neg" answers a count of -1 after these
    // Only supplies the offset each attribute is declared with; the getters never read it and
    // ignore_set never writes it.
    t_atom_long field;
};

t_max_err neg_get(Odd *x, void *, long *ac, t_atom **av)
{
    // Compares the value before the decrement: set to 2, two reads return one atom and the third
    // answers -1; set to 0, the first read already does. The return code still says success and
    // *av is left alone, so only the count gives it away.
    if (x->reads_before_negative-- <= 0) {
        *ac = -1;
        return MAX_ERR_NONE;
    }
    char alloc;
    atom_alloc_array(1, ac, av, &alloc);
    atom_setlong(*av, 1);
    *ac = 1;
    return MAX_ERR_NONE;
}

// an integer, then an object atom
t_max_err mixed_get(Odd *x, void *, long *ac, t_atom **av)
{
    char alloc;
    atom_alloc_array(2, ac, av, &alloc);
    atom_setlong(*av, 5);
    (*av)[1].a_type = A_OBJ;
    (*av)[1].a_w.w_obj = &x->ob;
    *ac = 2;
    return MAX_ERR_NONE;
}

t_max_err obj_get(Odd *x, void *, long *ac, t_atom **av)
{
    char alloc;
    atom_alloc_array(1, ac, av, &alloc);
    (*av)[0].a_type = A_OBJ;
    (*av)[0].a_w.w_obj = &x->ob;
    *ac = 1;
    return MAX_ERR_NONE;
}

t_max_err ignore_set(Odd *, void *, long, t_atom *) { return MAX_ERR_NONE; }

class OddValues : public belvotest::Belvo {
protected:
    // Makes an instance whose class has the attributes named in attrs, such as "mixed.obj". The
    // text is part of the class name, so each set gets its own class, and a class already
    // registered under that name is reused.
    Odd *make_odd(const char *attrs)
    {
        std::string name = std::string("test.odd.") + attrs;
        t_class *c = class_findbyname(CLASS_NOBOX, gensym(name.c_str()));
        if (!c) {
            c = class_new(name.c_str(), nullptr, nullptr, sizeof(Odd), nullptr, 0);
            struct {
                const char *name;
                method get;
            } all[] = {{"neg", reinterpret_cast<method>(neg_get)},
                       {"mixed", reinterpret_cast<method>(mixed_get)},
                       {"obj", reinterpret_cast<method>(obj_get)}};
            // Matches by substring and adds in table order, so an entry whose name is part of
            // another's would be added along with it.
            for (const auto &a : all)
                if (std::string(attrs).find(a.name) != std::string::npos)
                    class_addattr(c, attr_offset_new(a.name, gensym("long"), 0, a.get,
                                                     reinterpret_cast<method>(ignore_set), offsetof(Odd, field)));
            class_register(CLASS_NOBOX, c);
        }
        auto *x = static_cast<Odd *>(object_alloc(c));
        // High enough that "neg" answers normally until a test lowers it.
        x->reads_before_negative = 1000;
        return x;
    }
};

TEST_F(OddValues, NegativeCountsAreBugsAndCountNothing)
{
    Odd *x = make_odd("neg");
    x->reads_before_negative = 0;
    mark();
    EXPECT_EQ(GetNumberOfAtomsNeededToStoreAttribute(x, "neg"), 0);
    EXPECT_EQ(posted_texts(), Names{"GetNumberOfAtomsNeededToStoreAttribute : error in object_attr_getvalueof neg (ac=-1)"});
    EXPECT_EQ(posted()[0].level, qlnmax::Level::Bug);

    // counted twice as one atom, then read as none
    x->reads_before_negative = 2;
    mark();
    long ac = 0;
    t_atom *av = nullptr;
    belvomax_getvalueof(&x->ob, &ac, &av);
    EXPECT_EQ(posted_texts(), (Names{"belvomax_getvalueof : error in object_attr_getvalueof neg (tmpac=-1)",
                                     "1 atoms allocated but 0 atoms stored by the pattrstorage"}));
    // The array was allocated although no atom was stored, so it still has to be freed here.
    sysmem_freeptr(av);
}

TEST_F(OddValues, AtomsOfAnotherTypeAreLeftOutWithTheirReport)
{
    Odd *x = make_odd("mixed.obj");
    t_object *o = &x->ob;
    void *out = outlet_new(x, nullptr);
    object_obex_store(x, gensym("dumpout"), static_cast<t_object *>(out));
    Names names{"mixed"};
    mark();
    DumpAllAttributes(o, out, names);
    // The four are the name, two values and the closing comma; the object atom is dropped, which
    // leaves "mixed 5 ,". With the counts unequal, nothing goes out of the outlet.
    EXPECT_EQ(posted_texts(), (Names{"unknown atom type in belvomax_dumpattributes", "4 atoms allocated but 3 atoms dumped"}));
    EXPECT_TRUE(sent().empty());

    mark();
    long ac = 0;
    t_atom *av = nullptr;
    belvomax_getvalueof(o, &ac, &av);
    // "mixed" counts two atoms, "obj" one: three allocated, one is a value
    EXPECT_EQ(posted_texts(), (Names{"belvomax_getvalueof : unknown atom type", "belvomax_getvalueof : unknown atom type",
                                     "3 atoms allocated but 1 atoms stored by the pattrstorage"}));
    sysmem_freeptr(av);

    t_dictionary *d = dictionary_new();
    mark();
    AppendAttributeToDictionary(o, d, gensym("obj"));
    EXPECT_EQ(posted_texts(), Names{"unknown atom type in AppendAttributeToDictionary"});
    // The only atom of "obj" was refused, so not even an empty entry may appear under its name.
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    object_free(d);
}

} // namespace
