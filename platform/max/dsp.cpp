// MSP: signal objects, the DSP chain that their "dsp64" methods build, and its block loop.
#include "environment.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace qlnmax {
namespace {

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

struct DspChain::Impl {
    t_object header{};            // the chain is what perform routines get as dsp64
    std::vector<Perform> performs;
    struct Vectors {
        std::vector<std::vector<double>> in, out;
        std::vector<double *> ins, outs;
    };
    std::unordered_map<const void *, Vectors> vectors;
    std::vector<double *> none;
};

namespace {
thread_local DspChain::Impl *tl_building = nullptr;
}

bool is_signal_object(const void *x) { return x && data(x).dsp_setup; }

void set_samplerate(double sr)
{
    if (sr > 0)
        g_samplerate.store(sr);
}

DspChain::DspChain(double samplerate, long vectorsize)
    : impl_(std::make_unique<Impl>()), samplerate_(samplerate), vectorsize_(std::max(1L, vectorsize))
{
    set_samplerate(samplerate);
    g_chains.fetch_add(1);
    static t_class *chain_class = internal_class("dspchain", sizeof(t_object), nullptr);
    impl_->header.o_class = chain_class;
    tl_building = impl_.get();
    Context ctx(Role::Main, current_time(), current_origin());
    for (t_object *x : live_objects()) {
        if (!x->o_class->dsp || !data(x).dsp_setup)
            continue;
        const t_messlist *m = x->o_class->find_method(gensym("dsp64"));
        if (!m)
            continue;
        Impl::Vectors &v = impl_->vectors[x];
        long nin = data(x).signal_inlets;
        long nout = signal_outlet_count(x);
        v.in.assign(size_t(nin), std::vector<double>(size_t(vectorsize_), 0.0));
        v.out.assign(size_t(nout), std::vector<double>(size_t(vectorsize_), 0.0));
        for (auto &b : v.in)
            v.ins.push_back(b.data());
        for (auto &b : v.out)
            v.outs.push_back(b.data());
        // inlets are not connected here; every signal outlet feeds the host's writer
        std::vector<short> count(size_t(nin + nout), 0);
        std::fill(count.begin() + nin, count.end(), short(1));
        reinterpret_cast<Dsp64Fn>(m->m_fun)(x, &impl_->header, count.data(), samplerate_,
                                                vectorsize_, 0);
    }
    tl_building = nullptr;
}

DspChain::~DspChain() { g_chains.fetch_sub(1); }

void DspChain::run()
{
    for (const Perform &p : impl_->performs) {
        auto it = impl_->vectors.find(p.x);
        Impl::Vectors &v = it->second;
        PerformScope probe(p.x);
        p.fn(p.x, &impl_->header, v.ins.data(), long(v.ins.size()), v.outs.data(),
             long(v.outs.size()), vectorsize_, p.flags, p.userparam);
    }
}

void DspChain::forget(const void *x)
{
    auto &p = impl_->performs;
    p.erase(std::remove_if(p.begin(), p.end(), [x](const Perform &e) { return e.x == x; }), p.end());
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

void z_dsp_setup(t_pxobject *x, long nsignals)
{
    if (!x)
        return;
    x->z_in = nsignals < 0 ? 0 : nsignals;
    x->z_disabled = 0;
    data(x).signal_inlets = x->z_in;
    data(x).dsp_setup = true;
}

void z_dsp_free(t_pxobject *x)
{
    if (x)
        data(x).dsp_setup = false;
}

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

double sys_getsr(void) { return g_samplerate.load(); }

long sys_getdspstate(void) { return g_chains.load() > 0; }

} // extern "C"
