// MSP: signal objects, the DSP chain that their "dsp64" (or 32-bit "dsp") methods build, and its
// block loop.
#include "environment.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <unordered_map>

namespace qlnmax {
namespace {

// Last positive rate given to set_samplerate, which each new DspChain calls. It outlives the
// chain, so sys_getsr still answers it when no DSP runs.
std::atomic<double> g_samplerate{44100.0};
std::atomic<int> g_chains{0}; // DSP runs while a chain exists

struct Perform {
    t_object *x;
    t_perfroutine64 fn;
    long flags;
    void *userparam;
};

using Dsp64Fn = void (*)(t_object *, t_object *, short *, double, long, long);

} // namespace

// What a chain holds between its building and its blocks. The constructor gives each object its
// vectors and calls its DSP method, which adds routines through dsp_add64 or dsp_add; run then
// calls those routines in the order they were added.
struct DspChain::Impl {
    t_object header{};            // the chain is what perform routines get as dsp64
    std::vector<Perform> performs;
    struct Perform32 {
        const void *x;
        std::vector<t_int> w;     // w[0] the routine, then its arguments
    };
    std::vector<Perform32> performs32;
    struct Vectors {
        std::vector<std::vector<double>> in, out;
        // Point into the buffers of in and out, so those must not be resized once these are
        // filled.
        std::vector<double *> ins, outs;
        // the 32-bit chain's own vectors and signal records (inlets, then outlets)
        std::vector<std::vector<float>> in32, out32;
        std::vector<t_signal> signals;
        // Points into signals; the array handed to a 32-bit "dsp" method.
        std::vector<t_signal *> sp;
    };
    std::unordered_map<const void *, Vectors> vectors;
    std::vector<const void *> order; // objects whose vectors exist, in chain order
    // Stays empty: inputs and outputs return a reference to it for an object that has no vectors
    // here.
    std::vector<double *> none;
    const void *current = nullptr;   // the object whose "dsp" method runs
    long long bad_returns = 0;
};

namespace {
// Set while the constructor calls the DSP methods of the objects. dsp_add has no chain argument
// and finds its chain here; being per thread, it lets chains be built on several threads at once.
thread_local DspChain::Impl *tl_building = nullptr;

using Dsp32Fn = void (*)(t_object *, t_signal **, short *);

// Lets a "dsp64" method reach dsp_add64 by sending that message to the chain object, with the same
// checks as a direct call.
void add_dsp64_message(t_object *chain, t_object *x, t_perfroutine64 f, long flags, void *userparam)
{
    dsp_add64(chain, x, f, flags, userparam);
}
} // namespace

bool is_signal_object(const void *x) { return x && data(x).dsp_setup; }

void set_samplerate(double sr)
{
    if (sr > 0)
        g_samplerate.store(sr);
}

DspChain::DspChain(double samplerate, long vectorsize) : DspChain(samplerate, vectorsize, DspSetup{}) {}

// Builds the whole chain before returning: the objects' DSP methods run in here. A vector size of
// 0 or less becomes 1.
DspChain::DspChain(double samplerate, long vectorsize, DspSetup setup)
    : impl_(std::make_unique<Impl>()), samplerate_(samplerate), vectorsize_(std::max(1L, vectorsize))
{
    set_samplerate(samplerate);
    g_chains.fetch_add(1);
    // Made once for the process and shared by every chain; the header needs a class for messages
    // sent to it to find their method.
    static t_class *chain_class = [] {
        t_class *c = internal_class("dspchain", sizeof(t_object), nullptr);
        c->add_method(gensym("dsp_add64"), (method)add_dsp64_message, A_CANT);
        return c;
    }();
    impl_->header.o_class = chain_class;
    tl_building = impl_.get();
    Context ctx(Role::Main, current_time(), current_origin());
    const std::vector<t_object *> objects = setup.objects.empty() ? live_objects() : setup.objects;
    t_symbol *selector = gensym(setup.bits32 ? "dsp" : "dsp64");
    for (t_object *x : objects) {
        // Takes part only if class_dspinit marked the class and z_dsp_setup ran on the object
        // without a later z_dsp_free.
        if (!x->o_class->dsp || !data(x).dsp_setup ||
            std::find(setup.excluded.begin(), setup.excluded.end(), x) != setup.excluded.end())
            continue;
        const t_messlist *m = x->o_class->find_method(selector);
        if (!m)
            continue;
        // Must exist before the method is called, because dsp_add64 refuses an object without
        // vectors.
        Impl::Vectors &v = impl_->vectors[x];
        impl_->order.push_back(x);
        long nin = data(x).signal_inlets;
        long nout = signal_outlet_count(x);
        v.in.assign(size_t(nin), std::vector<double>(size_t(vectorsize_), 0.0));
        v.out.assign(size_t(nout), std::vector<double>(size_t(vectorsize_), 0.0));
        for (auto &b : v.in)
            v.ins.push_back(b.data());
        for (auto &b : v.out)
            v.outs.push_back(b.data());
        // inlets are unconnected unless the set-up says otherwise; every signal outlet feeds
        // the host's writer
        std::vector<short> count(size_t(nin + nout), 0);
        // With 2 inlets and 1 outlet, count starts as {0, 0, 1}; connected inlets {0, 5} make it
        // {1, 0, 1}, as 5 is out of range and ignored.
        std::fill(count.begin() + nin, count.end(), short(1));
        auto c = setup.connected.find(x);
        if (c != setup.connected.end())
            for (int i : c->second)
                if (i >= 0 && i < nin)
                    count[size_t(i)] = 1;
        if (!setup.bits32) {
            reinterpret_cast<Dsp64Fn>(m->m_fun)(x, &impl_->header, count.data(), samplerate_, vectorsize_, 0);
            continue;
        }
        v.in32.assign(size_t(nin), std::vector<float>(size_t(vectorsize_), 0.0f));
        v.out32.assign(size_t(nout), std::vector<float>(size_t(vectorsize_), 0.0f));
        for (auto &b : v.in32)
            v.signals.push_back({vectorsize_, b.data(), float(samplerate_)});
        for (auto &b : v.out32)
            v.signals.push_back({vectorsize_, b.data(), float(samplerate_)});
        // A separate loop, because push_back can move the records: their addresses are taken only
        // once signals is complete.
        for (auto &sig : v.signals)
            v.sp.push_back(&sig);
        // Tells dsp_add which object its routine belongs to; cleared after the call, so that a
        // later dsp_add is refused.
        impl_->current = x;
        reinterpret_cast<Dsp32Fn>(m->m_fun)(x, v.sp.data(), count.data());
        impl_->current = nullptr;
    }
    tl_building = nullptr;
}

DspChain::~DspChain() { g_chains.fetch_sub(1); }

// Computes one block of vectorsize_ samples. The caller fills the vectors from inputs() beforehand
// and reads those from outputs() afterwards.
void DspChain::run()
{
    for (const Perform &p : impl_->performs) {
        // The lookup cannot fail: dsp_add64 accepts only objects that have vectors, and forget
        // removes routines and vectors together.
        auto it = impl_->vectors.find(p.x);
        Impl::Vectors &v = it->second;
        PerformScope probe(p.x);
        p.fn(p.x, &impl_->header, v.ins.data(), long(v.ins.size()), v.outs.data(),
             long(v.outs.size()), vectorsize_, p.flags, p.userparam);
    }
    // A 64-bit chain stops here. It has no in32 or out32, so the copies below would index empty
    // vectors.
    if (impl_->performs32.empty())
        return;
    // the 32-bit chain runs on float copies of the caller's inputs and hands back its outputs
    for (const void *x : impl_->order) {
        Impl::Vectors &v = impl_->vectors.find(x)->second;
        for (size_t i = 0; i < v.in.size(); ++i)
            std::copy(v.in[i].begin(), v.in[i].end(), v.in32[i].begin());
    }
    for (Impl::Perform32 &p : impl_->performs32) {
        PerformScope probe(p.x);
        // The routine gets the whole array, its own address at w[0], and has to return the
        // position just after its last argument. With 3 arguments the array has 4 words and w + 4
        // is expected; another result is only counted.
        t_int *end = reinterpret_cast<t_perfroutine>(p.w[0])(p.w.data());
        if (end != p.w.data() + p.w.size())
            ++impl_->bad_returns;
    }
    for (const void *x : impl_->order) {
        Impl::Vectors &v = impl_->vectors.find(x)->second;
        for (size_t i = 0; i < v.out.size(); ++i)
            std::copy(v.out32[i].begin(), v.out32[i].end(), v.out[i].begin());
    }
}

long long DspChain::bad_returns() const { return impl_->bad_returns; }

const std::vector<double *> &DspChain::inputs(const void *x) const
{
    auto it = impl_->vectors.find(x);
    return it == impl_->vectors.end() ? impl_->none : it->second.ins;
}

// Drops x from all four containers, since run looks up vectors for each entry left in performs and
// order. Not to be called from a perform routine: erasing would invalidate the loop in run.
// Pointers taken from inputs() or outputs() for x dangle afterwards.
void DspChain::forget(const void *x)
{
    auto &p = impl_->performs;
    p.erase(std::remove_if(p.begin(), p.end(), [x](const Perform &e) { return e.x == x; }), p.end());
    auto &p32 = impl_->performs32;
    p32.erase(std::remove_if(p32.begin(), p32.end(), [x](const Impl::Perform32 &e) { return e.x == x; }), p32.end());
    auto &o = impl_->order;
    o.erase(std::remove(o.begin(), o.end(), x), o.end());
    impl_->vectors.erase(x);
}

const std::vector<double *> &DspChain::outputs(const void *x) const
{
    auto it = impl_->vectors.find(x);
    return it == impl_->vectors.end() ? impl_->none : it->second.outs;
}

} // namespace qlnmax

using namespace qlnmax;

extern "C" {

void class_dspinit(t_class *c)
{
    if (c)
        c->dsp = true;
}

// A negative count is taken as 0. A chain reads the count when it is built, so a later change does
// not resize its vectors.
void z_dsp_setup(t_pxobject *x, long nsignals)
{
    if (!x)
        return;
    x->z_in = nsignals < 0 ? 0 : nsignals;
    x->z_disabled = 0;
    data(x).signal_inlets = x->z_in;
    data(x).dsp_setup = true;
}

// Keeps the object out of chains built later; one that already holds it lets go of it only through
// forget.
void z_dsp_free(t_pxobject *x)
{
    if (x)
        data(x).dsp_setup = false;
}

// Valid only on the thread building the chain, while it is being built, and with that chain's own
// header. An object may add several routines; each becomes its own entry.
void dsp_add64(t_object *chain, t_object *x, t_perfroutine64 f, long flags, void *userparam)
{
    DspChain::Impl *b = tl_building;
    if (!b || chain != &b->header || !x || !f) {
        object_error(x, "dsp_add64 outside a dsp64 method");
        return;
    }
    if (!b->vectors.count(x)) {
        object_error(x, "dsp_add64 for another object than the one being set up");
        return;
    }
    b->performs.push_back({x, f, flags, userparam});
}

// Each variable argument is read as a t_int, so callers must pass pointers or integers of that
// width. dsp_add(f, 2, a, b) stores {f, a, b}.
void dsp_add(t_perfroutine f, int n, ...)
{
    DspChain::Impl *b = tl_building;
    if (!b || !b->current || !f || n < 0) {
        object_error(nullptr, "dsp_add outside a dsp method");
        return;
    }
    DspChain::Impl::Perform32 p{b->current, {}};
    p.w.reserve(size_t(n) + 1);
    p.w.push_back(reinterpret_cast<t_int>(f));
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n; ++i)
        p.w.push_back(va_arg(ap, t_int));
    va_end(ap);
    b->performs32.push_back(std::move(p));
}

double sys_getsr(void) { return g_samplerate.load(); }

long sys_getdspstate(void) { return g_chains.load() > 0; }

} // extern "C"
