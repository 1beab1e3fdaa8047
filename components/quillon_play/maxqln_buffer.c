/* Sound-source binding: a buffer~ of the name, else a track of a Kelo container of the name;
 * bound in the main thread, resolved and held for one block by the audio thread. */
#include "kelo_client.h"
#include "maxqln.h"
#include "maxqln_symbols.h"

void maxqln_buffer_init(t_maxqln *x)
{
    x->buffer_name = x->pending_buffer_name = NULL;
    x->buffer_ref = NULL;
    x->buffer_obj = NULL;
    atomic_store(&x->kelo_ref, NULL);
    x->track_name = gensym("audio");
    x->buffer_index = 1;
    x->kelo_track = NULL;
    x->source_samplerate = 0;
    x->samples = NULL;
}

/* a new rate found in the main thread: post it, and rebuild for it */
static void take_rate(t_maxqln *x, double r)
{
    if (!(r > 0) || r == x->source_samplerate)
        return;
    if (x->source_samplerate > 0)
        object_post((t_object *)x, "buffer sample rate change: %d -> %d", (int)x->source_samplerate, (int)r);
    x->source_samplerate = r;
    atomic_exchange(&x->handle_state, 0);
    maxqln_handle_reinit(x);
}

void maxqln_buffer_set(t_maxqln *x, t_symbol *name)
{
    x->buffer_name = name;
    if (!name) {
        if (x->buffer_ref)
            object_free(x->buffer_ref);
        x->buffer_ref = NULL;
        void *ref = atomic_load(&x->kelo_ref);
        keloRef_connect(&ref, x, NULL);
        atomic_store(&x->kelo_ref, NULL);
        return;
    }
    if (x->buffer_ref)
        buffer_ref_set(x->buffer_ref, name);
    else
        x->buffer_ref = buffer_ref_new((t_object *)x, name);
    void *copy = atomic_load(&x->kelo_ref);
    if (keloRef_connect(&copy, x, name) < 0)
        copy = NULL;
    atomic_store(&x->kelo_ref, copy);
    take_rate(x, maxqln_buffer_get_samplerate(x));
}

void maxqln_buffer_set_deferred(t_maxqln *x)
{
    maxqln_buffer_set(x, x->pending_buffer_name);
}

/* A source rate the handle was not built for. A handle is built for the whole rate: a
 * fraction of a Hz more is the same handle, not one to build again at every block. */
static int other_rate(const t_maxqln *x, double r)
{
    const double built = atomic_load_explicit(&x->handle_rate, memory_order_relaxed);
    return r > 0 && built > 0 && (int)r != (int)built;
}

/* The bound source's contents changed rate without a new binding (a block saw it). */
void maxqln_buffer_rate_deferred(t_maxqln *x)
{
    double r = maxqln_buffer_get_samplerate(x);
    if (!other_rate(x, r))
        return;
    object_post((t_object *)x, "buffer sample rate change: %d -> %d", (int)x->handle_rate, (int)r);
    x->source_samplerate = r;
    atomic_exchange(&x->handle_state, 0);
    maxqln_handle_reinit(x);
}

double maxqln_buffer_resolve(t_maxqln *x)
{
    t_buffer_obj *b = x->buffer_ref ? buffer_ref_getobject(x->buffer_ref) : NULL;
    if (b) {
        x->buffer_obj = b;
        x->kelo_track = NULL;
        return buffer_getsamplerate(b);
    }
    /* read once: an unbinding in the main thread may replace it during the block */
    void *kelo = atomic_load(&x->kelo_ref);
    if (kelo) {
        /* both set in the main thread while blocks run: read whole */
        int ti = kelo_getTrackIndex(kelo, __atomic_load_n(&x->track_name, __ATOMIC_RELAXED));
        KeloTrkSt *t = kelo_getTrack(kelo, __atomic_load_n(&x->buffer_index, __ATOMIC_RELAXED) - 1, ti);
        if (t) {
            x->buffer_obj = NULL;
            x->kelo_track = t;
            return t->samplerate;
        }
    }
    x->buffer_obj = NULL;
    x->kelo_track = NULL;
    return 0;
}

double maxqln_buffer_get_samplerate(t_maxqln *x)
{
    t_buffer_obj *b = x->buffer_ref ? buffer_ref_getobject(x->buffer_ref) : NULL;
    if (b)
        return buffer_getsamplerate(b);
    void *kelo = atomic_load(&x->kelo_ref);
    if (!kelo)
        return 0;
    KeloTrkSt *t = kelo_getTrack(kelo, __atomic_load_n(&x->buffer_index, __ATOMIC_RELAXED) - 1,
                                 kelo_getTrackIndex(kelo, __atomic_load_n(&x->track_name, __ATOMIC_RELAXED)));
    if (!t)
        return 0;
    double r = t->samplerate;
    keloTrk_release(t);
    return r;
}

int maxqln_buffer_retain(t_maxqln *x)
{
    x->samples = NULL;
    double r = maxqln_buffer_resolve(x);
    x->source_samplerate = r;
    if (x->buffer_obj)
        x->samples = buffer_locksamples(x->buffer_obj);
    else if (x->kelo_track)
        x->samples = x->kelo_track->data;
    if (other_rate(x, r))
        qelem_set(x->rate_qelem);
    if (!x->samples) {
        /* nothing to play: give back what was found (a failed lock needs no unlock) */
        if (x->kelo_track)
            keloTrk_release(x->kelo_track);
        x->kelo_track = NULL;
        x->buffer_obj = NULL;
        return 0;
    }
    return 1;
}

float *maxqln_buffer_get_ptr(t_maxqln *x) { return x->samples; }

long maxqln_buffer_get_size(t_maxqln *x)
{
    if (x->buffer_obj)
        return (long)buffer_getframecount(x->buffer_obj);
    return x->kelo_track ? x->kelo_track->frames : 0;
}

long maxqln_buffer_get_channels(t_maxqln *x)
{
    if (x->buffer_obj)
        return (long)buffer_getchannelcount(x->buffer_obj);
    return x->kelo_track ? x->kelo_track->channels : 0;
}

void maxqln_buffer_release(t_maxqln *x)
{
    int held = x->samples != NULL;
    x->samples = NULL;
    if (held && x->buffer_obj)
        buffer_unlocksamples(x->buffer_obj);
    else if (x->kelo_track)
        keloTrk_release(x->kelo_track);
    x->buffer_obj = NULL;
    x->kelo_track = NULL;
}

void maxqln_buffer_check(t_maxqln *x)
{
    if (x->buffer_name && x->buffer_ref) {
        if (buffer_ref_exists(x->buffer_ref))
            return;
        void *ref = atomic_load(&x->kelo_ref);
        if (keloRef_set(&ref, x, x->buffer_name) < 0)
            ref = NULL;
        atomic_store(&x->kelo_ref, ref);
        if (ref)
            return;
        object_error((t_object *)x, "cannot find buffer~ nor Kelo named \"%s\"", x->buffer_name->s_name);
        return;
    }
    object_error((t_object *)x, "no buffer~ nor kelo");
}

t_max_err maxqln_notify(t_maxqln *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    if (msg == maxqln_sym.binding || msg == maxqln_sym.unbinding) {
        void *ref = atomic_load(&x->kelo_ref);
        t_symbol *name = msg == maxqln_sym.binding ? x->buffer_name : NULL;
        if (keloRef_connect(&ref, x, name) < 0 || !name)
            ref = NULL;
        atomic_store(&x->kelo_ref, ref);
    }
    return x->buffer_ref ? buffer_ref_notify(x->buffer_ref, s, msg, sender, data) : MAX_ERR_NONE;
}

void _set_meth(t_maxqln *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)s;
    if (argc < 1 || !argv || argv[0].a_type != A_SYM) {
        object_error((t_object *)x, "missing or invalid argument for set");
        return;
    }
    if (!isr()) {
        maxqln_buffer_set(x, argv[0].a_w.w_sym);
        return;
    }
    x->pending_buffer_name = argv[0].a_w.w_sym;
    qelem_set(x->bufset_qelem);
}

t_max_err _kelo_bufferindex_set(t_maxqln *x, void *attr, long argc, t_atom *argv)
{
    (void)attr;
    if (argc < 1 || !argv || (argv[0].a_type != A_LONG && argv[0].a_type != A_FLOAT)) {
        object_error((t_object *)x, "missing or invalid argument for bufferindex attribute");
        return MAX_ERR_GENERIC;
    }
    t_atom_long v = atom_getlong(argv);
    __atomic_store_n(&x->buffer_index, v < 1 ? 1 : v > INT32_MAX ? INT32_MAX : (int32_t)v, __ATOMIC_RELAXED);
    return MAX_ERR_NONE;
}
