// Without its image resource the package's splash window has a fixed 300 x 150 size, centred in
// the work area, and its image box draws nothing (a process of its own: the image is loaded
// once, when the external is).
#include "centroid_fixture.h"
#include "qiv_splash.h"

namespace {

TEST(SplashWithoutImage, TheWindowIsSizedAndCentredWithoutAnImageAndDrawsNothing)
{
    qlnmax::reset();
    qlnmax::add_external_folder(QLN_TEST_EXTERNALS);
    gensym("qiv_descriptors_post_string")->s_thing = nullptr;
    qlnmax::set_display({0, 0, 1280, 800}, {0, 22, 1280, 778});
    t_object *x;
    {
        qlnmax::Context main(qlnmax::Role::Main, 0);
        x = static_cast<t_object *>(object_new_typed(CLASS_BOX, gensym("qiv.centroid~"), 0, nullptr));
    }
    ASSERT_NE(x, nullptr);
    auto *s = reinterpret_cast<t_qiv_splash *>(object_attr_getobj(x, gensym("splash")));
    qlnmax::run_due_tasks(1000);
    qlnmax::run_qelems(1000);
    ASSERT_NE(s->s_window, nullptr);
    std::vector<qlnmax::UiCall> made;
    for (auto &c : qlnmax::ui_calls())
        if (c.call == "jpatcher")
            made.push_back(c);
    ASSERT_EQ(made.size(), 1u);
    ASSERT_GE(made[0].atoms.size(), 5u);
    const double want[] = {1280 * 0.5 - 150, 22 + 778 * 0.5 - 75, 300, 150};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(atom_getfloat(&made[0].atoms[size_t(1 + i)]), want[i]) << i;
    ASSERT_NE(s->s_image, nullptr);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(s->s_image)->b_rect.width, 300);
    EXPECT_EQ(reinterpret_cast<t_jbox *>(s->s_image)->b_rect.height, 150);
    const size_t n = qlnmax::ui_calls().size();
    qlnmax::paint_box(s->s_image);
    EXPECT_EQ(qlnmax::ui_calls().size(), n);
    qlnmax::reset();
}

} // namespace
