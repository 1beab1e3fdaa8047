// Deferred tasks (qelems, main thread, coalescing) and the scheduler queue (logical time).
#include "environment.h"

#include <cmath>
#include <deque>
#include <limits>
#include <set>

// Runs deferred work in two groups, each behind its own mutex. Qelems and deferred calls wait for
// run_qelems, which drains them in the main role; timed calls wait in an ordered set for
// run_due_tasks, which runs those due up to a logical time the caller passes in. Callbacks run
// with neither mutex held, so they may queue more work, and that work can still run in the same
// drain. Clocks are built on the timed calls. Each timed call also has a log entry, which is
// updated as the call is delivered or cancelled.
struct qelem {
    void *obj;
    method fn;
    // True from a set until the run or an unset. The flag, not a place in the queue, decides
    // whether the qelem runs, so a queue entry whose flag is false is passed over.
    std::atomic<bool> set{false};
};

namespace qlnmax {
namespace {

struct Deferred {
    void *obj;
    method fn;
    t_symbol *s;
    std::vector<t_atom> atoms;
};

struct QelemQueue {
    std::mutex mutex;
    std::deque<t_qelem *> queue; // may hold a qelem twice after unset and set; runs once
    // Holds the qelems between qelem_new and qelem_free, so that qelems_pending and reset_qelems
    // reach those that are not in the queue as well.
    std::set<t_qelem *> alive;
    std::deque<Deferred> deferred;
};

QelemQueue &qelems()
{
    static QelemQueue *q = new QelemQueue;
    return *q;
}

struct Task {
    double due;
    unsigned long long seq; // also its place in the log
    void *obj;
    method fn;
    t_symbol *s;
    std::vector<t_atom> atoms;
    // Orders by due time, then by sequence number, so calls due at the same time run in the order
    // they were scheduled. The number also keeps two such calls distinct; std::set would drop one
    // of them as a duplicate otherwise.
    bool operator<(const Task &o) const { return due < o.due || (due == o.due && seq < o.seq); }
};

struct Scheduler {
    std::mutex mutex;
    std::set<Task> tasks;
    unsigned long long next_seq = 0;
    unsigned long long log_base = 0;  // seq of log[0]
    unsigned long long deliveries = 0; // tasks run since the reset
    std::vector<ScheduledCall> log;   // every call since the last reset

    // Finds the log entry of a call, or null if it was scheduled before the last reset. With
    // log_base 5 and three entries, seq 6 gives log[1], while 4 and 8 give null. Call it with the
    // mutex held and drop the pointer before unlocking, since a push to the log may move the
    // entries.
    ScheduledCall *logged(unsigned long long seq)
    {
        return seq >= log_base && seq - log_base < log.size() ? &log[size_t(seq - log_base)] : nullptr;
    }
};

Scheduler &scheduler()
{
    static Scheduler *s = new Scheduler;
    return *s;
}

using TaskFn = void (*)(void *, t_symbol *, long, t_atom *);

} // namespace

// Takes one item a turn, with waiting qelems ahead of deferred calls, and looks at both queues
// again after each callback. Returns whether anything ran.
bool run_qelems(double now_ms)
{
    QelemQueue &q = qelems();
    bool ran = false;
    for (;;) {
        t_qelem *e = nullptr;
        Deferred d{};
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            while (!q.queue.empty() && !e) {
                t_qelem *c = q.queue.front();
                q.queue.pop_front();
                // Clearing the flag before the call lets the callback set its own qelem again.
                // After set, unset and set there are two entries: the first clears the flag and
                // runs, the second finds it false and is dropped.
                if (c->set.exchange(false))
                    e = c;
            }
            if (!e && !q.deferred.empty()) {
                d = std::move(q.deferred.front());
                q.deferred.pop_front();
            }
        }
        if (!e && !d.fn)
            return ran;
        Context ctx(Role::Main, now_ms);
        if (e)
            reinterpret_cast<NoArgFn>(e->fn)(e->obj);
        else
            reinterpret_cast<TaskFn>(d.fn)(d.obj, d.s, long(d.atoms.size()), d.atoms.empty() ? nullptr : d.atoms.data());
        ran = true;
    }
}

bool qelems_pending()
{
    QelemQueue &q = qelems();
    std::lock_guard<std::mutex> lock(q.mutex);
    // every live one, not only the queued: a set from another thread marks it before it queues
    // it, and a set between the two finds it waiting and returns
    for (t_qelem *e : q.alive)
        if (e->set.load())
            return true;
    return !q.deferred.empty();
}

void reset_qelems()
{
    QelemQueue &q = qelems();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.queue.clear();
    q.deferred.clear();
    for (t_qelem *e : q.alive)
        e->set.store(false);
}

// Runs calls with due <= now_ms, earliest first, and stops at the first later one. A call
// scheduled by a callback is picked up too if it falls due by now_ms.
bool run_due_tasks(double now_ms)
{
    Scheduler &s = scheduler();
    bool ran = false;
    for (;;) {
        Task t;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.tasks.empty() || s.tasks.begin()->due > now_ms)
                return ran;
            t = *s.tasks.begin();
            s.tasks.erase(s.tasks.begin());
            if (ScheduledCall *c = s.logged(t.seq)) {
                c->state = ScheduledCall::State::Delivered;
                ++c->deliveries;
                c->delivered_at = t.due;
                // Numbers the deliveries from 1 after a reset, which gives the order in which
                // calls ran as opposed to the order in which they were scheduled.
                c->delivery = ++s.deliveries;
            }
        }
        // The callback gets its own due time as context, not now_ms: a call due at 10 that is run
        // in a turn up to 12 sees 10.
        Context ctx(Role::Scheduler, t.due);
        reinterpret_cast<TaskFn>(t.fn)(t.obj, t.s, long(t.atoms.size()),
                                      t.atoms.empty() ? nullptr : t.atoms.data());
        ran = true;
    }
}

double next_task_time()
{
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.tasks.empty() ? std::numeric_limits<double>::infinity() : s.tasks.begin()->due;
}

// Drops the deferred and timed calls whose object is obj; qelems are not touched. The two mutexes
// are taken one after the other, never together. Timed calls stay in the log as cancelled, while
// deferred ones leave no trace.
void cancel_tasks_for(const void *obj)
{
    {
        QelemQueue &q = qelems();
        std::lock_guard<std::mutex> lock(q.mutex);
        for (auto it = q.deferred.begin(); it != q.deferred.end();)
            it = it->obj == obj ? q.deferred.erase(it) : std::next(it);
    }
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.tasks.begin(); it != s.tasks.end();) {
        if (it->obj != obj) {
            ++it;
            continue;
        }
        if (ScheduledCall *c = s.logged(it->seq))
            c->state = ScheduledCall::State::Cancelled;
        it = s.tasks.erase(it);
    }
}

std::vector<ScheduledCall> scheduled_calls()
{
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.log;
}

void reset_tasks()
{
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const Task &t : s.tasks)
        if (ScheduledCall *c = s.logged(t.seq))
            c->state = ScheduledCall::State::Cancelled;
    s.tasks.clear();
    // Sequence numbers go on across a reset and the log restarts at the next one: if 7 calls were
    // made before, log_base becomes 7 and the call with seq 7 lands in log[0].
    s.log_base = s.next_seq;
    s.log.clear();
    s.deliveries = 0;
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

t_qelem *qelem_new(void *obj, method fn)
{
    if (!fn)
        return nullptr;
    probe_note(ProbeEvent::StandinAlloc);
    StandinScope serving;
    auto *e = new qelem;
    e->obj = obj;
    e->fn = fn;
    QelemQueue &q = qelems();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.alive.insert(e);
    return e;
}

void qelem_set(t_qelem *e)
{
    // Only the caller that turns the flag from false to true queues the qelem, so repeated sets
    // add no entries.
    if (!e || e->set.exchange(true))
        return; // already waiting: one run serves every set before it
    StandinScope serving; // settable from a block, as in Max
    {
        QelemQueue &q = qelems();
        std::lock_guard<std::mutex> lock(q.mutex);
        q.queue.push_back(e);
    }
    // Called after q.mutex is released. Host's audio thread calls qelems_pending while holding the
    // mutex that Host's activity listener takes, so notifying under q.mutex would take the two
    // locks in opposite orders and could deadlock.
    notify_activity();
}

void qelem_unset(t_qelem *e)
{
    if (e)
        e->set.store(false);
}

void qelem_free(t_qelem *e)
{
    if (!e)
        return;
    QelemQueue &q = qelems();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Every entry has to go before the delete, and there may be two, as run_qelems reads the
        // flag through the queued pointer.
        for (auto it = q.queue.begin(); it != q.queue.end();)
            it = *it == e ? q.queue.erase(it) : std::next(it);
        q.alive.erase(e);
    }
    delete e;
}

void defer_low(void *obj, method fn, t_symbol *s, short ac, t_atom *av)
{
    if (!fn)
        return;
    StandinScope serving; // callable from a block, as in Max
    {
        QelemQueue &q = qelems();
        std::lock_guard<std::mutex> lock(q.mutex);
        Deferred d{obj, fn, s, {}};
        // The arguments are copied, so the caller's array need not outlive this call.
        if (ac > 0 && av)
            d.atoms.assign(av, av + ac);
        q.deferred.push_back(std::move(d));
    }
    notify_activity();
}

void *schedule_delay(void *obj, method fn, double delay, t_symbol *s, short ac, t_atom *av)
{
    if (!fn)
        return nullptr;
    const bool from_audio = in_perform();
    StandinScope serving; // the way a block has its markers sent, as in Max
    // A NaN fails the comparison and becomes 0 with the negative delays. A NaN due time would
    // break the ordering that the task set relies on.
    if (!(delay > 0))
        delay = 0; // also a NaN delay: at the next turn
    Task t;
    t.due = current_time() + delay;
    t.obj = obj;
    t.fn = fn;
    t.s = s;
    if (ac > 0 && av)
        t.atoms.assign(av, av + ac);
    {
        Scheduler &sc = scheduler();
        std::lock_guard<std::mutex> lock(sc.mutex);
        // The number, the log entry and the task are made under one lock, which keeps a call's log
        // index equal to seq - log_base.
        t.seq = sc.next_seq++;
        ScheduledCall c;
        c.seq = t.seq;
        c.object = obj;
        c.symbol = s;
        c.scheduled_at = current_time();
        c.due = t.due;
        c.from_audio = from_audio;
        sc.log.push_back(c);
        sc.tasks.insert(t);
    }
    notify_activity();
    // Null is returned on success too, so the result says nothing about whether the call was
    // scheduled.
    return nullptr;
}

namespace {

// The header comes first because a pointer to it is handed out as the t_clock and comes back to
// clock_fire as a Clock.
struct Clock {
    t_object header;
    void *obj;
    method fn;
};

t_class *clock_class()
{
    static t_class *c = internal_class("clock", sizeof(Clock), nullptr);
    return c;
}

// Adapts the four-argument task call to the clock's function, which takes just its object.
void clock_fire(Clock *c, t_symbol *, long, t_atom *) { reinterpret_cast<NoArgFn>(c->fn)(c->obj); }

} // namespace

t_clock *clock_new(void *obj, method fn)
{
    if (!fn)
        return nullptr;
    auto *c = static_cast<Clock *>(object_alloc(clock_class()));
    if (!c)
        return nullptr;
    c->obj = obj;
    c->fn = fn;
    return &c->header;
}

void clock_fdelay(t_clock *c, double delay)
{
    if (!c)
        return;
    // The pending task carries the clock as its object, not the clock's owner, so cancelling here
    // leaves the owner's other calls alone.
    cancel_tasks_for(c); // one pending call a clock
    schedule_delay(c, (method)clock_fire, delay, nullptr, 0, nullptr);
}

void clock_delay(t_clock *c, long delay) { clock_fdelay(c, double(delay)); }

void clock_unset(t_clock *c)
{
    if (c)
        cancel_tasks_for(c);
}

} // extern "C"
