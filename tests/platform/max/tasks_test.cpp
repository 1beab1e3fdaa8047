// Stand-in: qelems run once in the main thread however often they were set; scheduler tasks run in time order at their own logical time, at interrupt level.
#include "max/max_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Run {
    std::string what;
    double time;
    long interrupt;
};
std::vector<Run> runs;

void note(void *obj)
{
    runs.push_back({static_cast<const char *>(obj), 0, isr()});
}

void task(void *, t_symbol *s, long ac, t_atom *av)
{
    std::string w = s->s_name;
    for (long i = 0; i < ac; ++i)
        w += " " + std::to_string(atom_getlong(av + i));
    runs.push_back({w, 0, isr()});
}

// the task's logical time, as schedule_delay sees it from inside
void timed(void *, t_symbol *s, long, t_atom *)
{
    runs.push_back({s->s_name, 0, isr()});
    schedule_delay(nullptr, (method)task, 1, gensym("chained"), 0, nullptr);
}

class Tasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        runs.clear();
    }
    void TearDown() override { qlnmax::reset(); }
};

TEST_F(Tasks, AQelemSetManyTimesRunsOnceInTheMainThread)
{
    char name[] = "q";
    t_qelem *q = qelem_new(name, (method)note);
    qelem_set(q);
    qelem_set(q);
    {
        qlnmax::Context audio(qlnmax::Role::Audio, 5);
        qelem_set(q);
    }
    EXPECT_TRUE(qlnmax::qelems_pending());
    EXPECT_TRUE(qlnmax::run_qelems(10));
    EXPECT_FALSE(qlnmax::run_qelems(10));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].interrupt, 0);

    qelem_set(q);
    qelem_unset(q);
    EXPECT_FALSE(qlnmax::run_qelems(11));
    qelem_set(q); // set again after an unset: still one run
    qelem_unset(q);
    qelem_set(q);
    EXPECT_TRUE(qlnmax::run_qelems(12));
    EXPECT_EQ(runs.size(), 2u);

    qelem_set(q);
    qelem_free(q); // a freed qelem never runs
    EXPECT_FALSE(qlnmax::run_qelems(13));
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(Tasks, SchedulerTasksRunInTimeOrderAtTheirLogicalTime)
{
    t_atom a;
    atom_setlong(&a, 7);
    {
        qlnmax::Context main(qlnmax::Role::Main, 100);
        schedule_delay(nullptr, (method)task, 50, gensym("at150"), 0, nullptr);
        schedule_delay(nullptr, (method)task, 10, gensym("at110a"), 1, &a);
        schedule_delay(nullptr, (method)task, 10, gensym("at110b"), 0, nullptr);
        schedule_delay(nullptr, (method)task, 0, gensym("at100"), 0, nullptr);
        schedule_delay(nullptr, (method)task, -5, gensym("negative"), 0, nullptr);
    }
    {
        qlnmax::Context audio(qlnmax::Role::Audio, 20); // from a block starting at 20 ms
        schedule_delay(nullptr, (method)timed, 5, gensym("at25"), 0, nullptr);
    }
    EXPECT_DOUBLE_EQ(qlnmax::next_task_time(), 25);
    EXPECT_TRUE(qlnmax::run_due_tasks(105));
    std::vector<std::string> order;
    for (auto &r : runs) {
        order.push_back(r.what);
        EXPECT_EQ(r.interrupt, 1) << r.what;
    }
    // the chained task is due at 25 + 1: a task's own time is the scheduler's time while it runs
    EXPECT_EQ(order, (std::vector<std::string>{"at25", "chained", "at100", "negative"}));
    runs.clear();
    EXPECT_FALSE(qlnmax::run_due_tasks(109.999));
    EXPECT_TRUE(qlnmax::run_due_tasks(1000));
    order.clear();
    for (auto &r : runs)
        order.push_back(r.what);
    EXPECT_EQ(order, (std::vector<std::string>{"at110a 7", "at110b", "at150"}));
    EXPECT_EQ(qlnmax::next_task_time(), std::numeric_limits<double>::infinity());
}

struct Owner {
    t_object ob;
};

TEST_F(Tasks, FreeingAnObjectDropsItsPendingTasks)
{
    static t_class *c = [] {
        t_class *k = class_new("test.owner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        return k;
    }();
    void *x = object_alloc(c);
    void *y = object_alloc(c);
    schedule_delay(x, (method)task, 1, gensym("x"), 0, nullptr);
    schedule_delay(y, (method)task, 1, gensym("y"), 0, nullptr);
    object_free(x);
    qlnmax::run_due_tasks(10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].what, "y");
}

} // namespace

namespace {

struct Stepper {
    t_clock *clock;
    int steps;
};

void step(Stepper *s)
{
    runs.push_back({"step", 0, isr()});
    if (++s->steps < 3)
        clock_fdelay(s->clock, 25); // an animation's next step, from the scheduler
}

TEST_F(Tasks, ClocksCallTheirFunctionOnceAtTheLastDelaySetAndNotAfterUnsetOrFree)
{
    char name[] = "clock";
    t_clock *c = clock_new(name, (method)note);
    ASSERT_NE(c, nullptr);
    {
        qlnmax::Context main(qlnmax::Role::Main, 100);
        clock_delay(c, 1000);
        clock_fdelay(c, 20.5); // replaces the pending call
    }
    EXPECT_DOUBLE_EQ(qlnmax::next_task_time(), 120.5);
    qlnmax::run_due_tasks(2000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].what, "clock");
    EXPECT_EQ(runs[0].interrupt, 1);

    clock_delay(c, 10);
    clock_unset(c);
    clock_delay(c, 10);
    object_free(c);
    qlnmax::run_due_tasks(5000);
    EXPECT_EQ(runs.size(), 1u);

    // a clock set again from its own call steps on logical time
    Stepper s{nullptr, 0};
    s.clock = clock_new(&s, (method)step);
    {
        qlnmax::Context main(qlnmax::Role::Main, 0);
        clock_fdelay(s.clock, 1000);
    }
    qlnmax::run_due_tasks(5000);
    EXPECT_EQ(s.steps, 3);
    std::vector<double> due;
    for (const auto &call : qlnmax::scheduled_calls())
        if (call.object == s.clock)
            due.push_back(call.due);
    EXPECT_EQ(due, (std::vector<double>{1000, 1025, 1050}));
    object_free(s.clock);
}

} // namespace
