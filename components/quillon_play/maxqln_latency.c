/* The engine objects' latency: the frames between a source frame entering the engine and its
 * being heard, in whole vectors, and the getlatency reply. */
#include "maxqln.h"
#include "maxqln_symbols.h"

#include <math.h>

long maxqln_get_latency(t_maxqln *x)
{
    if (!x->handle || x->vectorsize <= 0)
        return 0;
    double d = qln_getMaxDelay(x->handle, x->enable_transpose ? x->mintrans : 0.0);
    double L = (double)(long)(x->windowsize / x->oversamp + d);
    return (long)(x->vectorsize * ceil(L / x->vectorsize));
}

void _getlatency_meth(t_maxqln *x)
{
    long L = maxqln_get_latency(x);
    t_atom a;
    atom_setlong(&a, L > 0 ? L : 0);
    outlet_anything(x->info_outlet, maxqln_sym.latency, 1, &a);
}
