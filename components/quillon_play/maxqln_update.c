/* The per-block push of the real-time parameters to the engine, and the hand-over that brings
 * the main thread's envelope-warp list to the blocks without a lock and without freeing it early. */
#include "maxqln.h"

#include <stdlib.h>
#include <string.h>

/* A copy of the stored warp list, made in the main thread. A block takes it from
 * envwarp_pending, passes it to the engine and puts it on envwarp_spent; only the main thread
 * frees it, so no block ever reads freed points. */
struct _maxqln_warp {
    struct _maxqln_warp *next; /* on the spent stack */
    int32_t count;
    double *src, *dst;
    double points[]; /* count sources, then count targets */
};
typedef struct _maxqln_warp t_maxqln_warp;

/* A mark is taken (exchanged to 0) before its value is read: a setter writes the value before
 * the mark, so a change made while this block pushes raises the mark again for the next block. */
static int take(_Atomic int32_t *mark) { return atomic_exchange(mark, 0) != 0; }
static int take_d(_Atomic double *mark) { return atomic_exchange(mark, 0.0) != 0.0; }

/* a copy no block needs any more, back to the main thread; it only ever takes the whole
 * stack, so there is no ABA */
static void spend_warp(t_maxqln *x, t_maxqln_warp *w)
{
    if (!w)
        return;
    t_maxqln_warp *top = atomic_load(&x->envwarp_spent);
    do
        w->next = top;
    while (!atomic_compare_exchange_weak(&x->envwarp_spent, &top, w));
}

/* The newest copy is kept as the blocks' current one: a handle taken over later gets it again,
 * since it may have been built before that copy came. */
static void push_envwarp(t_maxqln *x, QLNConfigInfo *h)
{
    int send = atomic_exchange(&x->envwarp_resend, 0) != 0;
    if (take(&x->envwarp_changed)) {
        t_maxqln_warp *w = atomic_exchange(&x->envwarp_pending, NULL);
        if (w) { /* else an earlier block took it after the mark was raised again */
            spend_warp(x, x->envwarp_current);
            x->envwarp_current = w;
            send = 1;
        }
    }
    const t_maxqln_warp *w = x->envwarp_current;
    if (send && w)
        qln_set_env_warp_array(h, w->count, w->src, w->dst);
}

static void push_envelope_limit(const t_maxqln *x, QLNConfigInfo *h)
{
    if (x->envmode == 1)
        qln_set_lpcorder(h, x->lpcorder);
    else
        qln_set_f0max(h, maxqln_f0max(x->maxfreq, maxqln_engine_rate(x)));
}

static void update_transformation(t_maxqln *x, QLNConfigInfo *h)
{
    /* with transposition off the mark waits for it to be switched on */
    if (x->enable_transpose && take(&x->transpose_changed)) {
        double cents = x->transpose, env = x->envtrans; /* each read once: one consistent pair */
        if (x->enable_envtrans) {
            /* The engine refuses either part beyond its range, and a refused part kept with the
             * envelope would leave the pitch at the envelope's: the envelope follows only as far
             * as that part allows, the pitch always. */
            if (env < cents - QLN_TRANSPOSE_MAX_CENTS)
                env = cents - QLN_TRANSPOSE_MAX_CENTS;
            else if (env > cents + QLN_TRANSPOSE_MAX_CENTS)
                env = cents + QLN_TRANSPOSE_MAX_CENTS;
            qln_set_transpose(h, env);
            qln_set_transpose_keepenv(h, cents - env);
        } else if (x->envpres) {
            qln_set_transpose(h, 0);
            qln_set_transpose_keepenv(h, cents);
        } else {
            qln_set_transpose(h, cents);
        }
    }
    if (x->envpres || x->enable_envscale || x->enable_envtrans)
        push_envelope_limit(x, h);
    if (x->enable_envscale) {
        if (take_d(&x->envscale_changed))
            qln_set_env_rescale(h, x->envscale[0], x->envscale[1]);
        push_envwarp(x, h);
    }
    if (x->enable_remix && take(&x->remix_changed)) {
        qln_setSNReMixVal(h, x->remix[0], x->remix[1], x->remix[4]);
        if (x->flags & 8)
            qln_setTrReMixVal(h, x->remix[2], x->remix[3], 1.0);
    }
    if (take(&x->stretch_changed))
        qln_set_stretch(h, x->stretch);
}

static void update_source_filter(t_maxqln *x, QLNConfigInfo *h)
{
    push_envelope_limit(x, h);
    if (x->filter_envmode == 1)
        qln_set_lpc_filter_order(h, x->filter_lpcorder);
    else
        qln_set_tenv_filter_f0max(h, maxqln_f0max(x->filter_maxfreq, maxqln_engine_rate(x)));
    if (take_d(&x->envscale_changed))
        qln_set_env_rescale(h, x->envscale[0], x->envscale[1]);
    push_envwarp(x, h);
    if (take_d(&x->filter_scale_changed))
        qln_set_filter_env_rescale(h, x->filter_scale[0], x->filter_scale[1]);
}

void maxqln_dsp_update(t_maxqln *x, QLNConfigInfo *h)
{
    if (!h)
        return;
    if (take(&x->reset_pending))
        qln_reset(h);
    if (x->mode >= 0 && x->mode <= 4) {
        update_transformation(x, h);
    } else if (x->mode == 5) {
        if (take(&x->cross_changed)) {
            const _Atomic double *c = x->cross;
            qln_set_crossx_params(h, c[0], c[2], c[1], c[3], c[4], c[5]);
        }
    } else if (x->mode == 6) {
        update_source_filter(x, h);
    }
}

/* ---- main thread ---- */

int maxqln_envwarp_extend(t_maxqln *x)
{
    int64_t n = x->envwarp_count;
    double half = x->samplerate * 0.5;
    /* never a target below the last one: the engine refuses a warp whose targets fall */
    if (n < 1 || !(half > x->envwarp_src[n - 1] || half > x->envwarp_dst[n - 1]) || half < x->envwarp_dst[n - 1])
        return 0;
    /* the setter leaves room for one point; rising DSP rates may want more */
    double *src = (double *)realloc(x->envwarp_src, sizeof(double) * (size_t)(n + 1));
    if (src)
        x->envwarp_src = src;
    double *dst = src ? (double *)realloc(x->envwarp_dst, sizeof(double) * (size_t)(n + 1)) : NULL;
    if (!dst) {
        object_error((t_object *)x, "out of memory for envwarp");
        return 0;
    }
    x->envwarp_dst = dst;
    src[n] = dst[n] = half;
    x->envwarp_count = n + 1;
    return 1;
}

static void free_spent(t_maxqln *x)
{
    t_maxqln_warp *w = atomic_exchange(&x->envwarp_spent, NULL);
    while (w) {
        t_maxqln_warp *next = w->next;
        free(w);
        w = next;
    }
}

/* The rate the envelope axis of a handle built for a source at `source_rate` spans: a
 * transformation analyses the source at its own rate, the other modes work at the DSP rate.
 * 0 before DSP. */
double maxqln_envwarp_rate(const t_maxqln *x, double source_rate)
{
    if (x->mode > 4)
        return x->samplerate;
    return source_rate != 0 ? source_rate : x->samplerate;
}

double maxqln_engine_rate(const t_maxqln *x)
{
    return x->mode <= 4 && x->handle_rate > 0 ? x->handle_rate : maxqln_envwarp_rate(x, x->source_samplerate);
}

double maxqln_f0max(double f0, double rate)
{
    const double most = QLN_F0MAX_RATE_SHARE * rate;
    return rate > 0 && f0 > most ? most : f0;
}

/* A copy of the stored list for an engine at `rate`, or null (posted). The engine needs targets
 * up to half its rate: a source above the DSP rate reaches past the stored list's last point,
 * which then goes on to (half, half). */
static t_maxqln_warp *warp_copy(t_maxqln *x, double rate)
{
    int64_t n = x->envwarp_count;
    if (n > INT32_MAX / 2 - 1) {
        object_error((t_object *)x, "out of memory for envwarp");
        return NULL;
    }
    const double half = rate * 0.5;
    const int64_t m = n + (half > x->envwarp_dst[n - 1]);
    t_maxqln_warp *w = (t_maxqln_warp *)malloc(sizeof *w + sizeof(double) * 2 * (size_t)m);
    if (!w) {
        object_error((t_object *)x, "out of memory for envwarp");
        return NULL;
    }
    w->next = NULL;
    w->count = (int32_t)m;
    w->src = w->points;
    w->dst = w->points + m;
    memcpy(w->src, x->envwarp_src, sizeof(double) * (size_t)n);
    memcpy(w->dst, x->envwarp_dst, sizeof(double) * (size_t)n);
    if (m > n)
        w->src[n] = w->dst[n] = half;
    return w;
}

void maxqln_envwarp_publish(t_maxqln *x)
{
    free_spent(x);
    if (x->envwarp_count < 1)
        return;
    t_maxqln_warp *w = warp_copy(x, maxqln_engine_rate(x));
    if (!w)
        return;
    /* a copy no block has taken yet is ours again */
    free(atomic_exchange(&x->envwarp_pending, w));
    atomic_store(&x->envwarp_changed, 1);
}

int maxqln_envwarp_send(t_maxqln *x, QLNConfigInfo *h, double rate)
{
    if (x->envwarp_count < 1)
        return 0;
    t_maxqln_warp *w = warp_copy(x, rate);
    if (!w)
        return 0;
    const int r = qln_set_env_warp_array(h, w->count, w->src, w->dst);
    free(w);
    return r;
}

void maxqln_envwarp_free(t_maxqln *x)
{
    free_spent(x);
    free(atomic_exchange(&x->envwarp_pending, NULL));
    free(x->envwarp_current);
    x->envwarp_current = NULL;
    free(x->envwarp_src);
    free(x->envwarp_dst);
    x->envwarp_src = x->envwarp_dst = NULL;
    x->envwarp_count = 0;
}
