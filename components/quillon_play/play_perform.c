/* The player's audio block: the current segment of the source through the engine, segment
 * ends with their markers sent in time with the audible output, and the drain after a halt.
 * Nothing here allocates or waits. */
#include "quillon_play.h"

#include <math.h>
#include <string.h>

/* Input frames a block of n output frames may feed before the engine counts as stuck. The
 * smallest stretch (0.01) takes 100 input frames per output frame, a source at several times
 * the DSP rate that many times more, and the start-up at most two of the largest windows; on
 * top comes the engine's own delay, which a new handle fills before its first output. */
#define PLAY_MAX_FEED(n) (1024 * (int64_t)(n) + 2 * 65536)

/* The delay is read when the cap is passed, not at the start of the block: a new handle's
 * delay grows while it fills, before its first output. */
static int stuck(QLNConfigInfo *h, int64_t fed, long n)
{
    return fed > PLAY_MAX_FEED(n) && fed - qln_getDelay(h) > PLAY_MAX_FEED(n);
}
/* forgotten play-list nodes given back per block */
#define PLAY_PRUNE 16
/* A block whose peak stays below this is silent: -100 dBFS, under half a 16-bit step, where
 * only the engine's round-off lives. */
#define PLAY_SILENT 1.0e-5

static void zeros(double **outs, long numouts, long n)
{
    for (long c = 0; c < numouts; ++c)
        memset(outs[c], 0, sizeof(double) * (size_t)n);
}

static double stretch_in_force(t_quillon_play *x)
{
    return atomic_load_explicit(&x->base.stretch, memory_order_relaxed);
}

/* The marker is due after the latency `frames`, in whole ms, but never before one scheduled
 * earlier: a later segment end may have a shorter latency (a smaller stretch), yet it is heard
 * after the earlier one. Times are ms of the blocks' own frame count. */
static void schedule_marker(t_quillon_play *x, t_symbol *marker, double frames)
{
    double spm = x->samples_per_ms;
    double now = spm > 0 ? (double)x->block_start / spm : 0;
    double delay = spm > 0 && frames > 0 ? (double)(int64_t)(frames / spm) : 0;
    if (now + delay < x->last_marker_due)
        delay = x->last_marker_due - now;
    x->last_marker_due = now + delay;
    schedule_delay(x, (method)output_marker, delay, marker, 0, NULL);
}

static t_symbol *marker_symbol(int32_t marker)
{
    return marker == 3 ? play_sym.halted : marker == 4 ? play_sym.end : NULL;
}

/* half the analysis window plus the engine's delay, frames; nothing for what the engine
 * cannot tell */
static double engine_lag(QLNConfigInfo *h, double *half_window)
{
    int ws = qln_getWindowSize(h, 0), delay = qln_getDelay(h);
    *half_window = ws > 0 ? ws * 0.5 : 0;
    return *half_window + (delay > 0 ? delay : 0);
}

/* The engine's window and delay are frames at the source rate it was built for; the drain and
 * the markers count frames of the blocks, at the DSP rate. */
static double output_frames(t_quillon_play *x, double source_frames)
{
    double rate = atomic_load_explicit(&x->base.handle_rate, memory_order_relaxed);
    return rate > 0 && x->samples_per_ms > 0 ? source_frames * (1000.0 * x->samples_per_ms / rate) : source_frames;
}

/* A drain of L frames before the pending marker; one that truncates to nothing sends it now.
 * The engine may hold more than its delay tells (a downward transposition's resampling): the
 * drain goes on while the output still sounds, for at most as long again. */
static void start_drain(t_quillon_play *x, double L)
{
    x->drain = -(int64_t)L;
    x->drain_more = -x->drain;
    if (x->drain == 0) {
        if (marker_symbol(x->marker))
            schedule_marker(x, marker_symbol(x->marker), 0);
        x->marker = 0;
    }
}

/* The factor by which the engine resamples its output to transpose ("time" mode, and "auto" for
 * an upward transposition): its synthesis window spans that many fewer frames of the blocks. */
static double output_resampling(const t_maxqln *m)
{
    const int32_t mode = atomic_load_explicit(&m->transmode, memory_order_relaxed);
    if (mode == 2 || !atomic_load_explicit(&m->enable_transpose, memory_order_relaxed))
        return 1.0;
    const double r = exp2(atomic_load_explicit(&m->transpose, memory_order_relaxed) / 1200.0);
    return mode == 0 || r > 1.0 ? r : 1.0;
}

/* Source frames the engine and the fades have still to give out: its lag and the fades' tail. */
static double source_lag(t_quillon_play *x, QLNConfigInfo *h, int64_t F, double *half_window)
{
    return engine_lag(h, half_window) + play_ramp_tail(x, F);
}

/* The drain before "end", frames of the blocks, from the source lag and half window: the output
 * the engine holds, heard first, then the lag at the stretch, and the last half synthesis window.
 * Held output and delay together are what a handle has not given out yet, the same for any
 * handle playing the stream, where the split between them follows where its hops fall against
 * the blocks, and a rebuilt handle's fall elsewhere: counted apart, "end" came a block off the
 * sound. */
static double end_drain(t_quillon_play *x, QLNConfigInfo *h, double lag, double half)
{
    const int held = qln_getOBufSize(h);
    return output_frames(x, lag * stretch_in_force(x) + half / output_resampling(&x->base)) + (held > 0 ? held : 0);
}

void output_marker(t_quillon_play *x, t_symbol *s, long argc, t_atom *argv)
{
    (void)argc, (void)argv;
    if (s && (s == play_sym.loop || s == play_sym.next || s == play_sym.halted || s == play_sym.end))
        outlet_anything(x->base.info_outlet, s, 0, NULL);
}

static int64_t clamp_frames(int64_t v, int64_t F) { return v < 0 ? 0 : v > F ? F : v; }

int64_t end_playing(t_quillon_play *x, QLNConfigInfo *h, int64_t F, int64_t *b, int64_t *e)
{
    double half;
    const double lag = source_lag(x, h, F, &half), L = output_frames(x, lag * stretch_in_force(x) + half);
    x->since_jump = 0;
    if (x->loop && *e - *b >= 1) { /* a loop that holds nothing ends like any segment */
        x->position = *b;
        schedule_marker(x, play_sym.loop, L);
        return *e - *b;
    }
    play_node *node = play_list_pop(x);
    if (!node) {
        x->halted = 1, x->rewind = 1, x->position = *e, x->marker = 4;
        start_drain(x, end_drain(x, h, lag, half));
        return 0;
    }
    play_take_node(x, node, h);
    *b = clamp_frames(x->position, F);
    *e = clamp_frames(play_frames(x->seg_end, x->frames_per_ms), F);
    x->position = *b;
    schedule_marker(x, play_sym.next, L); /* with the old segment's latency: it is the one heard */
    return *e - *b;
}

/* The segment is over: what follows it, until a segment with frames to play or the end of the
 * list. Each turn loops, halts or takes a node, so a run of empty segments ends. */
static int64_t segment_over(t_quillon_play *x, QLNConfigInfo *h, int64_t F, int64_t *b, int64_t *e)
{
    int64_t w;
    /* the source as it goes on past the end fades out; at the source's own end nothing goes
     * on, and a loop of the whole source joins its ends as they are */
    if (x->position < F)
        play_ramp_from(x, x->position);
    else
        play_handover_jumped(x, 0);
    do
        w = end_playing(x, h, F, b, e);
    while (w < 1 && !x->halted);
    return w;
}

/* An engine that requires nothing may have a step to run on what it holds: a call without
 * frames runs that step alone, where frames given would each run one more (at a large stretch
 * taken up, far more output than the pooled blocks hold). 1 with the level when the step gave
 * output or failed; 0 when nothing came, and frames are then fed as to a fresh engine. */
static int step_on_held(t_quillon_play *x, QLNConfigInfo *h, int *level)
{
    int l = qln_process_f(h, x->silence, 0);
    if (l >= 0 && l <= *level)
        return 0;
    if (l > 0 && x->skip > 0)
        l = play_handover_skip(x, h, l);
    *level = l;
    return 1;
}

/* What the engine asks for before the next frames go in: 1 with *k the frames it requires (0:
 * as many as the caller likes), 0 when a step on what it held gave output (the caller looks
 * again), -1 on an engine error, *level then holding it. */
static int next_request(t_quillon_play *x, QLNConfigInfo *h, int *level, int *k)
{
    *k = qln_getRequiredSampleFrames(h, 0);
    if (*k < 0) {
        *level = *k;
        return -1;
    }
    if (*k == 0 && step_on_held(x, h, level))
        return *level < 0 ? -1 : 0;
    return 1;
}

/* Source frames from `position` on into the engine until it holds n frames or the segment
 * (and the list) ran out. Returns the output level, negative on an engine error. */
static int feed_source(t_quillon_play *x, QLNConfigInfo *h, const float *frames, int64_t F, long C, int level,
                       long n, int64_t *fed)
{
    int64_t b = clamp_frames(play_frames(x->seg_begin, x->frames_per_ms), F);
    int64_t e = play_frames(x->seg_end, x->frames_per_ms);
    if (e > F)
        e = F; /* before the end test, so a position past the source ends the pass */
    int64_t w = e - x->position;
    /* nothing left to play (an empty segment, a position at or past its end): it ends as it
     * would have at its last frame, with its marker */
    if (w < 1)
        w = segment_over(x, h, F, &b, &e);
    const long H = x->handle_channels, m = C < H ? C : H;
    while (level < n && w >= 1) {
        int k;
        const int asked = next_request(x, h, &level, &k);
        if (asked < 0)
            return level;
        if (asked == 0)
            continue;
        const float *in;
        const int copy = C != H || x->ramp_count > 0;
        if (!copy) {
            if (k == 0)
                k = (int)n;
            in = frames + x->position * C;
        } else {
            if (k == 0 || k > x->capacity)
                k = x->capacity;
            in = x->iobuf;
        }
        if (k > w)
            k = (int)w;
        if (stuck(h, *fed += k, n))
            return -2;
        if (copy) {
            const float *src = frames + x->position * C;
            float *dst = x->iobuf;
            for (int f = 0; f < k; ++f, src += C, dst += H) {
                for (long i = 0; i < m; ++i)
                    dst[i] = src[i];
                for (long i = m; i < H; ++i)
                    dst[i] = 0.0f;
            }
            play_ramp_apply(x, frames, F, C, x->iobuf, k);
        }
        level = qln_process_f(h, in, k);
        x->handle_fed += k;
        if (level > 0 && x->skip > 0)
            level = play_handover_skip(x, h, level);
        if (level < 0)
            return level;
        x->position += k;
        x->since_jump += k;
        if (w > k)
            w -= k;
        else
            w = segment_over(x, h, F, &b, &e);
    }
    return level;
}

/* A handle built while the player rested: the silence the one it replaced still had to give
 * before the frame the resume feeds, fed first, without the resume's fade, until it holds n
 * frames. */
static int feed_rest(t_quillon_play *x, QLNConfigInfo *h, int level, long n, int64_t *fed)
{
    while (level < n && x->resume_silence > 0) {
        int k;
        const int asked = next_request(x, h, &level, &k);
        if (asked < 0)
            return level;
        if (asked == 0)
            continue;
        if (k == 0 || k > x->capacity)
            k = x->capacity;
        if (k > x->resume_silence)
            k = (int)x->resume_silence;
        if (stuck(h, *fed += k, n))
            return -2;
        level = qln_process_f(h, x->silence, k);
        if (level < 0)
            return level;
        x->handle_fed += k;
        x->resume_silence -= k;
    }
    return level;
}

/* Silence into the engine until it holds n frames; a ramp under way fades the source out
 * first. */
static int feed_silence(t_quillon_play *x, QLNConfigInfo *h, const float *frames, int64_t F, long C, int level,
                        long n, int64_t *fed)
{
    while (level < n) {
        int k;
        const int asked = next_request(x, h, &level, &k);
        if (asked < 0)
            return level;
        if (asked == 0)
            continue;
        if (k == 0)
            k = (int)n;
        if (k > x->capacity)
            k = x->capacity;
        if (stuck(h, *fed += k, n))
            return -2;
        const float *in = x->silence;
        if (x->ramp_count > 0) {
            memset(x->iobuf, 0, sizeof(float) * (size_t)k * (size_t)x->handle_channels);
            play_ramp_apply(x, frames, F, C, x->iobuf, k);
            in = x->iobuf;
        }
        level = qln_process_f(h, in, k);
        x->handle_fed += k;
        x->resume_silence = x->resume_silence > k ? x->resume_silence - k : 0;
        if (level > 0 && x->skip > 0)
            level = play_handover_skip(x, h, level);
        if (level < 0)
            return level;
    }
    return level;
}

/* The block's output; 0 when a sample is not finite, which no outlet may ever carry. */
static int output(t_quillon_play *x, QLNConfigInfo *h, double **outs, long numouts, long n)
{
    /* the channels the handle was built for, within the outlets: a later channels value
     * takes effect at the next build */
    const long H = x->handle_channels, used = H < numouts ? H : numouts;
    int got = qln_getOutput_f(h, x->iobuf, (int)n);
    if (got < 0)
        got = 0;
    if (got > n)
        got = (int)n;
    if (got < n) /* a short read: what was not delivered is silence, and counted */
        atomic_fetch_add_explicit(&x->underruns, n - got, memory_order_relaxed);
    int finite = 1;
    for (long c = 0; c < used; ++c) {
        const float *src = x->iobuf + c;
        double *dst = outs[c];
        for (long f = 0; f < got; ++f, src += H) {
            dst[f] = *src;
            finite &= isfinite(*src) != 0;
        }
        memset(dst + got, 0, sizeof(double) * (size_t)(n - got));
    }
    for (long c = used; c < numouts; ++c)
        memset(outs[c], 0, sizeof(double) * (size_t)n);
    return finite;
}

static int sounds(double **outs, long numouts, long n)
{
    for (long c = 0; c < numouts; ++c)
        for (long f = 0; f < n; ++f)
            if (outs[c][f] > PLAY_SILENT || outs[c][f] < -PLAY_SILENT)
                return 1;
    return 0;
}

/* A block that ends silent, with the handle and the source held: all given back. */
static void silent_block(t_quillon_play *x, double **outs, long numouts, long n)
{
    atomic_store_explicit(&x->base.sounding, 0, memory_order_relaxed);
    maxqln_dsp_release_handle(&x->base);
    maxqln_buffer_release(&x->base);
    play_show_position(x);
    play_release(x);
    zeros(outs, numouts, n);
}

void play_dsp_perform(t_quillon_play *x, t_object *dsp64, double **ins, long numins, double **outs,
                      long numouts, long sampleframes, long flags, void *userparam)
{
    (void)dsp64, (void)ins, (void)numins, (void)flags, (void)userparam;
    t_maxqln *m = &x->base;
    const long n = sampleframes;
    if (m->header.z_disabled || n <= 0) {
        zeros(outs, numouts, n > 0 ? n : 0);
        return;
    }
    /* the main thread holds the state only when the message ring overflowed (no blocks ran) */
    if (!play_claim(x, 1)) {
        zeros(outs, numouts, n);
        return;
    }
    x->block_start = x->out_frames;
    x->out_frames += n;
    int retained = maxqln_buffer_retain(m);
    QLNConfigInfo *h = retained ? maxqln_dsp_get_handle(m) : NULL;
    if (!h) {
        if (retained)
            maxqln_buffer_release(m);
        play_release(x);
        zeros(outs, numouts, n);
        return;
    }
    /* positions are frames of the source, its ms at its own rate */
    x->frames_per_ms = play_source_frames_per_ms(x);
    x->ramp_length = play_ramp_length(x, qln_getWindowSize(h, 0));
    play_drain_commands(x, h);
    play_list_prune(x, PLAY_PRUNE);
    const float *frames = maxqln_buffer_get_ptr(m);
    QLNConfigInfo *was = h;
    h = play_handover_begin(x, h, frames, n);
    if (h != was)
        x->ramp_length = play_ramp_length(x, qln_getWindowSize(h, 0));
    const long H = x->handle_channels;
    if (!frames || x->drain == 0 || H < 1 || n > x->capacity) {
        silent_block(x, outs, numouts, n); /* idle: the engine does not run */
        return;
    }
    maxqln_dsp_update(m, h); /* what changed, pushed with the handle held */
    int level = qln_getOBufSize(h);
    int64_t fed = 0; /* input frames this block */
    int64_t F = maxqln_buffer_get_size(m);
    long C = maxqln_buffer_get_channels(m);
    if (F < 0 || C < 1)
        F = 0, C = 1;
    if (level < 0) {
        /* an engine error, handled below */
    } else if (!x->halted) {
        level = feed_rest(x, h, level, n, &fed);
        if (level >= 0)
            level = feed_source(x, h, frames, F, C, level, n, &fed);
    } else if (x->drain == 1) {
        double half;
        x->marker = 3;
        start_drain(x, output_frames(x, stretch_in_force(x) * source_lag(x, h, F, &half)));
    }
    if (level >= 0)
        level = feed_silence(x, h, frames, F, C, level, n, &fed);
    if (level < 0) {
        maxqln_dsp_fault(m, MAXQLN_FAULT_ENGINE);
        silent_block(x, outs, numouts, n);
        return;
    }
    int finite = output(x, h, outs, numouts, n);
    finite &= play_handover_mix(x, frames, F, C, outs, numouts, n); /* the old handle's fade under it */
    if (!finite) {
        zeros(outs, numouts, n);
        if (!x->nonfinite)
            maxqln_dsp_fault(m, MAXQLN_FAULT_NONFINITE);
    }
    x->nonfinite = !finite;
    if (x->drain < -n) {
        x->drain += n;
    } else if (x->drain < 0 && x->drain_more > 0 && sounds(outs, numouts, n)) {
        x->drain = -n; /* the engine still gives out the tail: one more block */
        x->drain_more -= n;
    } else if (x->drain < 0) {
        x->drain = 0;
        if (marker_symbol(x->marker))
            schedule_marker(x, marker_symbol(x->marker), 0);
        x->marker = 0;
    }
    if (x->drain == 0) { /* at rest: what a resume of this handle hears first */
        x->rest_lead = (int64_t)(play_handover_lead(x, h) + 0.5);
        x->resume_silence = 0;
    }
    atomic_store_explicit(&m->sounding, x->drain != 0, memory_order_relaxed);
    play_show_position(x);
    maxqln_buffer_release(m);
    maxqln_dsp_release_handle(m);
    play_release(x);
}
