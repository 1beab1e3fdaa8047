// Dictionaries and JSON text: the state dictionary of an object, its JSON file (checked line by
// line and by jq, with quoted symbols, nested dictionaries and floats that are not finite),
// "exportdict" and "dictionary", the setters from entries and the creation dictionary.
#include "belvo_fixture.h"

#include "belvomax/dictionaries.h"

#include <cmath>

namespace {

using Names = std::vector<std::string>;

// Tests build a dictionary with the Max API, or get one from the external, and compare it as text:
// json() writes it to a file and returns the lines, keys() returns the names in their order. The
// dictionaries belong to the tests, which free them at the end.
class Dictionaries : public belvotest::Belvo {
protected:
    std::string dir_ = belvotest::temp_dir();
    // Each call overwrites the same file. The lines come back even when jq rejects them, so a
    // failing test shows both the broken text and the line that differs.
    Names json(t_dictionary *d, bool *ok = nullptr)
    {
        std::string path = dir_ + "/d.json";
        bool written = WriteDictionaryAsJson(nullptr, d, path.c_str());
        if (ok)
            *ok = written;
        // With -e, jq exits with 0 only if the file parses and its last result is neither null nor
        // false. The quotes keep the shell from splitting the path.
        EXPECT_EQ(belvotest::run("jq -e . '" + path + "'"), 0) << belvotest::read_file(path);
        return belvotest::lines_of(path);
    }
    // The key array is allocated by the dictionary call and must be released with
    // dictionary_freekeys. The count and the pointer start at zero and null, so the release after
    // a failed call gets defined values.
    static Names keys(t_dictionary *d)
    {
        long n = 0;
        t_symbol **k = nullptr;
        Names out;
        if (dictionary_getkeys_ordered(d, &n, &k) == MAX_ERR_NONE)
            for (long i = 0; i < n; ++i)
                out.push_back(k[i]->s_name);
        dictionary_freekeys(d, n, k);
        return out;
    }
};

TEST_F(Dictionaries, JsonLinesOfNumbers)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 3);
    dictionary_appendfloat(d, gensym("b"), 0.5);
    // Entries end in a comma and a space except the last, and floats are written with six
    // decimals.
    EXPECT_EQ(json(d), (Names{"{", "    \"a\" : 3, ", "    \"b\" : 0.500000", "}"}));
    object_free(d);
}

TEST_F(Dictionaries, JsonListsStringsAndValuesWithoutAForm)
{
    t_dictionary *d = dictionary_new();
    // Turns a text into atoms and stores them under the key; one atom is later written as a plain
    // value, several as a list.
    auto put = [&](const char *key, const char *atoms) {
        std::vector<t_atom> a = belvotest::atoms(atoms);
        dictionary_appendatoms(d, gensym(key), long(a.size()), a.data());
    };
    put("ints", "1 2 3");
    put("syms", "x y z");
    put("floats", "1. 2.5");
    put("mixed", "a 2 0.5");
    // The stored symbol holds real quotes, one backslash and a line break, each of which JSON
    // wants escaped. The next entry does the same with quotes in a key.
    dictionary_appendsym(d, gensym("quoted"), gensym("say \"hi\" \\ now\n"));
    dictionary_appendsym(d, gensym("key \"q\""), gensym("v"));
    // JSON has no form for a number that is not finite, so both entries must come out as null, as
    // must the one inside a list below.
    dictionary_appendfloat(d, gensym("nan"), std::nan(""));
    dictionary_appendfloat(d, gensym("inf"), HUGE_VAL);
    // The inner dictionary is not freed here, because it belongs to the dictionary it is appended
    // to. It is written as null, not expanded.
    t_dictionary *inner = dictionary_new();
    dictionary_appendlong(inner, gensym("i"), 1);
    dictionary_appenddictionary(d, gensym("nested"), reinterpret_cast<t_object *>(inner));
    t_atom nan_in_list[2];
    atom_setfloat(nan_in_list, std::nan(""));
    atom_setlong(nan_in_list + 1, 4);
    dictionary_appendatoms(d, gensym("nanlist"), 2, nan_in_list);
    put("unreadable", "5");
    // Only this entry fails to be read. It must still be written, as null, or the comma after the
    // entry before it would leave invalid JSON.
    qlnmax::inject_error("dictionary_getatom", d, gensym("unreadable"), MAX_ERR_GENERIC);
    mark();
    // A list of symbols closes without the space that the other lists have before the bracket; jq
    // accepts both, the comparison of lines does not.
    EXPECT_EQ(json(d), (Names{"{", "    \"ints\" : [ 1, 2, 3 ], ", "    \"syms\" : [ \"x\", \"y\", \"z\"], ",
                              "    \"floats\" : [ 1.000000, 2.500000 ], ", "    \"mixed\" : [ \"a\", 2, 0.500000 ], ",
                              "    \"quoted\" : \"say \\\"hi\\\" \\\\ now\\n\", ", "    \"key \\\"q\\\"\" : \"v\", ",
                              "    \"nan\" : null, ", "    \"inf\" : null, ", "    \"nested\" : null, ",
                              "    \"nanlist\" : [ null, 4 ], ", "    \"unreadable\" : null", "}"}));
    EXPECT_EQ(posted_texts(), Names{"entry unreadable is not atom ? "});
    object_free(d);
}

TEST_F(Dictionaries, KeysThatCannotBeReadWriteNothingMore)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("a"), 1);
    // Makes the listing of the keys fail, the step before any entry can be written. The call must
    // then return false and post the name of the error code.
    qlnmax::inject_error("dictionary_getkeys_ordered", d, nullptr, MAX_ERR_INVALID_PTR);
    mark();
    std::string path = dir_ + "/k.json";
    EXPECT_FALSE(WriteDictionaryAsJson(nullptr, d, path.c_str()));
    EXPECT_EQ(posted_texts(), Names{"couldnt get dict key : MAX_ERR_INVALID_PTR"});
    EXPECT_FALSE(WriteDictionaryAsJson(nullptr, nullptr, path.c_str()));
    mark();
    // The folder does not exist, so the file cannot be created, and the post gives the full path.
    EXPECT_FALSE(WriteDictionaryAsJson(nullptr, d, (dir_ + "/no/such/dir.json").c_str()));
    EXPECT_EQ(posted_texts(), Names{"could not create " + dir_ + "/no/such/dir.json"});
    object_free(d);
}

TEST_F(Dictionaries, TheStateDictionaryHoldsTheStoredAttributes)
{
    t_object *x = full();
    t_dictionary *d = GetStateDictionary(x);
    EXPECT_EQ(keys(d), (Names{"a", "b", "c", "keep", "shown"}));
    // An attribute with one value is written as that value, and "b" with its two values as a list.
    EXPECT_EQ(json(d), (Names{"{", "    \"a\" : 0.500000, ", "    \"b\" : [ 1, 2 ], ", "    \"c\" : \"none\", ",
                              "    \"keep\" : 0, ", "    \"shown\" : 0", "}"}));
    object_free(d);

    // an attribute that cannot be read is left out with its report
    d = dictionary_new();
    qlnmax::inject_error("object_attr_getvalueof", x, gensym("a"), MAX_ERR_OUT_OF_MEM);
    mark();
    AppendAttributeToDictionary(x, d, gensym("a"));
    AppendAttributeToDictionary(x, d, gensym("zz"));
    AppendAttributeToDictionary(x, d, gensym("empty"));
    // Three attributes are left out and two are posted: a failed read and an unknown name each
    // give a message, while "empty" is passed over silently.
    EXPECT_EQ(posted_texts(), (Names{"AppendAttributeToDictionary : MAX_ERR_OUT_OF_MEM in object_attr_getvalueof (a)",
                                     "no attribute zz"}));
    EXPECT_TRUE(keys(d).empty());
    object_free(d);
}

TEST_F(Dictionaries, ExportdictAsksWritesOrRefuses)
{
    t_object *x = full();
    // A value with quotes inside makes the exported file depend on escaping; jq reads it back
    // below.
    object_attr_setvalueof(x, gensym("c"), 1, belvotest::atoms("\"a \\\"quoted\\\" one\"").data());
    send(x, "exportdict"); // cancelled: nothing written
    auto dialogs = qlnmax::dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].proposed, "file.json");
    EXPECT_EQ(dialogs[0].types, (std::vector<uint32_t>{FOURCC('J', 'S', 'O', 'N')}));
    EXPECT_TRUE(posted().empty());

    qlnmax::script_dialog(dir_ + "/chosen.json");
    // An argument that is not a symbol cannot name a file, so the scripted dialog answer is used.
    send(x, "exportdict 3"); // not a symbol: the dialog too
    EXPECT_EQ(belvotest::run("jq -e '.c' '" + dir_ + "/chosen.json'"), 0);

    qlnmax::set_default_folder(dir_);
    send(x, "exportdict relative.json");
    // This class has no TearDown of its own, so the test clears the default folder itself.
    qlnmax::set_default_folder("");
    // Five stored attributes and the two braces make seven lines.
    EXPECT_EQ(belvotest::lines_of(dir_ + "/relative.json").size(), 7u);
    send(x, "exportdict " + dir_ + "/absolute.json");
    EXPECT_EQ(belvotest::lines_of(dir_ + "/absolute.json").size(), 7u);

    // An empty name is an error and does not fall back to the dialog, unlike a missing argument.
    // The cases that follow are also refused with one post each.
    send(x, "exportdict \"\"");
    EXPECT_EQ(posted_texts(), Names{"exportdict: empty file name"});
    send(x, "exportdict /" + std::string(3000, 'x'));
    EXPECT_EQ(posted_texts(), Names{"exportdict: file name too long"});
    send(x, "exportdict " + dir_ + "/none/x.json");
    EXPECT_EQ(posted_texts(), Names{"could not create " + dir_ + "/none/x.json"});
}

TEST_F(Dictionaries, TheDictionaryMessageSetsTheAttributesItNames)
{
    t_object *x = full();
    t_dictionary *d = dictionary_new();
    std::vector<t_atom> b = belvotest::atoms("5 6");
    dictionary_appendfloat(d, gensym("a"), 0.25);
    dictionary_appendatoms(d, gensym("b"), 2, b.data());
    dictionary_appendlong(d, gensym("zz"), 1); // names no attribute: skipped silently
    t_symbol *name = gensym("settings");
    // Registration takes the address of the symbol because it may replace a name already in use;
    // the messages below therefore use name->s_name and not the literal.
    ASSERT_EQ(dictobj_register(d, &name), MAX_ERR_NONE);
    send(x, "dictionary " + std::string(name->s_name));
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(value_text(x, "a") + " / " + value_text(x, "b"), "0.25 / 5 6");

    // an entry that cannot be read is reported; the others are set
    dictionary_appendlong(d, gensym("keep"), 12);
    // The failure of "a" must not end the loop over the entries: "keep" is still set to 12.
    qlnmax::inject_error("dictionary_getatom", d, gensym("a"), MAX_ERR_GENERIC);
    send(x, "dictionary " + std::string(name->s_name));
    EXPECT_EQ(posted_texts(), Names{"entry a is not atom ? "});
    EXPECT_EQ(value_text(x, "keep"), "12");

    send(x, "dictionary nope");
    EXPECT_EQ(posted_texts(), Names{"unable to reference dictionary named nope"});
    qlnmax::inject_error("dictionary_getkeys", d, nullptr, MAX_ERR_DUPLICATE);
    send(x, "dictionary " + std::string(name->s_name));
    // Failing to list the keys gives two posts, the cause first and then the dictionary concerned.
    EXPECT_EQ(posted_texts(), (Names{"couldnt get dict key : MAX_ERR_DUPLICATE",
                                     "error parsing dictionary named " + std::string(name->s_name)}));
    object_free(d);
}

TEST_F(Dictionaries, SettersFromEntries)
{
    t_object *x = full();
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("keep"), 4);
    dictionary_appendsym(d, gensym("c"), gensym("soft"));
    dictionary_appendfloat(d, gensym("a"), 0.75);
    EXPECT_TRUE(SetAttributeLongFromDictionary(x, d, gensym("keep")));
    EXPECT_TRUE(SetAttributeSymFromDictionary(x, d, gensym("c")));
    EXPECT_TRUE(SetAttributeFloatFromDictionary(x, d, gensym("a")));
    EXPECT_EQ(value_text(x, "keep") + " " + value_text(x, "c") + " " + value_text(x, "a"), "4 soft 0.75");
    // Each case pairs a setter with the dictionary call that is made to fail under it, and with
    // the post expected. The last one fails because the dictionary has no entry "zz".
    struct Case {
        bool (*set)(t_object *, t_dictionary *, t_symbol *);
        const char *call, *key, *post;
    } cases[] = {
        {SetAttributeLongFromDictionary, "dictionary_getlong", "keep", "error getting long value from dict for entry keep"},
        {SetAttributeSymFromDictionary, "dictionary_getsym", "c", "error getting sym value from dict for entry \"c\""},
        {SetAttributeFloatFromDictionary, "dictionary_getfloat", "a", "error getting float value from dict for entry a"},
        {SetAttributeAtomFromDictionary, "dictionary_getatom", "a", "error getting atom value from dict for entry a"},
        {SetAttributeAtomFromDictionary, "", "zz", "dictionary doesnt have entry for zz"},
    };
    for (const Case &c : cases) {
        qlnmax::inject_error(c.call, d, gensym(c.key), MAX_ERR_GENERIC);
        mark();
        EXPECT_FALSE(c.set(x, d, gensym(c.key)));
        EXPECT_EQ(posted_texts(), Names{c.post});
    }
    object_free(d);
}

TEST_F(Dictionaries, TheCreationDictionary)
{
    t_dictionary *d = dictionary_new();
    dictionary_appendfloat(d, gensym("a"), 0.125);
    dictionary_appendsym(d, gensym("c"), gensym("hard"));
    dictionary_appendlong(d, gensym("zz"), 1);
    // The atom is filled by hand to carry the dictionary as an object, the form in which it
    // reaches the constructor as its single argument.
    t_atom arg;
    arg.a_type = A_OBJ;
    arg.a_w.w_obj = reinterpret_cast<t_object *>(d);
    auto *x = static_cast<t_object *>(object_new_typed(CLASS_BOX, gensym("qlntest.belvo~"), 1, &arg));
    ASSERT_NE(x, nullptr);
    // The entry "zz" names no attribute and must not prevent the object from being made or the
    // others from being set.
    EXPECT_EQ(value_text(x, "a") + " " + value_text(x, "c"), "0.125 hard");
    // With this flag Max hands a dictionary to the constructor in place of typed arguments.
    EXPECT_TRUE(class_getflags(object_class(x)) & CLASS_FLAG_NEWDICTIONARY);

    mark();
    // The number before the names must equal the count of names that follow, since a variadic
    // function cannot find their end by itself.
    EXPECT_TRUE(ProcessDictionaryArgumentEntries(x, 1, &arg, 2, "a", "c"));
    EXPECT_FALSE(ProcessDictionaryArgumentEntries(x, 1, &arg, 2, "missing", "a"));
    // Only the second call posts: first the missing entry, then the summary. Its return value is
    // false although "a" is present.
    EXPECT_EQ(posted_texts(), (Names{"dictionary doesnt have entry for missing", "error parsing dictionary"}));
    mark();
    EXPECT_FALSE(ProcessDictionaryArgument(x, 0, nullptr, false));
    EXPECT_FALSE(ProcessDictionaryArgumentEntries(x, 0, nullptr, 1, "a"));
    // Both functions refuse an empty argument list with the same text, and the first post has the
    // level of a bug rather than of an ordinary error.
    EXPECT_EQ(posted_texts(), (Names{"couldnt process dictionnary", "couldnt process dictionnary"}));
    EXPECT_EQ(posted()[0].level, qlnmax::Level::Bug);
    object_free(d);
}

} // namespace
