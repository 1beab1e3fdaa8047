// belvomax: argument clipping and its posts, the start-up with its keyword table, and the
// texts of Max error codes.
#include "belvomax/belvomax.h"

#include "max/max_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Runs first when the whole program runs; alone under ctest it has a process of its own.
TEST(BelvomaxStartUp, TablesAreNullUntilTheStartUp)
{
    // Checks the argument clipping, the symbol tables and the error texts of belvomax. The two
    // tables are global to the process and nothing here sets them back to null, so this check
    // holds only while belvomax_init() has not yet run. The clipping tests use a fixture with a
    // bare named object to post from, and compare the value returned with the posts that were
    // added. The table test calls the start-up twice to show that the second call changes nothing.
    EXPECT_EQ(_belvomax_symbols, nullptr);
    EXPECT_EQ(_common_symbols, nullptr);
}

struct Thing {
    t_object ob;
};

class Clip : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        // Static, so the class is made once for the process, while each test gets a new object
        // from it.
        static t_class *c = class_new("test.thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
        x = static_cast<t_object *>(object_alloc(c));
        qlnmax::set_object_name(x, "p");
    }
    void TearDown() override { qlnmax::reset(); }
    t_object *x = nullptr;
};

TEST_F(Clip, ValuesOutsideTheBoundsAreClippedWithOneError)
{
    struct Case {
        const char *name;
        double value, minimum, maximum, result;
        const char *post; // null: nothing posted
    } cases[] = {
        {"channels", 0.5, 1, 256, 1, "argument channels too small (set to 1.000000)"},
        {"window size", 100000, 64, 65536, 65536, "argument window size too big (set to 65536.000000)"},
        {"channels", 1, 1, 256, 1, nullptr},
        {"channels", 256, 1, 256, 256, nullptr},
        {"oversamp", 4, 3, 64, 4, nullptr},
        // crossed bounds: the lower one is tested first
        {"a", 7, 10, 5, 10, "argument a too small (set to 10.000000)"},
        {"a", 10, 10, 5, 5, "argument a too big (set to 5.000000)"},
        {"a", 12, 10, 5, 5, "argument a too big (set to 5.000000)"},
        {"frequency oversampling", -0.25, 0, 3, 0, "argument frequency oversampling too small (set to 0.000000)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        // Posts pile up over the rows, so each row compares with the count just before its call.
        size_t before = qlnmax::posts().size();
        // Exact comparison works because the result is either the value itself or one of the
        // bounds. In the crossed row with 7, the result is 10 although that exceeds the maximum 5:
        // after one clip the other bound is not tested.
        EXPECT_EQ(belvomax::clip_argument(x, c.name, c.value, c.minimum, c.maximum), c.result);
        auto p = qlnmax::posts();
        if (!c.post) {
            EXPECT_EQ(p.size(), before);
            continue;
        }
        ASSERT_EQ(p.size(), before + 1);
        EXPECT_EQ(p.back().level, qlnmax::Level::Error);
        EXPECT_EQ(p.back().object_name, "p");
        EXPECT_EQ(p.back().text, c.post);
    }
}

TEST_F(Clip, ANotANumberPassesUnchangedAndSilently)
{
    // Comparisons with NaN are false, so neither bound catches it. EXPECT_EQ could not be used, as
    // NaN does not equal itself.
    EXPECT_TRUE(std::isnan(belvomax::clip_argument(x, "v", std::nan(""), 0, 1)));
    EXPECT_TRUE(qlnmax::posts().empty());
}

TEST(BelvomaxStartUp, TheKeywordTableHoldsEachKeywordInItsSlot)
{
    belvomax_init();
    ASSERT_NE(_belvomax_symbols, nullptr);
    // The view as an array below needs the struct to be exactly 414 pointers long.
    static_assert(sizeof(t_belvomax_symbols) == 414 * sizeof(t_symbol *), "414 slots");
    const t_symbol *const *slot = reinterpret_cast<const t_symbol *const *>(_belvomax_symbols);
    struct Case {
        int index;
        const char *text;
    } cases[] = {{0, "active"}, {47, ","}, {82, ""}, {34, "buffer~"}, {413, "annotation_name"}};
    // gensym gives the same pointer for the same text, so comparing pointers compares names.
    for (const Case &c : cases)
        EXPECT_EQ(slot[c.index], gensym(c.text)) << c.index;
    for (int i = 0; i < 414; ++i)
        ASSERT_NE(slot[i], nullptr) << i;
    EXPECT_EQ(_belvomax_symbols->s_invisible, gensym("invisible"));
    EXPECT_EQ(_belvomax_symbols->s_empty, gensym(""));
    EXPECT_EQ(_belvomax_symbols->s_KEMAR, gensym("KEMAR"));
    // Names differing just in case are separate symbols.
    EXPECT_NE(_belvomax_symbols->s_kemar, _belvomax_symbols->s_KEMAR);

    EXPECT_EQ(_common_symbols->s_dictionary, gensym("dictionary"));
    EXPECT_EQ(_common_symbols->s_dumpout, gensym("dumpout"));
    EXPECT_EQ(_common_symbols->s_list, gensym("list"));

    t_belvomax_symbols *first = _belvomax_symbols;
    belvomax_init(); // again: the same table, the same symbols
    EXPECT_EQ(_belvomax_symbols, first);
    EXPECT_EQ(_belvomax_symbols->s_sizeinsamps, gensym("sizeinsamps"));
}

TEST(BelvomaxErrors, EachCodeHasItsText)
{
    struct Case {
        t_max_err code;
        const char *text;
    } cases[] = {{0, "MAX_ERR_NONE"},         {-1, "MAX_ERR_GENERIC"},   {-2, "MAX_ERR_INVALID_PTR"},
                 {-3, "MAX_ERR_DUPLICATE"},   {-4, "MAX_ERR_OUT_OF_MEM"}, {-5, "unknown MAX_ERR"},
                 {7, "unknown MAX_ERR"}};
    for (const Case &c : cases)
        EXPECT_STREQ(belvomax::error_code_text(c.code), c.text) << c.code;
}

} // namespace
