// Attribute helpers on the test external's objects: attribute-attribute readings, the three
// orders of names, the stored attributes, resetting and posting, values as text, and every
// failing Max call reported with its code's text.
#include "belvo_fixture.h"

#include "belvomax/MaxAttribute.h"

#include <functional>

namespace {

using Names = std::vector<std::string>;
// Exercises the attribute helpers against live objects of the test external, comparing both what
// they return and what they post. Each test makes its own object through the fixture, which loads
// the classes afresh beforehand and starts counting posts once the object exists. Tests that look
// at posts call mark() again after any preparation, so that just the calls under test are counted.
// The last test makes chosen attribute readings fail and checks the neutral answer together with
// the level and text of the post.
class Attributes : public belvotest::Belvo {};

TEST_F(Attributes, AttributeAttributesReadAsText)
{
    t_object *x = full();
    struct Case {
        // The fallback "-" is no attribute's value here, so a result of "-" shows that the
        // fallback was taken.
        const char *attr, *attrattr, *fallback, *expected;
    } cases[] = {
        {"a", "third", "-", "0.33"},   // a float: two decimals
        {"keep", "default", "-", "7"}, // an integer
        {"b", "default", "-", "1"},    // a list: its first atom
        {"a", "label", "-", "gain"},   // a symbol
        {"a", "units", "-", "-"},      // none: the fallback
        {"nothing", "label", "-", "-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaxAttribute(x, c.attr).GetValueOf(gensym(c.attrattr), c.fallback), c.expected)
            << c.attr << " " << c.attrattr;
    EXPECT_TRUE(MaxAttribute(x, "a").HasLabel());
    EXPECT_FALSE(MaxAttribute(x, "a").HasUnits());
    // The wrapper of a missing attribute is null, yet GetValueOf could still be called on it in
    // the last row above and gave the fallback.
    EXPECT_TRUE(MaxAttribute(x, "nothing").IsNull());
    EXPECT_STREQ(MaxAttribute(x, "b").GetTypeName(), "int");
    EXPECT_STREQ(MaxAttribute(x, "c").GetTypeName(), "symbol");
    EXPECT_STREQ(MaxAttribute(x, "a").GetTypeName(), "unknown"); // "float32" is not "float"
    // Opaque to the user for setting and for getting are separate flags; this attribute has just
    // the first.
    EXPECT_TRUE(MaxAttribute(x, "opaque").IsSetOpaqueUser());
    EXPECT_FALSE(MaxAttribute(x, "opaque").IsGetOpaqueUser());
    EXPECT_TRUE(MaxAttribute(x, "varname").IsBoxAttribute());
    EXPECT_TRUE(MaxAttribute(x, "_parameter_longname").IsParameterAttribute());
    // The OR is false only if both answers are, so one check covers the two.
    EXPECT_FALSE(MaxAttribute(x, "a").IsBoxAttribute() || MaxAttribute(x, "a").IsParameterAttribute());
}

TEST_F(Attributes, EnumChoicesAndTheirFaults)
{
    t_object *x = full();
    Names choices;
    MaxAttribute(x, "c").GetEnumChoices(choices, "d");
    EXPECT_EQ(choices, (Names{"none", "soft", "hard"}));
    // choices still holds three names from the call before, so this also shows that the list is
    // replaced and not appended to.
    MaxAttribute(x, "a").GetEnumChoices(choices, "d");
    EXPECT_EQ(choices, (Names{"d"}));
    // set on this object only: a number among the choices
    ASSERT_EQ(object_attr_addattr_parse(x, "a", "enumvals", gensym("long"), 0, "1 x"), MAX_ERR_NONE);
    // Counts from after the set-up above, leaving the posts of GetEnumChoices alone.
    mark();
    MaxAttribute(x, "a").GetEnumChoices(choices, "d");
    // The number 1 becomes an empty name and keeps its place, so "x" is still the second choice.
    EXPECT_EQ(choices, (Names{"", "x"}));
    EXPECT_EQ(posted_texts(), (Names{"enumvals attribute with an atom that is not a symbol ??"}));
}

TEST_F(Attributes, InvisibleOneHidesAndTwoShows)
{
    t_object *x = full();
    EXPECT_TRUE(MaxAttribute(x, "secret").IsInvisible());
    EXPECT_FALSE(MaxAttribute(x, "shown").IsInvisible());
    EXPECT_EQ(GetNumberOfAttributes(x), 14);
    // the four documentation attributes and "secret" are invisible
    EXPECT_EQ(GetNumberOfVisibleAttributes(x), 9);
}

TEST_F(Attributes, NamesInTheThreeOrders)
{
    t_object *ab = make("qlntest.belvo.ab");
    Names names;
    GetAttributeNames(ab, names, kAttributesAsRegistered);
    EXPECT_EQ(names, (Names{"classdescription", "classdigest", "classseealso", "externalversion", "a", "b"}));
    GetAttributeNames(ab, names, kAttributesAlphabetical);
    EXPECT_EQ(names, (Names{"a", "b", "classdescription", "classdigest", "classseealso", "externalversion"}));
    GetAttributeNames(ab, names, kAttributesByOrder);
    // Stops the test on a wrong size, since the lines below index into the list.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "b"); // order 1
    EXPECT_EQ(names[1], "a"); // order 2, then the ones without order

    // orders 3, none and 1
    t_object *x = full();
    Names some{"c", "keep", "b"};
    // Sorts in place, and "keep", having no order, goes behind the ones that have one.
    SortAttributeNamesByOrder(x, some);
    EXPECT_EQ(some, (Names{"b", "c", "keep"}));
}

TEST_F(Attributes, StoredAttributesLeaveOutHiddenOpaqueBoxParameterAndEmptyOnes)
{
    t_object *x = full();
    Names names;
    GetStateAttributeNames(x, names);
    EXPECT_EQ(names, (Names{"a", "b", "c", "keep", "shown"}));
    EXPECT_EQ(GetNumberOfAtomsNeededToStoreAttribute(x, "b"), 2);
    // An attribute without a value needs no atoms, which is also why "empty" is missing from the
    // stored names above.
    EXPECT_EQ(GetNumberOfAtomsNeededToStoreAttribute(x, "empty"), 0);
    // "b" holds two atoms and a, c, keep and shown one each: 2 + 4 = 6.
    EXPECT_EQ(GetNumberOfAtomsNeededToStoreAttributes(x, names), 6);
}

TEST_F(Attributes, ResetKeepsDontresetUnlessForcedAndWarnsWithoutDefault)
{
    t_object *x = full();
    EXPECT_EQ(value_text(x, "a"), "0.5");
    EXPECT_EQ(value_text(x, "keep"), "0"); // never reset, not even at creation
    // Both values are moved off their starting points first; otherwise a reset that did nothing
    // would pass.
    object_attr_setvalueof(x, gensym("a"), 1, belvotest::atoms("0.25").data());
    object_attr_setvalueof(x, gensym("keep"), 1, belvotest::atoms("3").data());
    ResetAllAttributesToDefault(x);
    EXPECT_EQ(value_text(x, "a"), "0.5");
    EXPECT_EQ(value_text(x, "keep"), "3");
    // The third argument forces the reset in spite of dontreset: without it "keep" stays at 3,
    // with it the value goes to its default, 7.
    ResetAttributeToDefault(x, "keep", false, true);
    EXPECT_EQ(value_text(x, "keep"), "3");
    ResetAttributeToDefault(x, "keep", true, true);
    EXPECT_EQ(value_text(x, "keep"), "7");

    mark();
    // The fourth argument asks for the warning about a missing default. Of these three calls the
    // second is silent, so two posts are expected; the unknown name is an error, not a warning.
    ResetAttributeToDefault(x, "shown", false, true);
    ResetAttributeToDefault(x, "shown", false, false);
    ResetAttributeToDefault(x, "zz", false, true);
    auto p = posted();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].level, qlnmax::Level::Warning);
    EXPECT_EQ(p[0].text, "attribute shown doesnt have a default value");
    EXPECT_EQ(p[1].level, qlnmax::Level::Error);
    EXPECT_EQ(p[1].text, "no attribute zz");
}

TEST_F(Attributes, AtomsAsText)
{
    struct Case {
        // Each atom is followed by a space, the last one too. A whole float keeps its point, so
        // "2." can still be told from the integer 2.
        const char *atoms, *text;
    } cases[] = {{"1 2.5 abc", "1 2.5 abc "}, {"2.", "2. "}, {"0.", "0. "}, {"-3 0.125", "-3 0.125 "}, {"", ""}};
    for (const Case &c : cases) {
        // Filled beforehand so that the row without atoms proves the text is cleared.
        std::string t = "stale";
        std::vector<t_atom> a = belvotest::atoms(c.atoms);
        AtomsToText(long(a.size()), a.data(), t);
        EXPECT_EQ(t, c.text) << c.atoms;
    }
}

TEST_F(Attributes, PostingValues)
{
    t_object *x = full();
    // Posts a count and then one line for each attribute, the same five that
    // GetStateAttributeNames gives.
    PostValueOfAllAttributes(x);
    EXPECT_EQ(posted_texts(), (Names{"found 5 attributes", "a : 0.5 ", "b : 1 2 ", "c : none ", "keep : 0 ",
                                     "shown : 0 "}));
    mark();
    PostValueOfAttribute(x, "zz");
    PostValueOfAttribute(x, "empty"); // no atom: nothing
    double d[] = {1, 0.5};
    float f[] = {2.5f};
    PostDoubles(x, d, 2, "d");
    PostFloats(x, f, 1, "f");
    // A count of zero posts nothing, not even the title, so five calls leave three texts.
    PostFloats(x, f, 0, "none");
    EXPECT_EQ(posted_texts(), (Names{"no attribute zz", "d : 1. 0.5 ", "f : 2.5 "}));
}

TEST_F(Attributes, TypedSetters)
{
    t_object *x = full();
    EXPECT_EQ(SetAttributeLong(x, gensym("keep"), 9), MAX_ERR_NONE);
    EXPECT_EQ(SetAttributeFloat(x, gensym("a"), 0.75f), MAX_ERR_NONE);
    EXPECT_EQ(value_text(x, "keep") + " " + value_text(x, "a"), "9 0.75");
    EXPECT_EQ(SetAttributeFloatFromDouble(x, gensym("a"), 0.1), MAX_ERR_NONE);
    // The double is narrowed to float on its way in, so what comes back is about 0.100000001 and a
    // comparison with 0.1 itself would fail.
    EXPECT_EQ(value(x, "a")[0].a_w.w_float, double(0.1f));
    EXPECT_NE(SetAttributeLong(x, gensym("zz"), 1), MAX_ERR_NONE);
}

// Each failing reading posts its text with the code's name and gives its neutral answer.
TEST_F(Attributes, FailingReadingsPostTheirCode)
{
    t_object *x = full();
    // A label or a default is read from the attribute's own object, while an attribute's value is
    // read from x. The failure has to be set on whichever of the two the helper asks.
    t_object *a = MaxAttribute(x, "a").GetObject();
    t_object *keep = MaxAttribute(x, "keep").GetObject();
    const char *get = "object_attr_getvalueof";
    struct Case {
        const void *object;
        const char *name;
        // The row with -7 has a code without a name and expects "unknown MAX_ERR" in its post.
        t_max_err code;
        std::function<void()> call;
        // Failures inside MaxAttribute are expected as plain posts, those in the free functions as
        // bugs.
        qlnmax::Level level;
        const char *post;
    } cases[] = {
        {a, "label", MAX_ERR_INVALID_PTR, [&] { EXPECT_EQ(MaxAttribute(x, "a").GetLabel("f"), "f"); },
         qlnmax::Level::Post, "MaxAttribute::GetValueOf : MAX_ERR_INVALID_PTR in object_attr_getvalueof (label a)"},
        {a, "invisible", MAX_ERR_OUT_OF_MEM, [&] { EXPECT_FALSE(MaxAttribute(x, "a").IsInvisible()); },
         qlnmax::Level::Post, "MaxAttribute::IsInvisible : MAX_ERR_OUT_OF_MEM in object_attr_getvalueof"},
        {keep, "dontreset", MAX_ERR_DUPLICATE, [&] { EXPECT_TRUE(MaxAttribute(x, "keep").CanBeReset()); },
         qlnmax::Level::Post, "MaxAttribute::CanBeReset : MAX_ERR_DUPLICATE in object_attr_getvalueof"},
        {a, "enumvals", -7,
         [&] {
             Names c;
             MaxAttribute(x, "a").GetEnumChoices(c, "d");
             EXPECT_EQ(c, Names{"d"});
         },
         qlnmax::Level::Post, "MaxAttribute::GetEnumChoices : unknown MAX_ERR in object_attr_getvalueof"},
        {x, "b", MAX_ERR_GENERIC, [&] { EXPECT_EQ(GetNumberOfAtomsNeededToStoreAttribute(x, "b"), 0); },
         qlnmax::Level::Bug,
         "GetNumberOfAtomsNeededToStoreAttribute : MAX_ERR_GENERIC in object_attr_getvalueof (b)"},
        {a, "default", MAX_ERR_INVALID_PTR, [&] { ResetAttributeToDefault(x, "a", true, true); },
         qlnmax::Level::Bug, "ResetAttributeToDefault : MAX_ERR_INVALID_PTR in object_attr_getvalueof default a"},
        {x, "c", MAX_ERR_OUT_OF_MEM, [&] { PostValueOfAttribute(x, "c"); }, qlnmax::Level::Bug,
         "PostValueOfAttribute : MAX_ERR_OUT_OF_MEM in object_attr_getvalueof (c)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.post);
        // Set before mark() and the call, so the single post counted below belongs to this
        // failure.
        qlnmax::inject_error(get, c.object, gensym(c.name), c.code);
        mark();
        c.call();
        auto p = posted();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].level, c.level);
        EXPECT_EQ(p[0].text, c.post);
    }
    // the order: asked whether there is one (that reading goes through), then read
    qlnmax::inject_error(get, a, gensym("order"), MAX_ERR_INVALID_PTR, 1, 1);
    mark();
    EXPECT_EQ(MaxAttribute(x, "a").GetOrder(), 0);
    EXPECT_EQ(posted_texts(), Names{"Error in MaxAttribute::GetOrder : MAX_ERR_INVALID_PTR"});
    // The injected failure is used up, so the real order appears; the 0 above came from the
    // failure and not from the attribute.
    EXPECT_EQ(MaxAttribute(x, "a").GetOrder(), 2);
}

} // namespace
