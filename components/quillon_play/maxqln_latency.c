/* The engine objects' latency: the frames between a source frame entering the engine and its
 * being heard, in whole vectors, and the getlatency reply. */
#include "maxqln.h"
#include "maxqln_symbols.h"

#include <math.h>

static long latency_frames(const t_maxqln *x, QLNConfigInfo *h, double mintrans)
{
    if (x->vectorsize <= 0)
        return 0;
    double L = (double)(long)(x->windowsize / x->oversamp + qln_getMaxDelay(h, mintrans));
    /* the transformation's window and delay are frames of the source rate it was built for;
     * the reply counts frames of the DSP */
    double rate = atomic_load_explicit(&x->handle_rate, memory_order_relaxed);
    if (x->mode <= 4 && rate > 0 && x->samplerate > 0)
        L = ceil(L * x->samplerate / rate);
    return (long)(x->vectorsize * ceil(L / x->vectorsize));
}

void maxqln_latency_of(t_maxqln *x, QLNConfigInfo *h, _Atomic long latency[2])
{
    atomic_store(&latency[0], h ? latency_frames(x, h, 0.0) : 0);
    atomic_store(&latency[1], h ? latency_frames(x, h, x->mintrans) : 0);
}

void maxqln_latency_publish(t_maxqln *x, QLNConfigInfo *h) { maxqln_latency_of(x, h, x->latency); }

long maxqln_get_latency(t_maxqln *x)
{
    /* in overdrive getlatency may come from the scheduler's thread while the main thread
     * rebuilds: a handle waiting for its rebuild counts as none */
    if (!maxqln_dsp_get_handle(x))
        return 0;
    long L = atomic_load(&x->latency[atomic_load(&x->enable_transpose) ? 1 : 0]);
    maxqln_dsp_release_handle(x);
    return L;
}

void _getlatency_meth(t_maxqln *x)
{
    long L = maxqln_get_latency(x);
    t_atom a;
    atom_setlong(&a, L > 0 ? L : 0);
    outlet_anything(x->info_outlet, maxqln_sym.latency, 1, &a);
}
