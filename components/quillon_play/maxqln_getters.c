/* Attribute getters of the engine objects (the int32 fields and those kept on attr_dummy) and
 * the get methods that reply on the info outlet. */
#include "maxqln.h"
#include "maxqln_symbols.h"

/* 1 when the caller's arrays hold n atoms, 0 when there is nothing to fill, -4 without memory */
static t_max_err alloc_atoms(long n, long *ac, t_atom **av, int *ok)
{
    *ok = 0;
    /* A caller that passes no place for the count or the array gets success with ok left at 0, so
       the fill loops write nothing. */
    if (!ac || !av)
        return MAX_ERR_NONE;
    char alloc = 0;
    /* The array the caller offers may have room for more than n atoms, as when reply_getter offers
       16 for one symbol. The count is therefore set to n afterwards, or the caller would take the
       unused atoms for values. The alloc flag goes no further than this function: a caller learns
       of new memory by comparing its pointer with the one it passed in. */
    if (atom_alloc_array(n, ac, av, &alloc) != MAX_ERR_NONE || !*av)
        return MAX_ERR_OUT_OF_MEM;
    *ac = n;
    *ok = 1;
    return MAX_ERR_NONE;
}

/* v must hold at least n values. The two siblings below differ only in the element type, and all
   three pass the allocation result on unchanged. */
static t_max_err get_longs(long *ac, t_atom **av, long n, const t_atom_long *v)
{
    int ok;
    t_max_err e = alloc_atoms(n, ac, av, &ok);
    /* ok is part of the loop condition because *av may not be dereferenced when the caller gave no
       array or memory ran out. */
    for (long i = 0; ok && i < n; ++i)
        atom_setlong(&(*av)[i], v[i]);
    return e;
}

/* Each element is its own atomic load. A pair or list written meanwhile by another thread can
   therefore come out part old and part new, though no single value is torn. */
static t_max_err get_floats(long *ac, t_atom **av, long n, const _Atomic double *v)
{
    int ok;
    t_max_err e = alloc_atoms(n, ac, av, &ok);
    for (long i = 0; ok && i < n; ++i)
        atom_setfloat(&(*av)[i], v[i]);
    return e;
}

static t_max_err get_syms(long *ac, t_atom **av, long n, t_symbol *const *v)
{
    int ok;
    t_max_err e = alloc_atoms(n, ac, av, &ok);
    for (long i = 0; ok && i < n; ++i)
        atom_setsym(&(*av)[i], v[i]);
    return e;
}

/* the int32 fields, read at their own width */
#define MAXQLN_INT_GETTER(name, field)                                          \
    t_max_err name(t_maxqln *x, void *attr, long *ac, t_atom **av)              \
    {                                                                           \
        (void)attr;                                                             \
        t_atom_long v = x->field;                                               \
        return get_longs(ac, av, 1, &v);                                        \
    }
/* Each getter widens its field into a local first. Handing get_longs the address of the int32
   field would make it read beyond the field wherever t_atom_long is 64 bits wide. */
MAXQLN_INT_GETTER(_channels_attr_get, channels)
MAXQLN_INT_GETTER(_windowsize_attr_get, windowsize)
MAXQLN_INT_GETTER(_fftover_attr_get, fftover)
MAXQLN_INT_GETTER(_transients_attr_get, transients)
MAXQLN_INT_GETTER(_shapeinv_attr_get, shapeinv)
MAXQLN_INT_GETTER(_stereopres_attr_get, stereopres)
MAXQLN_INT_GETTER(_enable_transpose_attr_get, enable_transpose)
MAXQLN_INT_GETTER(_enable_envtrans_attr_get, enable_envtrans)
MAXQLN_INT_GETTER(_enable_envscale_attr_get, enable_envscale)
MAXQLN_INT_GETTER(_enable_remix_attr_get, enable_remix)
MAXQLN_INT_GETTER(_kelo_bufferindex_get, buffer_index)

t_max_err _transmode_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    /* The value indexes a table of names, so anything outside 0 to 2 is reported as entry 0: a
       stored 5 gives transmodes[0]. */
    int m = x->transmode >= 0 && x->transmode <= 2 ? x->transmode : 0;
    return get_syms(ac, av, 1, &maxqln_sym.transmodes[m]);
}

t_max_err _envpres_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    /* An enabled envelope transposition counts as envelope preservation: envpres 0 with
       enable_envtrans 1 reads as 1. _getenvpres_meth applies the same test, so the two must change
       together. */
    t_atom_long v = x->envpres || x->enable_envtrans;
    return get_longs(ac, av, 1, &v);
}

t_max_err _envscale_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    /* The stored pair is given even while enable_envscale is 0; only _getenvscale_meth answers off
       in that case. */
    return get_floats(ac, av, 2, x->envscale);
}

t_max_err _envwarp_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    int ok;
    /* The count is read once, so the allocation and the loop agree on it. Points come out
       interleaved: two of them give four atoms, src 0, dst 0, src 1, dst 1. */
    long n = (long)x->envwarp_count;
    t_max_err e = alloc_atoms(2 * n, ac, av, &ok);
    for (long i = 0; ok && i < n; ++i) {
        atom_setfloat(&(*av)[2 * i], x->envwarp_src[i]);
        atom_setfloat(&(*av)[2 * i + 1], x->envwarp_dst[i]);
    }
    return e;
}

t_max_err _envmode_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    /* The comparison with 1 keeps the index at 0 or 1 whatever the field holds. The filter's entry
       is reported only in mode 6, where the build takes separate source and filter settings. */
    t_symbol *v[2] = {maxqln_sym.envmodes[x->envmode == 1], maxqln_sym.envmodes[x->filter_envmode == 1]};
    return get_syms(ac, av, x->mode == 6 ? 2 : 1, v);
}

t_max_err _maxfreq_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    /* The local copy is atomic only to match the parameter type of get_floats. */
    _Atomic double v[2] = {x->maxfreq, x->filter_maxfreq};
    return get_floats(ac, av, x->mode == 6 ? 2 : 1, v);
}

t_max_err _lpcorder_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    t_atom_long v[2] = {x->lpcorder, x->filter_lpcorder};
    return get_longs(ac, av, x->mode == 6 ? 2 : 1, v);
}

t_max_err _remix_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    return get_floats(ac, av, 5, x->remix);
}

t_max_err _sinmode_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    t_symbol *s = (x->flags & 32) ? maxqln_sym.additive : maxqln_sym.vocoder;
    return get_syms(ac, av, 1, &s);
}

t_max_err _scaling_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    /* Only the first four entries of cross belong here; entries 4 and 5 are answered by
       _getqfactor_meth and _getqexp_meth. */
    return get_floats(ac, av, 4, x->cross);
}

t_max_err _source_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    /* This is the same field that envscale reports: in mode 6 the build passes the pair on as the
       source's scaling. */
    return get_floats(ac, av, 2, x->envscale);
}

t_max_err _filter_attr_get(t_maxqln *x, void *attr, long *ac, t_atom **av)
{
    (void)attr;
    return get_floats(ac, av, 2, x->filter_scale);
}

/* ---- get methods ---- */

typedef t_max_err (*t_getter)(t_maxqln *x, void *attr, long *ac, t_atom **av);

static void reply(t_maxqln *x, t_symbol *sel, long n, t_atom *av)
{
    /* The outlet takes a short count. The callers here send at most five atoms, well within it. */
    outlet_anything(x->info_outlet, sel, (short)n, av);
}

/* replies with what the getter gives: short replies fit the stack, longer ones are allocated */
static void reply_getter(t_maxqln *x, t_symbol *sel, t_getter g)
{
    t_atom buf[16];
    long n = 16;
    t_atom *av = buf;
    /* The getters ignore attr, so null will do. If one fails, no message is sent at all. */
    if (g(x, NULL, &n, &av) != MAX_ERR_NONE)
        return;
    reply(x, sel, n, av);
    /* A changed pointer means the array was allocated and belongs to this function. It is freed
       only after the outlet call has returned, since the receivers read the atoms during that
       call. */
    if (av != buf)
        sysmem_freeptr(av);
}

static void reply_long(t_maxqln *x, t_symbol *sel, t_atom_long v)
{
    t_atom a;
    atom_setlong(&a, v);
    reply(x, sel, 1, &a);
}

static void reply_float(t_maxqln *x, t_symbol *sel, double v)
{
    t_atom a;
    atom_setfloat(&a, v);
    reply(x, sel, 1, &a);
}

static void reply_floats(t_maxqln *x, t_symbol *sel, long n, const _Atomic double *v)
{
    /* n may not exceed 6; the callers pass 2, 4 or 5. */
    t_atom a[6];
    for (long i = 0; i < n; ++i)
        atom_setfloat(&a[i], v[i]);
    reply(x, sel, n, a);
}

static void reply_onoff(t_maxqln *x, t_symbol *sel, int on)
{
    t_atom a;
    atom_setsym(&a, on ? maxqln_sym.on : maxqln_sym.off);
    reply(x, sel, 1, &a);
}

void _getchannels_meth(t_maxqln *x) { reply_long(x, maxqln_sym.channels, x->channels); }
void _getwindowsize_meth(t_maxqln *x) { reply_long(x, maxqln_sym.windowsize, x->windowsize); }
void _getfftover_meth(t_maxqln *x) { reply_long(x, maxqln_sym.fftover, x->fftover); }
void _getoversamp_meth(t_maxqln *x) { reply_float(x, maxqln_sym.oversamp, x->oversamp); }
/* The get methods for switches answer with the on or off symbol, while the matching attribute
   getters give the integer. */
void _gettransients_meth(t_maxqln *x) { reply_onoff(x, maxqln_sym.transients, x->transients); }
void _getshapeinv_meth(t_maxqln *x) { reply_onoff(x, maxqln_sym.shapeinv, x->shapeinv); }
void _getstereopres_meth(t_maxqln *x) { reply_onoff(x, maxqln_sym.stereopres, x->stereopres); }
void _gettransmode_meth(t_maxqln *x) { reply_getter(x, maxqln_sym.transmode, _transmode_attr_get); }
void _getmintrans_meth(t_maxqln *x) { reply_float(x, maxqln_sym.mintrans, x->mintrans); }
void _getmaxtrans_meth(t_maxqln *x) { reply_float(x, maxqln_sym.maxtrans, x->maxtrans); }
void _getenvpres_meth(t_maxqln *x) { reply_onoff(x, maxqln_sym.envpres, x->envpres || x->enable_envtrans); }
void _getenvmode_meth(t_maxqln *x) { reply_getter(x, maxqln_sym.envmode, _envmode_attr_get); }
void _getmaxfreq_meth(t_maxqln *x) { reply_getter(x, maxqln_sym.maxfreq, _maxfreq_attr_get); }
void _getlpcorder_meth(t_maxqln *x) { reply_getter(x, maxqln_sym.lpcorder, _lpcorder_attr_get); }
void _getsinmode_meth(t_maxqln *x) { reply_getter(x, maxqln_sym.sinmode, _sinmode_attr_get); }
void _getstretch_meth(t_maxqln *x) { reply_float(x, maxqln_sym.stretch, x->stretch); }
/* The values go out in storage order 0, 1, 2, 3, whereas the mode 5 build hands them to the engine
   as 0, 2, 1, 3. */
void _getscaling_meth(t_maxqln *x) { reply_floats(x, maxqln_sym.scaling, 4, x->cross); }
void _getqfactor_meth(t_maxqln *x) { reply_float(x, maxqln_sym.qfactor, x->cross[4]); }
void _getqexp_meth(t_maxqln *x) { reply_float(x, maxqln_sym.qexp, x->cross[5]); }
void _getphasesync_meth(t_maxqln *x) { reply_float(x, maxqln_sym.phasesync, x->phasesync); }
void _getsource_meth(t_maxqln *x) { reply_floats(x, maxqln_sym.source, 2, x->envscale); }
void _getfilter_meth(t_maxqln *x) { reply_floats(x, maxqln_sym.filter, 2, x->filter_scale); }

void _gettranspose_meth(t_maxqln *x)
{
    /* A receiver must accept two types under this selector: a float while transposition is
       enabled, the symbol off otherwise. The next three methods follow the same pattern. */
    if (x->enable_transpose)
        reply_float(x, maxqln_sym.transpose, x->transpose);
    else
        reply_onoff(x, maxqln_sym.transpose, 0);
}

void _getenvtrans_meth(t_maxqln *x)
{
    if (x->enable_envtrans)
        reply_float(x, maxqln_sym.envtrans, x->envtrans);
    else
        reply_onoff(x, maxqln_sym.envtrans, 0);
}

void _getenvscale_meth(t_maxqln *x)
{
    if (x->enable_envscale)
        reply_floats(x, maxqln_sym.envscale, 2, x->envscale);
    else
        reply_onoff(x, maxqln_sym.envscale, 0);
}

void _getremix_meth(t_maxqln *x)
{
    /* All five values are sent or none; a stored remix stays readable through _remix_attr_get
       while it is disabled. */
    if (x->enable_remix)
        reply_floats(x, maxqln_sym.remix, 5, x->remix);
    else
        reply_onoff(x, maxqln_sym.remix, 0);
}
