// The audio-thread probe: what a perform routine allocates or waits for is counted, what the
// stand-in does to serve a block (tasks, qelems, posts, outlet messages) and what runs outside
// perform is not.
#include "max/max_host.h"
#include "signal_class.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace {

// Runs a small signal object whose perform routine does one chosen thing in each block, then
// compares what the probe counted with a table of expected values. The test makes the object
// through the registered class, sets its does field, builds a chain, clears the probe and runs
// three blocks in an audio context. The counts are read after that context has ended and the same
// calls have been made outside it, so both halves of the rule are checked.
enum class Does { Nothing, Malloc, Gensym, Sysmem, Mutex, TryLock, Serve };

// ob has to stay the first member: the host handles the same pointer as an object that the
// callbacks here take as a Prober.
struct Prober {
    t_pxobject ob;
    Does does;
    void *outlet;
    t_qelem *qelem;
};

t_class *prober_class = nullptr;
// Only the perform routine locks this, so it is free each time; the Mutex case still expects one
// lock wait per block, because the call is counted and not the time spent.
std::mutex shared_mutex;
void *(*volatile g_malloc)(size_t) = std::malloc; // volatile: the pair cannot be optimised away
void (*volatile g_free)(void *) = std::free;

void nothing(void *) {}
void task(void *, t_symbol *, long, t_atom *) {}

void prober_perform(Prober *x, t_object *, double **, long, double **outs, long numouts, long n, long, void *)
{
    switch (x->does) {
    case Does::Nothing: break;
    case Does::Malloc: g_free(g_malloc(100)); break;
    case Does::Gensym: (void)gensym("probe"); break;
    case Does::Sysmem: sysmem_freeptr(sysmem_newptr(100)); break;
    case Does::Mutex: {
        std::lock_guard<std::mutex> lock(shared_mutex);
        break;
    }
    case Does::TryLock:
        // Unlock only after a successful try: unlocking a std::mutex that is not held is undefined
        // behaviour.
        if (shared_mutex.try_lock())
            shared_mutex.unlock();
        break;
    case Does::Serve:
        // The 10 ms delay outlasts the three blocks, which last 3 * 64 / 44100 s, about 4.4 ms.
        schedule_delay(x, (method)task, 10, nullptr, 0, nullptr);
        qelem_set(x->qelem);
        outlet_anything(x->outlet, nullptr, 0, nullptr);
        object_post(&x->ob.z_ob, "served");
        break;
    }
    for (long c = 0; c < numouts; ++c)
        for (long i = 0; i < n; ++i)
            outs[c][i] = 0;
}

void prober_dsp64(Prober *x, t_object *dsp64, short *, double, long, long)
{
    dsp_add64(dsp64, &x->ob.z_ob, (t_perfroutine64)prober_perform, 0, nullptr);
}

void *prober_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<Prober *>(object_alloc(prober_class));
    z_dsp_setup(&x->ob, 0);
    // Max outlets are made from right to left, so the signal outlet, made last, is the leftmost.
    x->outlet = outlet_new(x, nullptr);
    outlet_new(x, "signal");
    x->qelem = qelem_new(x, (method)nothing);
    return x;
}

void prober_free(Prober *x)
{
    qelem_free(x->qelem);
    z_dsp_free(&x->ob);
}

class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        qlnmax::reset();
        qlntest::signal_class(prober_class, "test.probe~", (method)prober_new, (method)prober_free, sizeof(Prober), (method)prober_dsp64);
    }
    void TearDown() override { qlnmax::reset(); }
};

TEST_F(Probe, CountsWhatAPerformRoutineAllocatesOrWaitsForAndNothingElse)
{
    using E = qlnmax::ProbeEvent;
    struct Case {
        const char *name;
        Does does;
        long long allocations, lock_waits; // per block
        // E::Count means that no event is expected, and then first_object must be null.
        E first;
        bool needs_libc; // seen through the counting malloc and mutex lock only
    } cases[] = {
        {"nothing", Does::Nothing, 0, 0, E::Count, false},
        {"malloc and free", Does::Malloc, 2, 0, E::Malloc, true},
        {"gensym", Does::Gensym, 0, 1, E::SymbolLock, false},
        {"sysmem_newptr and sysmem_freeptr", Does::Sysmem, 2, 0, E::StandinAlloc, false},
        {"a mutex lock", Does::Mutex, 0, 1, E::MutexLock, true},
        {"a try-lock, which never waits", Does::TryLock, 0, 0, E::Count, false},
        {"a task, a qelem, an outlet message and a post", Does::Serve, 0, 0, E::Count, false},
    };
    const bool libc = qlnmax::probe_counts().libc_wrapped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_libc && !libc)
            continue; // a sanitizer build: its interceptors own malloc and the locks
        qlnmax::reset();
        auto *x = static_cast<Prober *>(object_new_typed(CLASS_BOX, gensym("test.probe~"), 0, nullptr));
        ASSERT_NE(x, nullptr);
        // prober_new leaves does alone, so it must be set before the first block runs.
        x->does = c.does;
        {
            qlnmax::DspChain chain(44100, 64);
            qlnmax::reset_probe(); // what making the object and the chain did is not a block's
            {
                // The audio role lasts only for this inner scope; the calls after it run outside
                // any perform routine.
                qlnmax::Context audio(qlnmax::Role::Audio, 0);
                for (int k = 0; k < 3; ++k)
                    chain.run();
            }
            // the main thread after the blocks: not counted
            g_free(g_malloc(100));
            (void)gensym("probe");
            sysmem_freeptr(sysmem_newptr(100));
            qlnmax::ProbeCounts p = qlnmax::probe_counts();
            EXPECT_EQ(p.performs, 3);
            // Expected values are per block: malloc and free count 2, so three blocks give 6.
            EXPECT_EQ(p.allocations(), 3 * c.allocations);
            EXPECT_EQ(p.lock_waits(), 3 * c.lock_waits);
            EXPECT_EQ(p.first_event, c.first);
            EXPECT_EQ(p.first_object, c.first == E::Count ? nullptr : static_cast<const void *>(x));
        }
    }
}

} // namespace
