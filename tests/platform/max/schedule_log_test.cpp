// The schedule log: every schedule_delay call with the logical time it was due, its symbol,
// whether a perform routine made it, and whether it ran (once) or was cancelled.
#include "max/max_host.h"
#include "signal_class.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Marker {
    t_pxobject ob;
    int blocks;
};

t_class *marker_class = nullptr;
std::vector<t_symbol *> g_ran; // the symbol of each run

void marker_task(Marker *, t_symbol *s, long, t_atom *) { g_ran.push_back(s); }

// each block schedules its marker one vector later, as a player does at a segment end
void marker_perform(Marker *x, t_object *, double **, long, double **outs, long, long n, long, void *)
{
    static const char *names[] = {"loop", "next", "end"};
    schedule_delay(x, (method)marker_task, 1000.0 * double(n) / 44100.0, gensym(names[x->blocks++ % 3]), 0, nullptr);
    for (long i = 0; i < n; ++i)
        outs[0][i] = 0;
}

void marker_dsp64(Marker *x, t_object *dsp64, short *, double, long, long)
{
    dsp_add64(dsp64, &x->ob.z_ob, (t_perfroutine64)marker_perform, 0, nullptr);
}

void *marker_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Marker *>(object_alloc(marker_class));
    z_dsp_setup(&x->ob, 0);
    outlet_new(x, "signal");
    return x;
}

void marker_free(Marker *x) { z_dsp_free(&x->ob); }

class ScheduleLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        g_ran.clear();
        qlntest::signal_class(marker_class, "test.marker~", (method)marker_new, (method)marker_free, sizeof(Marker), (method)marker_dsp64);
    }
    void TearDown() override { qlnmax::reset(); }
};

TEST_F(ScheduleLog, RecordsEachCallsDueTimeSymbolAndDeliveryOrCancellation)
{
    using State = qlnmax::ScheduledCall::State;
    void *x = object_new_typed(CLASS_BOX, gensym("test.marker~"), 0, nullptr);
    const double block_ms = 1000.0 * 64 / 44100.0;
    {
        qlnmax::DspChain chain(44100, 64);
        for (int k = 0; k < 4; ++k) {
            qlnmax::Context audio(qlnmax::Role::Audio, k * block_ms);
            chain.run();
        }
        chain.forget(x);
    }
    {
        qlnmax::Context main(qlnmax::Role::Main, 0);
        schedule_delay(nullptr, (method)marker_task, 2.5, gensym("main"), 0, nullptr);
    }
    // the tasks due up to the third block's marker run; the fourth is left when x is freed
    qlnmax::run_due_tasks(3.5 * block_ms);
    object_free(x);

    std::vector<qlnmax::ScheduledCall> log = qlnmax::scheduled_calls();
    ASSERT_EQ(log.size(), 5u);
    const char *names[] = {"loop", "next", "end", "loop"};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(log[k].object, x);
        EXPECT_EQ(log[k].symbol, gensym(names[k]));
        EXPECT_TRUE(log[k].from_audio);
        EXPECT_EQ(log[k].scheduled_at, double(k) * block_ms);
        EXPECT_EQ(log[k].due, double(k) * block_ms + block_ms);
        EXPECT_EQ(log[k].state, k < 3 ? State::Delivered : State::Cancelled);
        EXPECT_EQ(log[k].deliveries, k < 3 ? 1 : 0);
        if (k < 3) {
            EXPECT_EQ(log[k].delivered_at, log[k].due);
        }
    }
    EXPECT_FALSE(log[4].from_audio);
    EXPECT_EQ(log[4].due, 2.5);
    EXPECT_EQ(log[4].state, State::Delivered);
    EXPECT_EQ(log[0].delivery, 1u);
    EXPECT_EQ(log[4].delivery, 2u);
    EXPECT_EQ(log[1].delivery, 3u);
    EXPECT_EQ(log[2].delivery, 4u);
    // the runs, in time order: the main thread's task (2.5 ms) between the first and second
    ASSERT_EQ(g_ran.size(), 4u);
    EXPECT_EQ(g_ran[0], gensym("loop"));
    EXPECT_EQ(g_ran[1], gensym("main"));
    EXPECT_EQ(g_ran[2], gensym("next"));
    EXPECT_EQ(g_ran[3], gensym("end"));

    qlnmax::reset();
    EXPECT_TRUE(qlnmax::scheduled_calls().empty());
}

} // namespace
