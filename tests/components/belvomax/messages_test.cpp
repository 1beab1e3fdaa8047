// Messages of atoms and the one-call outlet helpers, sent through the dump outlet of the test
// external's object, and the version text.
#include "belvo_fixture.h"

#include "belvomax/MaxMessage.h"
#include "belvomax/handlers.h"

namespace {

using Names = std::vector<std::string>;
class Messages : public belvotest::Belvo {};

MaxMessage message_of(const std::string &text)
{
    MaxMessage m;
    std::vector<t_atom> a = belvotest::atoms(text);
    m.Append(long(a.size()), a.data());
    return m;
}

// GetText puts a space after each atom, the last included, so the expected texts end in one.
std::string text_of(const MaxMessage &m)
{
    std::string t;
    m.GetText(t);
    return t;
}

TEST_F(Messages, VersionText) { EXPECT_EQ(GetVersionText(), "7.0.1"); }

TEST_F(Messages, MatchesComparesTheFirstAtomsTypes)
{
    // "n" takes an integer or a float, "f" a float only, so "3 3" fails "nf" at its second atom.
    // Extra atoms are allowed, missing ones are not, an unknown letter never matches and an empty
    // format always does.
    struct Case {
        const char *atoms, *format;
        bool matches;
    } cases[] = {
        {"3 2.5", "nf", true},  {"2.5 2.5", "nf", true}, {"3 3", "nf", false},   {"abc 1 2. x", "s", true},
        {"abc", "ss", false},   {"", "s", false},        {"1", "i", true},       {"1", "l", true},
        {"1.", "i", false},     {"1 x", "iq", false},    {"x 1 2.", "sif", true}, {"1", "", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(message_of(c.atoms).Matches(c.format), c.matches) << c.atoms << " / " << c.format;
}

TEST_F(Messages, AppendFormsAndFormats)
{
    // The 2 adds no atoms of its own; nine are appended, so the message has to grow past it.
    MaxMessage m(2);
    m.Append(3).Append(t_atom_long(4)).Append(1.5f).Append(0.1).Append(gensym("s")).Append("t").Append(true);
    AppendComma(Append(m, false));
    EXPECT_EQ(text_of(m), "3 4 1.5 0.1 s t 1 0 , ");
    EXPECT_EQ(m.GetAtoms()[3].a_w.w_float, double(0.1f)); // doubles are narrowed

    MaxMessage f;
    // Returns 3 although two atoms are appended, so the result is not the number of atoms added.
    EXPECT_EQ(f.AppendFormatted("ixs", 3, 7, gensym("skipped?"), gensym("z")), 3);
    // "x" reads nothing: the second value goes to "s"
    ASSERT_EQ(f.GetSize(), 2);
    EXPECT_EQ(text_of(f), "7 skipped? ");
    f.Clear();
    // The count of 2 covers the letters, not the selector: "s" is never reached, and no argument
    // is given for it.
    f.AppendSelectorFormatted(gensym("sel"), "lfs", 2, 8L, 2.25);
    EXPECT_EQ(text_of(f), "sel 8 2.25 ");
    MaxMessage copy(f);
    // Source and target are the same array, which may move as it grows; the three atoms still have
    // to double to six.
    copy.Append(copy);
    EXPECT_EQ(copy.GetSize(), 6);
    copy = copy;
    EXPECT_EQ(copy.GetSize(), 6);
    double d[] = {1, 2};
    float fl[] = {0.5f};
    copy.Clear();
    copy.AppendDoubles(d, 2).AppendFloats(fl, 1).AppendDoubles(d, 0);
    EXPECT_EQ(text_of(copy), "1. 2. 0.5 ");
}

TEST_F(Messages, OutletsAndPosts)
{
    t_object *x = full();
    void *out = GetDumpOutlet(x);
    ASSERT_NE(out, nullptr);
    MaxMessage m = message_of("1 2 abc");
    // The flag true clears the message after sending, and false keeps it for the next call.
    m.OutletList(out, true);
    EXPECT_EQ(m.GetSize(), 0);
    m.OutletAtoms(out, false); // empty: nothing
    m.OutletAnything(out, gensym("sel"), false);
    m = message_of("first 2");
    // The first atom becomes the selector, while OutletAnything below sends all atoms behind the
    // selector it is given.
    m.OutletAtoms(out, false);
    m.OutletAnything(out, gensym("sel"), true);
    m.OutletAnythingSingleMessage(out, gensym("none"), "i", 0); // count 0: nothing, stays empty
    EXPECT_EQ(m.GetSize(), 0);
    m.OutletAnythingSingleMessage(out, gensym("one"), "if", 2, 5, 0.5);
    // "x" consumes no argument, so 6 goes to atom 1, and atom 0 is still the 5 of the message
    // before.
    m.OutletAnythingSingleMessage(out, gensym("two"), "xi", 2, 6); // atom 0 stays as it was
    auto s = sent();
    Names got;
    for (const auto &r : s)
        got.push_back(qlnmax::atoms_text(r.selector, r.atoms));
    EXPECT_EQ(got, (Names{"list 1 2 abc", "first 2", "sel first 2", "one 5 0.5", "two 5 6"}));

    mark();
    m = message_of("1 2.");
    m.Post(false);
    m.PostWithLabel(x, "%s label", true);
    // The labelled post has already cleared the message, so this one posts an empty line.
    m.Post(true);
    EXPECT_EQ(posted_texts(), (Names{"1 2. ", "%s label : 1 2. ", ""}));
    EXPECT_EQ(posted()[1].object, x);
    EXPECT_EQ(posted()[0].object, nullptr);
}

TEST_F(Messages, OneCallOutputs)
{
    t_object *x = full();
    void *out = GetDumpOutlet(x);
    OutletAnythingFormatted(out, gensym("f"), "isf", 3, 1, gensym("a"), 2.5);
    OutletAnythingFormatted(out, gensym("empty"), "", 0);
    mark();
    // a letter outside the four is skipped with a warning, never sent unset
    OutletAnythingFormatted(out, gensym("g"), "iqi", 3, 1, 2);
    EXPECT_EQ(posted_texts(), (Names{"unexpected format letter 'q' in OutletAnythingFormatted"}));
    double d[] = {0.25, 4};
    float f[] = {1.5f};
    t_atom_long l[] = {-1, 7};
    OutletDoubles(out, gensym("d"), 2, d);
    OutletFloats(out, gensym("fl"), 1, f);
    OutletLongs(out, gensym("l"), 2, l);
    DumpLongs(x, gensym("dl"), 1, l);
    Names got;
    // Reads the full record, since mark() above would hide the first two messages from sent().
    for (const auto &r : qlnmax::outlet_messages())
        got.push_back(qlnmax::atoms_text(r.selector, r.atoms));
    EXPECT_EQ(got, (Names{"f 1 a 2.5", "empty", "g 1 2", "d 0.25 4", "fl 1.5", "l -1 7", "dl -1"}));
}

} // namespace
