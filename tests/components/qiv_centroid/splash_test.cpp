// qiv.centroid~'s package on the scheduler's logical time: credits posted once per run, the
// first instance's show clock 1000 ms after it, double-click and "open" reaching only a
// controller, and freeing an instance cancelling its controller's clocks.
#include "centroid_fixture.h"
#include "qiv_splash.h"

#include <algorithm>

namespace {

using qivtest::CentroidFixture;
using State = qlnmax::ScheduledCall::State;

class Splash : public CentroidFixture {
protected:
    void SetUp() override
    {
        CentroidFixture::SetUp();
        gensym("qiv_descriptors_post_string")->s_thing = nullptr; // a new run of Max
    }
    static long credit_posts()
    {
        auto p = qlnmax::posts();
        return long(std::count_if(p.begin(), p.end(), [](const qlnmax::PostRecord &r) {
            return r.text.find("qiv.descriptors v1.0gm3") != std::string::npos;
        }));
    }
    static t_object *controller(t_qiv_centroid *x) { return object_attr_getobj(x, gensym("splash")); }
    // the scheduler's log of the controllers' clocks (the log keeps pointers, never read)
    static std::vector<qlnmax::ScheduledCall> calls(std::vector<t_object *> controllers)
    {
        std::vector<qlnmax::ScheduledCall> out;
        for (const auto &c : qlnmax::scheduled_calls())
            for (t_object *o : controllers) {
                auto *sp = reinterpret_cast<t_qiv_splash *>(o);
                if (c.object == sp->s_showclock || c.object == sp->s_smoothclock)
                    out.push_back(c);
            }
        return out;
    }
};

TEST_F(Splash, TwoInstancesPostTheCreditsOnceAndOnlyTheFirstShowsAfterASecond)
{
    t_qiv_centroid *a, *b;
    {
        qlnmax::Context main(qlnmax::Role::Main, 0);
        a = outside();
        b = inside();
    }
    ASSERT_NE(controller(a), nullptr);
    ASSERT_NE(controller(b), nullptr);
    EXPECT_NE(controller(a), controller(b));
    EXPECT_EQ(object_classname(controller(a)), gensym("qiv.splash"));
    EXPECT_EQ(credit_posts(), 1);
    EXPECT_NE(gensym("qiv_descriptors_post_string")->s_thing, nullptr);
    auto c = calls({controller(a), controller(b)});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].object, reinterpret_cast<t_qiv_splash *>(controller(a))->s_showclock);
    EXPECT_DOUBLE_EQ(c[0].due, 1000);
    EXPECT_FALSE(qlnmax::run_due_tasks(999.9));
    EXPECT_TRUE(qlnmax::run_due_tasks(1000));
    // the show runs in the main thread, deferred from the scheduler
    EXPECT_TRUE(qlnmax::qelems_pending());
    EXPECT_TRUE(qlnmax::run_qelems(1000));
    // a later instance in the same run posts nothing and shows nothing by itself
    qlnmax::Context main(qlnmax::Role::Main, 1500);
    t_qiv_centroid *late = outside();
    EXPECT_NE(controller(late), nullptr);
    EXPECT_EQ(credit_posts(), 1);
    EXPECT_EQ(calls({controller(a), controller(b), controller(late)}).size(), 1u);
}

TEST_F(Splash, DoubleClickOpensTheControllerAndOpenIgnoresOtherObjects)
{
    t_qiv_centroid *x = outside();
    qlnmax::run_qelems(0);
    auto dblclick = (void (*)(void *))class_method(x->x_obj.z_ob.o_class, gensym("dblclick"));
    ASSERT_NE(dblclick, nullptr);
    dblclick(x);
    EXPECT_TRUE(qlnmax::qelems_pending());
    qlnmax::run_qelems(0);
    while (qlnmax::run_qelems(0)) {
    }
    // "open" with no atom, a number, or an object that is not a controller: nothing deferred
    t_qiv_centroid *other = outside();
    t_atom a[1];
    object_method_typed(controller(x), gensym("open"), 0, nullptr, nullptr);
    atom_setlong(a, 5);
    object_method_typed(controller(x), gensym("open"), 1, a, nullptr);
    atom_setobj(a, other);
    object_method_typed(controller(x), gensym("open"), 1, a, nullptr);
    EXPECT_FALSE(qlnmax::qelems_pending());
    atom_setobj(a, controller(other));
    object_method_typed(controller(x), gensym("open"), 1, a, nullptr);
    EXPECT_TRUE(qlnmax::qelems_pending());
}

TEST_F(Splash, FreeingTheInstanceCancelsItsControllersClocks)
{
    t_qiv_centroid *x;
    {
        qlnmax::Context main(qlnmax::Role::Main, 0);
        x = outside();
    }
    ASSERT_EQ(calls({controller(x)}).size(), 1u);
    const void *show = reinterpret_cast<t_qiv_splash *>(controller(x))->s_showclock;
    object_free(x);
    auto log = qlnmax::scheduled_calls();
    auto it = std::find_if(log.begin(), log.end(), [&](const auto &c) { return c.object == show; });
    ASSERT_NE(it, log.end());
    EXPECT_EQ(it->state, State::Cancelled);
    EXPECT_FALSE(qlnmax::run_due_tasks(5000));
}

TEST_F(Splash, InsideAPluginDeviceOnlyItsOwnerGetsAController)
{
    static t_class *owner = nullptr, *other = nullptr;
    if (!owner) {
        owner = class_new("liveowner", nullptr, nullptr, long(sizeof(t_object)), nullptr, 0, 0);
        other = class_new("otherdevice", nullptr, nullptr, long(sizeof(t_object)), nullptr, 0, 0);
        class_register(CLASS_NOBOX, owner);
        class_register(CLASS_NOBOX, other);
    }
    for (t_class *device : {other, owner}) {
        SCOPED_TRACE(device == owner ? "liveowner" : "otherdevice");
        t_object *patcher = qlnmax::patcher_new("device", "");
        object_obex_store(patcher, gensym("##plugdevice##"), static_cast<t_object *>(object_alloc(device)));
        qlnmax::place_next_object(patcher);
        t_qiv_centroid *x = outside();
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(controller(x) != nullptr, device == owner);
        // no controller: no credits either, and a double-click does nothing
        EXPECT_EQ(credit_posts(), device == owner ? 1 : 0);
    }
}

} // namespace
