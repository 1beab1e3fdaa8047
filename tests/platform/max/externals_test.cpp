// Stand-in: externals are loaded from their folders on first use, run main once, export
// nothing else, and two of them never share their inner symbols.
#include "max/max_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

class Externals : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        qlnmax::add_external_folder(QLN_TEST_EXTERNALS);
    }
    void TearDown() override { qlnmax::reset(); }
};

TEST_F(Externals, TwoExternalsKeepTheirOwnSymbolsOfOneName)
{
    for (const char *c : {"qlntest.twin1", "qlntest.twin2", "qlntest.twin1"})
        ASSERT_NE(object_new_typed(CLASS_BOX, gensym(c), 0, nullptr), nullptr) << c;
    auto p = qlnmax::posts();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].text, "value 1, made 1");
    EXPECT_EQ(p[1].text, "value 2, made 1");
    EXPECT_EQ(p[2].text, "value 1, made 2");

    // loaded once, and main is all that an external shows
    std::string path = std::string(QLN_TEST_EXTERNALS) + "/qlntest.twin1.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(dlsym(h, "main"), nullptr);
    EXPECT_EQ(dlsym(h, "twin_value"), nullptr);
    EXPECT_EQ(dlsym(h, "twin_counter"), nullptr);
    dlclose(h); // drops only the reference taken here
}

TEST_F(Externals, AClassWithoutItsExternalIsReported)
{
    std::string why;
    EXPECT_FALSE(qlnmax::load_class(gensym("qlntest.none"), &why));
    EXPECT_EQ(why, "no external qlntest.none.so in the externals folders");
    EXPECT_FALSE(qlnmax::load_class(gensym("../qlntest.twin1"), &why));
    EXPECT_EQ(why, "a class name cannot name a path");
    EXPECT_TRUE(qlnmax::load_class(gensym("qlntest.twin2"), &why));
    EXPECT_EQ(class_findbyname(CLASS_NOBOX, gensym("Kelo")), nullptr);
    EXPECT_EQ(object_new_typed(CLASS_BOX, gensym("kelo"), 0, nullptr), nullptr);
}

} // namespace
