// The audio-thread probe: counts allocations and lock waits made inside perform routines, so a
// test can show that a block neither allocates nor waits.
#include "environment.h"

#include <array>

namespace qlnmax {
namespace {

// initial-exec: the counting runs inside malloc, where a lazily allocated TLS block would recurse
#define QLNMAX_TLS thread_local __attribute__((tls_model("initial-exec")))
QLNMAX_TLS const void *tl_performing = nullptr; // the object whose perform routine runs
QLNMAX_TLS int tl_inside_standin = 0;           // depth of stand-in calls that serve a block

struct Probe {
    std::atomic<long long> performs{0};
    std::array<std::atomic<long long>, size_t(ProbeEvent::Count)> events{};
    std::atomic<const void *> first_object{nullptr};
    std::atomic<int> first_event{-1};
    std::atomic<bool> libc_wrapped{false};
};

Probe g_probe; // constant-initialised: usable from the first malloc on
Probe &probe() { return g_probe; }

} // namespace

PerformScope::PerformScope(const void *x) : saved_(tl_performing)
{
    tl_performing = x;
    probe().performs.fetch_add(1, std::memory_order_relaxed);
}

PerformScope::~PerformScope() { tl_performing = saved_; }

bool in_perform() { return tl_performing != nullptr; }

ProbeExempt::ProbeExempt() { ++tl_inside_standin; }
ProbeExempt::~ProbeExempt() { --tl_inside_standin; }

void probe_note(ProbeEvent e)
{
    if (!tl_performing || tl_inside_standin > 0)
        return;
    Probe &p = probe();
    p.events[size_t(e)].fetch_add(1, std::memory_order_relaxed);
    const void *none = nullptr;
    if (p.first_object.compare_exchange_strong(none, tl_performing))
        p.first_event.store(int(e));
}

ProbeCounts probe_counts()
{
    Probe &p = probe();
    ProbeCounts c;
    c.performs = p.performs.load();
    for (size_t i = 0; i < c.events.size(); ++i)
        c.events[i] = p.events[i].load();
    c.first_object = p.first_object.load();
    c.first_event = p.first_event.load() < 0 ? ProbeEvent::Count : ProbeEvent(p.first_event.load());
    c.libc_wrapped = p.libc_wrapped.load();
    return c;
}

long long ProbeCounts::allocations() const
{
    return events[size_t(ProbeEvent::Malloc)] + events[size_t(ProbeEvent::Free)] +
           events[size_t(ProbeEvent::StandinAlloc)];
}

long long ProbeCounts::lock_waits() const
{
    return events[size_t(ProbeEvent::MutexLock)] + events[size_t(ProbeEvent::SymbolLock)];
}

const char *probe_event_name(ProbeEvent e)
{
    switch (e) {
    case ProbeEvent::Malloc: return "malloc, calloc or realloc";
    case ProbeEvent::Free: return "free";
    case ProbeEvent::StandinAlloc: return "a stand-in allocation call";
    case ProbeEvent::MutexLock: return "a mutex lock or condition wait";
    case ProbeEvent::SymbolLock: return "gensym (the symbol table lock)";
    case ProbeEvent::Count: break;
    }
    return "nothing";
}

void reset_probe()
{
    Probe &p = probe();
    p.performs.store(0);
    for (auto &e : p.events)
        e.store(0);
    p.first_object.store(nullptr);
    p.first_event.store(-1);
}

} // namespace qlnmax

extern "C" {

QLNMAX_EXPORT void qlnmax_probe_note(int event)
{
    if (event >= 0 && event < int(qlnmax::ProbeEvent::Count))
        qlnmax::probe_note(qlnmax::ProbeEvent(event));
}

QLNMAX_EXPORT void qlnmax_probe_libc_wrapped(void) { qlnmax::probe().libc_wrapped.store(true); }

} // extern "C"
