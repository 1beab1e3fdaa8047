// Class documentation and reference pages: the store filled during class set-up, the method
// registration helpers, the list of message names, and the page written by "generatexml",
// checked line by line and by xmllint, also for names and texts that XML reserves characters of.
#include "belvo_fixture.h"

#include "belvomax/MaxAttribute.h"
#include "belvomax/MaxXmlDocumentation.h"
#include "belvomax/documentation.h"
#include "belvomax/settings.h"

#include <algorithm>

namespace {

using Names = std::vector<std::string>;

// Two routes are tested. Classes made by fresh_class are documented through the helpers, and what
// was stored is read back from the "classdescription" attribute with texts_of and method_entry.
// Objects of the external write whole pages with "generatexml" into folder_, which section cuts
// into pieces to compare.
class Documentation : public belvotest::Belvo {
protected:
    // A class of this test with the description attribute and nothing documented yet.
    t_class *fresh_class(bool with_description)
    {
        // Registered classes stay for the whole process, so each one needs a new name: test.docs1,
        // test.docs2 and so on.
        static int n = 0;
        std::string name = "test.docs" + std::to_string(++n);
        // The extra pointer after the t_object is the storage of the symbol attribute, whose
        // offset is sizeof(t_object).
        t_class *c = class_new(name.c_str(), nullptr, nullptr, sizeof(t_object) + sizeof(void *), nullptr, 0);
        if (with_description)
            class_addattr(c, attr_offset_new("classdescription", gensym("symbol"), 0, nullptr, nullptr,
                                             sizeof(t_object)));
        class_register(CLASS_NOBOX, c); // classes live as long as the process, as in Max
        return c;
    }
    // Reads an entry that is stored as an atom array. A missing attribute or entry gives an empty
    // list, and the atoms are not freed because they still belong to the array.
    static Names texts_of(t_class *c, const char *entry)
    {
        Names out;
        t_object *e = belvomax::class_doc_entry(class_attr_get(c, gensym("classdescription")), entry);
        long ac = 0;
        t_atom *av = nullptr;
        if (e && atomarray_getatoms(reinterpret_cast<t_atomarray *>(e), &ac, &av) == MAX_ERR_NONE)
            for (long i = 0; i < ac; ++i)
                out.push_back(belvotest::text({av[i]}));
        return out;
    }
    // The "methods" entry is a dictionary with one list of atoms for each message. An undocumented
    // message gives an empty list, and the atoms stay the property of the dictionary.
    static Names method_entry(t_class *c, const char *message)
    {
        auto *d = reinterpret_cast<t_dictionary *>(
            belvomax::class_doc_entry(class_attr_get(c, gensym("classdescription")), "methods"));
        long ac = 0;
        t_atom *av = nullptr;
        Names out;
        if (d && dictionary_getatoms(d, gensym(message), &ac, &av) == MAX_ERR_NONE)
            for (long i = 0; i < ac; ++i)
                out.push_back(belvotest::text({av[i]}));
        return out;
    }
    // The lines from the one equal to first, count of them.
    static Names section(const Names &lines, const std::string &first, size_t count)
    {
        auto it = std::find(lines.begin(), lines.end(), first);
        if (it == lines.end())
            return {"(no line " + first + ")"};
        size_t at = size_t(it - lines.begin());
        return Names(it, lines.begin() + long(std::min(lines.size(), at + count)));
    }
    std::string folder_ = belvotest::temp_dir();
    // the external has its own copy of the library: its pages go to Max's default folder
    void SetUp() override
    {
        Belvo::SetUp();
        // Must come before any "generatexml", as the page is written to the folder set at that
        // moment.
        qlnmax::set_default_folder(folder_);
    }
    void TearDown() override
    {
        qlnmax::set_default_folder("");
        Belvo::TearDown();
    }
};

TEST_F(Documentation, InletsSkippedReadNotDocumentedAndStay)
{
    t_class *c = fresh_class(true);
    // Documenting inlet 2 first makes the list three long and fills the two slots before it.
    belvomax::class_doc_inlet(c, 2, "third");
    EXPECT_EQ(texts_of(c, "inlets"), (Names{"not documented", "not documented", "third"}));
    // A slot keeps its first text: inlet 0 already holds the filler, so "first" is dropped, just
    // as "again" is for the outlet.
    belvomax::class_doc_inlet(c, 0, "first");
    belvomax::class_doc_outlet(c, 0, "out");
    belvomax::class_doc_outlet(c, 0, "again");
    EXPECT_EQ(texts_of(c, "inlets"), (Names{"not documented", "not documented", "third"}));
    EXPECT_EQ(texts_of(c, "outlets"), (Names{"out"}));
    belvomax::class_doc_arg(c, "n", "how many", "int");
    belvomax::class_doc_arg(c, "s", "which", "symbol");
    // Arguments are kept flat, three atoms each, in the order name, description, type.
    EXPECT_EQ(texts_of(c, "arguments"), (Names{"n", "how many", "int", "s", "which", "symbol"}));
}

TEST_F(Documentation, MethodsWithTheirArguments)
{
    t_class *c = fresh_class(true);
    belvomax::class_doc_method(c, "go", "goes.");
    belvomax::class_doc_method_arg(c, "go", "name1", "type1");
    belvomax::class_doc_method_arg(c, "go", "name2", "type2");
    belvomax::class_doc_method_arg(c, "undocumented", "n", "t"); // nothing to add to
    // The description and a number come first, then a name and a type for each argument in the
    // order of the calls.
    EXPECT_EQ(method_entry(c, "go"), (Names{"goes.", "0", "name1", "type1", "name2", "type2"}));
    EXPECT_TRUE(method_entry(c, "undocumented").empty());
}

TEST_F(Documentation, WithoutTheDescriptionAttributeMessagesAreStillRegistered)
{
    t_class *c = fresh_class(false);
    mark();
    belvomax::class_doc_arg(c, "n", "d", "t");
    belvomax::class_doc_inlet(c, 0, "d");
    belvomax::class_doc_method(c, "m", "d");
    belvomax_add_methods(c);
    // Four calls give two posts: the argument and inlet helpers report the missing attribute,
    // while the method helpers do without it silently.
    EXPECT_EQ(posted_texts(), (Names{"belvomax::class_doc_arg no classdescription class attribute",
                                     "belvomax::class_doc_array_add_description no classdescription class attribute"}));
    long n = 0;
    t_messlist *m = class_getmesslist(c, &n);
    Names names;
    // Slot 0 is passed over, so the list starts with the first message that the helpers
    // registered. "m" is absent, since it was documented but never added as a method.
    for (long i = 1; i < n; ++i)
        names.push_back(m[i].m_sym->s_name);
    EXPECT_EQ(names, (Names{"generatexml", "version", "postattributes", "getvalueof", "setvalueof", "preset",
                            "recallpreset", "exportdict", "dumpdict", "dictionary"}));
}

TEST_F(Documentation, FailedRegistrationsArePosted)
{
    t_class *c = fresh_class(true);
    // Both failures are tied to this class and to one message name, so the "int" registration
    // further down still succeeds.
    qlnmax::inject_error("class_addmethod", c, gensym("bang"), MAX_ERR_GENERIC);
    qlnmax::inject_error("class_addmethod", c, gensym("reset"), MAX_ERR_GENERIC);
    mark();
    // Any function address will do, because the method is never called here.
    EXPECT_FALSE(belvomax::class_add_bang(c, reinterpret_cast<method>(&belvomax_init)));
    belvomax_add_reset(c);
    EXPECT_TRUE(belvomax::class_add_long_method(c, reinterpret_cast<method>(&belvomax_init), "n"));
    EXPECT_EQ(posted_texts(), (Names{"error when adding method bang", "error when adding method reset"}));
    // postdspstatus only for a class whose objects carry the flags
    mark();
    // Objects of this class hold a t_object and one pointer, with no room for the flags. The
    // helper must post once and leave the message out.
    belvomax_add_postdspstatus(c);
    EXPECT_EQ(posted().size(), 1u);
    EXPECT_EQ(class_method(c, gensym("postdspstatus")), nullptr);
}

TEST_F(Documentation, MethodNamesFilteredAndNot)
{
    t_object *x = make("qlntest.belvo.names");
    Names names;
    // The filter drops the empty name, "do(it)" and "assist". The same vector is passed to each
    // call and must hold only the latest result, so old names have to be removed.
    GetMethodNames(x, names, true);
    EXPECT_EQ(names, (Names{"bang", "dsp64"}));
    GetMethodNames(x, names, false);
    EXPECT_EQ(names, (Names{"", "bang", "do(it)", "dsp64", "assist"}));
    GetMethodNames(full(), names, true);
    // From the messages that belvomax_add_methods registers, the filter keeps five and hides
    // generatexml, getvalueof, setvalueof, preset and recallpreset.
    EXPECT_EQ(names, (Names{"version", "postattributes", "exportdict", "dumpdict", "dictionary", "dump", "reset",
                            "postdspstatus", "dsp64", "play", "write", "read"}));
}

TEST_F(Documentation, ReadersOfThePage)
{
    t_object *x = full();
    MaxXmlDocumentation doc(x);
    EXPECT_EQ(doc.GetStyleSheet(), "./_c74_ref.xsl");
    EXPECT_EQ(doc.GetCopyright(), belvomax::GetCopyrightText());
    EXPECT_EQ(doc.GetDescription(),
              "<o>qlntest.belvo~</o> plays a buffer~. <br/> Two <o>qlntest.belvo~</o> objects play two.");
    EXPECT_EQ(doc.GetDigest(), "a test of the support library");
    EXPECT_EQ(doc.GetVersion(), "1.2.3");
    // An empty name among the related objects is kept, and it appears on the page as well.
    EXPECT_EQ(doc.GetSeeAlso(), (Names{"buffer~", "groove~", "", "play~"}));
    EXPECT_EQ(doc.GetObjectListOfInletsDescription(), (Names{"not documented", "messages"}));
    Names n, d, t;
    // The three lists run in parallel: name, description and type of one argument share an index.
    doc.GetObjectListOfArguments(n, d, t);
    EXPECT_EQ(n, Names{"buffer"});
    EXPECT_EQ(d, Names{"the buffer~ to play"});
    auto methods = doc.getObjectMethodsDescription();
    // Guards the accesses below, which go up to index 2.
    ASSERT_GE(methods.size(), 3u);
    EXPECT_EQ(methods[0].name, "generatexml");
    EXPECT_EQ(methods[0].arguments.size(), 1u); // slot 0 only
    EXPECT_EQ(methods[2].name, "postattributes");
    ASSERT_EQ(methods[2].arguments.size(), 2u);
    // The first documented argument is at index 1, after slot 0; the page numbers the same
    // argument from 0.
    EXPECT_EQ(methods[2].arguments[1], std::make_pair(std::string("name of the attribute"), std::string("symbol")));

    // a class without documentation: empty lists with the readers' posts
    t_object *names = make("qlntest.belvo.names");
    MaxXmlDocumentation none(names);
    mark();
    EXPECT_TRUE(none.GetObjectListOfInletsDescription().empty());
    EXPECT_TRUE(none.getObjectMethodsDescription().empty());
    // Version and related objects have fallback values and post nothing, so the list of posts
    // below names only the two readers that need the description attribute.
    EXPECT_EQ(none.GetVersion(), "unknown version");
    EXPECT_EQ(none.GetSeeAlso(), Names{""});
    EXPECT_EQ(posted_texts(),
              (Names{"MaxXmlDocumentation::GetObjectListOfInletsDescription no classdescription class attribute",
                     "MaxXmlDocumentation::getObjectMethodsDescription no classdescription class attribute"}));
}

TEST_F(Documentation, ThePageLineByLine)
{
    t_object *x = full();
    send(x, "generatexml");
    const std::string path = folder_ + "/qlntest.belvo~.maxref.xml";
    EXPECT_EQ(posted_texts(), Names{"documentation generated in " + path});
    EXPECT_EQ(belvotest::run("xmllint --noout '" + path + "'"), 0);
    Names lines = belvotest::lines_of(path);
    // The test takes the first twelve and the last three lines by iterator, so the page must be
    // long enough before it goes on.
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(Names(lines.begin(), lines.begin() + 12),
              (Names{"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>", "",
                     "<?xml-stylesheet href=\"./_c74_ref.xsl\" type=\"text/xsl\"?>", "",
                     "<c74object name=\"qlntest.belvo~\">", "\t<digest>", "\t\ta test of the support library",
                     "\t</digest>", "\t<description>",
                     "\t\t<o>qlntest.belvo~</o> plays a buffer~. <br/> Two <o>qlntest.belvo~</o> objects play two.",
                     "\t</description>", ""}));
    EXPECT_EQ(section(lines, "\t\t<metadata name=\"version\">", 3),
              (Names{"\t\t<metadata name=\"version\">", "\t\t1.2.3", "\t\t</metadata>"}));
    // The one text of an inlet serves as both its name and its description, while the digest stays
    // empty.
    EXPECT_EQ(section(lines, "\t<!--INLETS-->", 17),
              (Names{"\t<!--INLETS-->", "\t<inletlist>", "\t\t<inlet id=\"0\" name=\"not documented\">",
                     "\t\t\t<digest>", "\t\t\t</digest>", "\t\t\t<description>", "\t\t\t\tnot documented",
                     "\t\t\t</description>", "\t\t</inlet>", "\t\t<inlet id=\"1\" name=\"messages\">",
                     "\t\t\t<digest>", "\t\t\t</digest>", "\t\t\t<description>", "\t\t\t\tmessages",
                     "\t\t\t</description>", "\t\t</inlet>", "\t</inletlist>"}));
    EXPECT_EQ(section(lines, "\t<!--ARGUMENTS-->", 11),
              (Names{"\t<!--ARGUMENTS-->", "\t<objarglist>",
                     "\t\t<objarg name=\"buffer\" type=\"symbol\" optional=\"1\"> ", "\t\t\t<digest>",
                     "\t\t\t</digest>", "\t\t\t<description>", "\t\t\tthe buffer~ to play", "\t\t\t</description>",
                     "\t\t</objarg>", "\t</objarglist>", ""}));
    // stored attributes only, in alphabetical order
    Names attributes;
    // The prefix with its two tabs is 19 characters long, so the name runs from index 19 to the
    // next quote. The nested attributes are indented by four tabs and do not match.
    for (const std::string &l : lines)
        if (l.rfind("\t\t<attribute name=\"", 0) == 0)
            attributes.push_back(l.substr(19, l.find('"', 19) - 19));
    EXPECT_EQ(attributes, (Names{"a", "b", "c", "keep", "shown"}));
    // Without a description of its own, "c" shows its label "mode" in both the digest and the
    // description.
    EXPECT_EQ(section(lines, "\t\t<attribute name=\"c\" get=\"1\" set=\"1\" type=\"symbol\" size=\"1\">", 14),
              (Names{"\t\t<attribute name=\"c\" get=\"1\" set=\"1\" type=\"symbol\" size=\"1\">", "\t\t\t<digest>",
                     "\t\t\t\tmode", "\t\t\t</digest>", "\t\t\t<description>", "\t\t\t\tmode", "\t\t\t</description>",
                     "\t\t\t<attributelist>",
                     "\t\t\t\t<attribute name=\"default\" get=\"1\" set=\"1\" type=\"symbol\" value=\"none\" />",
                     "\t\t\t\t<attribute name=\"enumvals\" get=\"1\" set=\"1\" type=\"symbol\" value=\"none soft hard\" />",
                     "\t\t\t\t<attribute name=\"label\" get=\"1\" set=\"1\" type=\"symbol\" value=\"mode\" />",
                     "\t\t\t\t<attribute name=\"order\" get=\"1\" set=\"1\" type=\"int\" value=\"3\" />",
                     "\t\t\t</attributelist>", "\t\t</attribute>"}));
    // the description attribute-attribute is the description, and is not listed itself
    EXPECT_EQ(section(lines, "\t\t<attribute name=\"shown\" get=\"1\" set=\"1\" type=\"int\" size=\"1\">", 10)[5],
              "\t\t\t\tvisible although it has an invisible attribute");
    EXPECT_EQ(section(lines, "\t\t<method name=\"postattributes\">", 4),
              (Names{"\t\t<method name=\"postattributes\">", "\t\t\t<arglist>",
                     "\t\t\t\t<arg name=\"name of the attribute\" type=\"symbol\" optional=\"0\" id=\"0\" />",
                     "\t\t\t</arglist>"}));
    // A method without arguments still gets an empty argument list.
    EXPECT_EQ(section(lines, "\t\t<method name=\"generatexml\">", 3),
              (Names{"\t\t<method name=\"generatexml\">", "\t\t\t<arglist>", "\t\t\t</arglist>"}));
    EXPECT_EQ(section(lines, "\t<seealsolist>", 6),
              (Names{"\t<seealsolist>", "\t\t<seealso name=\"buffer~\" />", "\t\t<seealso name=\"groove~\" />",
                     "\t\t<seealso name=\"\" />", "\t\t<seealso name=\"play~\" />", "\t</seealsolist>"}));
    EXPECT_EQ(Names(lines.end() - 3, lines.end()), (Names{"", "</c74object>", ""}));
}

TEST_F(Documentation, ReservedCharactersAreEscapedAndMarkupKept)
{
    // The class name contains all five characters that XML reserves, and it goes into the page and
    // into the file name.
    t_object *x = make("qlntest.odd&<\"'>");
    send(x, "generatexml");
    const std::string path = folder_ + "/qlntest.odd&<\"'>.maxref.xml";
    ASSERT_EQ(posted_texts(), Names{"documentation generated in " + path});
    std::string page = belvotest::read_file(path);
    // The file is named by a pattern because the quotes in its real name would be taken by the
    // shell. xmllint shows that the page is well formed, and the strings below that the texts
    // survived.
    EXPECT_EQ(belvotest::run("xmllint --noout " + folder_ + "/qlntest.odd*.maxref.xml"), 0) << page;
    // In attribute values quotes are escaped along with the other reserved characters; in running
    // text they stay as they are. There <br/> and <m> remain markup, while an unknown tag such as
    // <raw> is turned into text.
    const char *expected[] = {
        "<c74object name=\"qlntest.odd&amp;&lt;&quot;&apos;&gt;\">",
        "\t\todd \"quoted\" &amp; &lt;raw&gt; text, <br/> kept, <m>marked</m> &amp; &amp; kept",
        "\t\tdigest with \" &amp; &lt; &gt; '",
        "\t\t<attribute name=\"x&amp;&lt;&quot;&apos;&gt;y\" get=\"1\" set=\"1\" type=\"int\" size=\"1\">",
        "\t\t\t\t\"gain\" &amp; &lt;level&gt;",
        "\t\t\t\ta &lt; b &amp; c &gt; d 'q'",
        "value=\"&lt;a&gt; &amp;b &quot;c&quot;\" />",
        "\t\t<objarg name=\"n&amp;&lt;&quot;&apos;&gt;\" type=\"int&quot;\" optional=\"1\"> ",
        "\t\t<seealso name=\"x&lt;y\" />",
        "\t\t<method name=\"m&amp;&lt;&quot;&gt;\">",
        "\t\t\t\t<arg name=\"arg&amp;&lt;\" type=\"symbol&quot;&apos;\" optional=\"0\" id=\"0\" />",
        "\t\t\t\tdoes &lt;x&gt; &amp; \"y\"",
        "\t\t1.0 &amp; &lt;beta&gt;",
    };
    // Only the presence of each piece is checked, not its place on the page.
    for (const char *e : expected)
        EXPECT_NE(page.find(e), std::string::npos) << e;
}

TEST_F(Documentation, PagesThatCannotBeWrittenAreReported)
{
    // The slash in the class name points into a folder that does not exist, so the file cannot be
    // created. One post at error level is expected, and no message of success.
    t_object *x = make("qlntest.belvo/../path");
    send(x, "generatexml");
    auto p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].level, qlnmax::Level::Error);
    EXPECT_EQ(p[0].text, "could not create qlntest.belvo/../path.maxref.xml");

    // Here the name is good and the folder is missing; the post then gives the whole path.
    qlnmax::set_default_folder(folder_ + "/missing");
    send(full(), "generatexml");
    p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].text, "could not create " + folder_ + "/missing/qlntest.belvo~.maxref.xml");

    // a folder of the library's own setting
    qlnmax::set_default_folder(folder_);
    EXPECT_EQ(MaxXmlDocumentation(full()).GetPath(), folder_ + "/qlntest.belvo~.maxref.xml");
    // The library's own folder takes precedence over Max's default one. Only the path is asked
    // for, so nothing is written there. The setting acts on the test's copy of the library, not on
    // the external's.
    belvomax::SetDocumentationFolder("/elsewhere");
    EXPECT_EQ(MaxXmlDocumentation(full()).GetPath(), "/elsewhere/qlntest.belvo~.maxref.xml");
    // TearDown resets only the default folder, so the library's setting has to be cleared here or
    // it would carry over to later tests.
    belvomax::SetDocumentationFolder("");
}

} // namespace
