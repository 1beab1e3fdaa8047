/* Engine handle life cycle: building for the object's mode, rebuilding after changes, and the
 * lock-free hand-over between the main thread (build, destroy) and the audio thread (use). */
#include "maxqln.h"

#include <string.h>

/* Every real-time value a new handle does not hold yet is marked for the next block's push.
 * Only atomic stores: the block that takes over a rebuilt handle calls it too. */
void maxqln_mark_new_handle(t_maxqln *x)
{
    if (x->mode == 5) {
        atomic_store(&x->cross_changed, 1);
        return;
    }
    atomic_store(&x->envwarp_resend, 1);
    if (x->mode == 6) {
        atomic_store(&x->envscale_changed, 1.0);
        atomic_store(&x->filter_scale_changed, 1.0);
        return;
    }
    if (x->mode == 0 || x->mode == 2 || x->mode == 3)
        atomic_store(&x->stretch_changed, 1);
    if (x->enable_transpose || x->enable_envtrans)
        atomic_store(&x->transpose_changed, 1);
    if (x->enable_envscale)
        atomic_store(&x->envscale_changed, 1.0);
    if (x->enable_remix)
        atomic_store(&x->remix_changed, 1);
}

static void marks_for_new_handle(t_maxqln *x)
{
    /* a new handle knows no warp points: the stored list goes to it again */
    if (x->mode != 5 && x->envwarp_count > 0)
        maxqln_envwarp_publish(x);
    maxqln_mark_new_handle(x);
}

static QLNConfigInfo *build(t_maxqln *x, double source_rate, double dsp_rate, long vectorsize)
{
    int r_out = (int)dsp_rate;
    int r_in = source_rate > 0 ? (int)source_rate : r_out;
    QLNConfigInfo *h = NULL;
    const int channels = maxqln_build_channels(x);
    if (x->mode <= 4) {
        /* build-time bits go straight into the word: this build already uses them, so
         * scheduling another rebuild for them would only silence the next blocks */
        int32_t f = x->flags & ~(8 | 2048);
        if (x->enable_remix && x->transients)
            f |= 8;
        if (x->envmode == 1)
            f |= 2048;
        x->flags = f;
        h = qln_init_cf_transform_sr(channels, x->windowsize, x->fftover, r_in, r_out,
                                     x->maxtrans, x->oversamp, (int)vectorsize, x->flags,
                                     x->transmode, 1);
        maxqln_cover_handle(x, h);
    } else if (x->mode == 5) {
        h = qln_init_crossX(channels, x->windowsize, x->windowsize, x->fftover, r_out,
                            x->oversamp, x->cross[0], x->cross[2], x->cross[1], x->cross[3],
                            x->cross[4], x->cross[5], (int)vectorsize, x->phasesync, x->flags);
    } else if (x->mode == 6) {
        SourceRescalingParams source = {x->envmode == 0, maxqln_f0max(x->maxfreq, r_out), 2.0,
                                        x->lpcorder, x->envscale[0], x->envscale[1], 0};
        EnvelopeParams filter = {x->filter_envmode == 0, maxqln_f0max(x->filter_maxfreq, r_out), 2.0,
                                 x->filter_lpcorder};
        RescalingFactors factors = {x->filter_scale[0], x->filter_scale[1]};
        h = qln_init_source_filter(channels, x->windowsize, x->windowsize, x->fftover, r_out,
                                   x->oversamp, 2, &source, &filter, &factors, (int)vectorsize, 1);
    }
    return h;
}

/* the analysis step of a handle just built, in whole frames; 0 when it is none */
static int32_t hop_of(const t_maxqln *x, QLNConfigInfo *h)
{
    const double hop = x->oversamp > 0 ? qln_getWindowSize(h, 0) / x->oversamp : 0;
    return hop >= 1 && hop == (double)(int32_t)hop ? (int32_t)hop : 0;
}

void maxqln_handle_init(t_maxqln *x, double source_rate, double dsp_rate, long vectorsize)
{
    QLNConfigInfo *h = build(x, source_rate, dsp_rate, vectorsize);
    x->handle = h;
    x->handle_rate = h ? (source_rate > 0 ? (int)source_rate : (int)dsp_rate) : 0;
    x->built_channels = maxqln_build_channels(x);
    maxqln_latency_publish(x, h);
    /* handle_users is left alone: every block counts itself out, and a block that counted in
     * just to find state 0 would drive a reset count below zero */
    if (!h)
        return;
    marks_for_new_handle(x);
    if (x->init_callback)
        x->init_callback(x, dsp_rate, vectorsize, qln_getWindowSize(h, 0));
}

static void destroy(QLNConfigInfo *h)
{
    if (h)
        qln_deinit(h);
}

/* main thread: the handles blocks are done with */
static void free_spent(t_maxqln *x)
{
    destroy(atomic_exchange(&x->handle_spent, NULL));
}

/* main thread: a built handle no block took, with its slot */
static void drop_built(t_maxqln_built *b)
{
    if (!b)
        return;
    destroy(b->handle);
    b->handle = NULL;
    atomic_store(&b->busy, 0);
}

/* Main thread, no block holding or able to take a handle: every handle of the object goes. */
void maxqln_handle_deinit(t_maxqln *x)
{
    free_spent(x);
    drop_built(atomic_exchange(&x->handle_next, NULL));
    destroy(x->handle_old);
    x->handle_old = NULL;
    if (!x->handle)
        return;
    qln_deinit(x->handle);
    x->handle = NULL;
    x->handle_rate = 0;
    maxqln_latency_publish(x, NULL);
}

static void post_engine_error(t_maxqln *x, const char *prefix);

static double build_source_rate(const t_maxqln *x, double dsp_rate)
{
    return x->source_samplerate != 0 ? x->source_samplerate : dsp_rate;
}

int maxqln_dsp_init(t_maxqln *x, double samplerate, long vectorsize)
{
    /* the task unset here may be the one that was to destroy a handle blocks gave back */
    free_spent(x);
    qelem_unset(x->reinit_qelem);
    int failed = atomic_exchange(&x->handle_state, 1) == 2;
    if (x->mode == 0 || x->mode == 1)
        maxqln_buffer_check(x);
    /* a failed build (or none) is tried again; only a ready handle for these parameters stays */
    x->rebuild_live = 0;
    /* a handle built while DSP was off waits for no block: it is built again with the rest */
    if (samplerate == x->samplerate && vectorsize == x->vectorsize && x->handle && !failed &&
        !atomic_load(&x->handle_next))
        return 0;
    x->samplerate = samplerate;
    x->vectorsize = (int32_t)vectorsize;
    /* the warp list ends at half this rate before the new handle receives it */
    maxqln_envwarp_extend(x);
    maxqln_handle_deinit(x);
    maxqln_handle_init(x, build_source_rate(x, samplerate), samplerate, vectorsize);
    if (!x->handle)
        maxqln_error(x, "Quillon init: ");
    return 1;
}

/* A rebuild that blocks need not wait for: the object fades handles into each other, it is
 * heard, and the new handle fits the blocks' buffers (they hold the object's channels) and keeps
 * the source rate the blocks reckon in (a new one rebuilds anyway). A silent object loses
 * nothing while the blocks wait for the handle. */
static int live_possible(t_maxqln *x)
{
    return x->seamless && atomic_load(&x->sounding) && atomic_load(&x->handle_state) == 1 && x->handle && x->samplerate > 0 &&
           x->vectorsize > 0 && (maxqln_build_channels(x) == x->built_channels || x->max_channels > 0) &&
           (int)build_source_rate(x, x->samplerate) == (int)x->handle_rate;
}

/* The next handle, built while blocks go on with the current one. One not taken over yet gives
 * way to it: the latest settings are the ones to hear. */
static void build_next(t_maxqln *x)
{
    QLNConfigInfo *h = build(x, build_source_rate(x, x->samplerate), x->samplerate, x->vectorsize);
    if (!h) {
        maxqln_error(x, "Quillon init: ");
        return;
    }
    /* no block sees it yet: the warp list goes to it straight away, completed for its rate,
     * where blocks would push it */
    const int warps = x->mode == 6 || (x->mode <= 4 && x->enable_envscale);
    if (warps && maxqln_envwarp_send(x, h, maxqln_envwarp_rate(x, build_source_rate(x, x->samplerate))) < 0)
        post_engine_error(x, "envwarp: ");
    /* a slot no block reads: one waits in handle_next and a block may still read the one it
     * took, so of three one is free */
    t_maxqln_built *b = NULL;
    for (int i = 0; i < MAXQLN_BUILT_SLOTS && !b; ++i)
        if (!atomic_load(&x->built[i].busy))
            b = &x->built[i];
    if (!b) {
        destroy(h);
        object_error((t_object *)x, "Quillon init: no room for the rebuilt handle");
        return;
    }
    atomic_store(&b->busy, 1);
    b->handle = h;
    atomic_store(&b->hop, hop_of(x, h));
    x->built_channels = maxqln_build_channels(x);
    atomic_store(&b->channels, x->built_channels);
    maxqln_latency_of(x, h, b->latency);
    drop_built(atomic_exchange(&x->handle_next, b));
    outlet_anything(x->info_outlet, gensym("reinitialized"), 0, NULL);
}

void maxqln_handle_reinit(t_maxqln *x)
{
    free_spent(x);
    if (x->rebuild_live) {
        x->rebuild_live = 0;
        if (live_possible(x)) {
            build_next(x);
            return;
        }
        atomic_store(&x->handle_state, 0);
    }
    /* a failed handle is rebuilt too, so a failed block cannot keep the object silent; with
     * nothing to rebuild (a run that only destroyed a faded-out handle) no block is waited for */
    int state = atomic_load(&x->handle_state);
    if ((state != 0 && !(state == 2 && x->handle)) || x->samplerate == 0 || x->vectorsize == 0)
        return;
    if (atomic_load(&x->handle_users) >= 1) {
        qelem_set(x->reinit_qelem);
        return;
    }
    atomic_store(&x->handle_state, 0);
    if (atomic_load(&x->handle_users) >= 1) {
        /* a block counted in between: it sees state 0 and counts out again */
        qelem_set(x->reinit_qelem);
        return;
    }
    maxqln_handle_deinit(x);
    maxqln_handle_init(x, build_source_rate(x, x->samplerate), x->samplerate, x->vectorsize);
    if (x->handle) {
        atomic_store(&x->handle_state, 1);
        outlet_anything(x->info_outlet, gensym("reinitialized"), 0, NULL);
    } else {
        maxqln_error(x, "Quillon init: ");
    }
}

void maxqln_schedule_reinit(t_maxqln *x)
{
    if (live_possible(x))
        x->rebuild_live = 1;
    else
        atomic_store(&x->handle_state, 0);
    if (x->reinit_qelem)
        qelem_set(x->reinit_qelem);
}

QLNConfigInfo *maxqln_dsp_get_handle(t_maxqln *x)
{
    /* count in first: the main thread sets state 0 before it looks at the users, so either it
     * sees this block or this block sees state 0 */
    atomic_fetch_add(&x->handle_users, 1);
    if (atomic_load(&x->handle_state) != 1) {
        atomic_fetch_sub(&x->handle_users, 1);
        return NULL;
    }
    return x->handle;
}

void maxqln_dsp_release_handle(t_maxqln *x)
{
    atomic_fetch_sub(&x->handle_users, 1);
}

/* Audio thread, holding the handle: a rebuilt handle to take over, or null; it is the handle
 * from now on, its analysis step in *hop, its channels in *channels, its latency the one
 * getlatency tells. */
QLNConfigInfo *maxqln_dsp_take_next(t_maxqln *x, int32_t *hop, int32_t *channels)
{
    if (!atomic_load_explicit(&x->handle_next, memory_order_relaxed))
        return NULL;
    /* odd while the handle is in neither handle_next nor handle, where a cover would miss it */
    atomic_fetch_add(&x->takeovers, 1);
    t_maxqln_built *b = atomic_exchange(&x->handle_next, NULL);
    QLNConfigInfo *h = b ? b->handle : NULL;
    if (h)
        atomic_store(&x->handle, h);
    atomic_fetch_add(&x->takeovers, 1);
    if (!b)
        return NULL;
    *hop = atomic_load_explicit(&b->hop, memory_order_relaxed);
    *channels = atomic_load_explicit(&b->channels, memory_order_relaxed);
    for (int i = 0; i < 2; ++i)
        atomic_store(&x->latency[i], atomic_load_explicit(&b->latency[i], memory_order_relaxed));
    atomic_store(&b->busy, 0); /* the main thread may fill it again */
    return h;
}

/* Audio thread: the analysis step of the handle waiting to be taken over (0 when not whole), -1
 * for none. It may be replaced before it is taken: the step taken with it is the one to count
 * on. */
int32_t maxqln_dsp_next_hop(t_maxqln *x)
{
    t_maxqln_built *b = atomic_load_explicit(&x->handle_next, memory_order_acquire);
    return b ? atomic_load_explicit(&b->hop, memory_order_relaxed) : -1;
}

/* Audio thread: a handle no block uses any more, for the main thread to destroy. The caller
 * waits until the one before was taken (handle_spent null). */
void maxqln_dsp_give_back(t_maxqln *x, QLNConfigInfo *h)
{
    atomic_store(&x->handle_spent, h);
    qelem_set(x->reinit_qelem);
}

static void post_engine_error(t_maxqln *x, const char *prefix)
{
    char text[256];
    text[0] = '\0';
    qln_getErrorMessage(text, sizeof text);
    text[sizeof text - 1] = '\0';
    /* the engine's texts end their line; a post is a line of its own */
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = '\0';
    object_error((t_object *)x, "%s%s", prefix, text[0] ? text : "unknown error");
}

void maxqln_error(t_maxqln *x, const char *prefix)
{
    atomic_store(&x->handle_state, 2);
    post_engine_error(x, prefix);
}

/* Audio thread: no lock, no post. An engine failure marks the handle failed at once, so the
 * next blocks stay silent until a rebuild. */
void maxqln_dsp_fault(t_maxqln *x, int32_t fault)
{
    if (fault & MAXQLN_FAULT_ENGINE)
        atomic_store(&x->handle_state, 2);
    atomic_fetch_or(&x->faults, fault);
    qelem_set(x->fault_qelem);
}

/* Task of fault_qelem, main thread. The engine's text is the last it stored, read here rather
 * than in the block that failed. */
void maxqln_fault_deferred(t_maxqln *x)
{
    int32_t faults = atomic_exchange(&x->faults, 0);
    if (faults & MAXQLN_FAULT_ENGINE)
        post_engine_error(x, "perform: ");
    if (faults & MAXQLN_FAULT_NONFINITE)
        object_error((t_object *)x, "perform: the engine gave samples that are not finite; they were "
                                    "silenced");
}

void _reset_meth(t_maxqln *x)
{
    atomic_store(&x->reset_pending, 1);
}
