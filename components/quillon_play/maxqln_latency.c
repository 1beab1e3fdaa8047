/* The engine objects' latency: the frames between a source frame entering the engine and its
 * being heard, in whole vectors, and the getlatency reply. */
#include "maxqln.h"
#include "maxqln_symbols.h"

#include <math.h>

long maxqln_get_latency(t_maxqln *x)
{
    if (x->vectorsize <= 0)
        return 0;
    /* taken as a block takes it: in overdrive getlatency may come from the scheduler's thread
     * while the main thread rebuilds, and a handle waiting for its rebuild counts as none */
    QLNConfigInfo *h = maxqln_dsp_get_handle(x);
    if (!h)
        return 0;
    double d = qln_getMaxDelay(h, x->enable_transpose ? x->mintrans : 0.0);
    maxqln_dsp_release_handle(x);
    double L = (double)(long)(x->windowsize / x->oversamp + d);
    /* the transformation's window and delay are frames of the source rate it was built for;
     * the reply counts frames of the DSP */
    double rate = atomic_load_explicit(&x->handle_rate, memory_order_relaxed);
    if (x->mode <= 4 && rate > 0 && x->samplerate > 0)
        L = ceil(L * x->samplerate / rate);
    return (long)(x->vectorsize * ceil(L / x->vectorsize));
}

void _getlatency_meth(t_maxqln *x)
{
    long L = maxqln_get_latency(x);
    t_atom a;
    atom_setlong(&a, L > 0 ? L : 0);
    outlet_anything(x->info_outlet, maxqln_sym.latency, 1, &a);
}
