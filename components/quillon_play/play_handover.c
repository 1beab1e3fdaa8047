/* The hand-over to a handle rebuilt while playing: the new handle starts at the source frame the
 * old one is heard at, and the old one goes on with its own stream and fades out under it. */
#include "quillon_play.h"

#include <math.h>
#include <string.h>

/* source frames per frame of the blocks, at the source rate the handle was built for */
static double source_per_output(const t_quillon_play *x)
{
    const double rate = atomic_load_explicit(&x->base.handle_rate, memory_order_relaxed);
    const double dsp = 1000.0 * x->samples_per_ms;
    return rate > 0 && dsp > 0 ? rate / dsp : 1.0;
}

/* Source frames the handle was fed that are not heard yet: those waiting in its input and, at
 * the stretch in force, the output it holds. A handle started at a frame gives that frame out
 * first, so the new one starts this far back. */
static double unheard(const t_quillon_play *x, QLNConfigInfo *h, double stretch)
{
    const int delay = qln_getDelay(h), level = qln_getOBufSize(h);
    const double held = level > 0 && stretch > 0 ? level / stretch * source_per_output(x) : 0;
    return (delay > 0 ? delay : 0) + held;
}

double play_handover_lead(const t_quillon_play *x, QLNConfigInfo *h)
{
    return unheard(x, h, atomic_load_explicit(&x->base.stretch, memory_order_relaxed));
}

/* the jump fade of either handle's window, in frames of the blocks */
static int32_t fade_frames(const t_quillon_play *x, QLNConfigInfo *a, QLNConfigInfo *b)
{
    const int wa = qln_getWindowSize(a, 0), wb = qln_getWindowSize(b, 0);
    double L = play_ramp_length(x, wa > wb ? wa : wb);
    const double rate = atomic_load_explicit(&x->base.handle_rate, memory_order_relaxed);
    if (rate > 0 && x->samples_per_ms > 0)
        L *= 1000.0 * x->samples_per_ms / rate;
    return (int32_t)L;
}

static void zeros_of(double **outs, long numouts, long n)
{
    for (long c = 0; c < numouts; ++c)
        memset(outs[c], 0, sizeof(double) * (size_t)n);
}

static void finish(t_quillon_play *x)
{
    maxqln_dsp_give_back(&x->base, x->base.handle_old);
    x->base.handle_old = NULL;
    x->fade_left = 0;
}

QLNConfigInfo *play_handover_begin(t_quillon_play *x, QLNConfigInfo *h, const float *frames, long n)
{
    t_maxqln *m = &x->base;
    /* A run-in is thrown away a few blocks' worth at a time, so that at a large stretch, where
     * a window of the source is many blocks of output, no block takes it all. */
    x->skip_budget = PLAY_RUN_IN_BLOCKS * (int64_t)n;
    /* nothing is heard any more: what was left of a fade goes */
    if (m->handle_old && (x->drain == 0 || !frames))
        finish(x);
    /* one hand-over at a time, and a drain ends on the handle it began on: the next one waits */
    if (m->handle_old || atomic_load_explicit(&m->handle_spent, memory_order_relaxed) || (x->halted && x->drain != 0))
        return h;
    const int heard = x->drain != 0 && frames;
    /* The engine analyses its input a hop apart from the first frame it was fed. The frames fed
     * to the handles are counted on from the first handle's first one, and a new handle started
     * where that count is a whole number of its hops analyses where one that had played from
     * the start would: the frames it is fed ahead of what is heard (the position) are the same.
     * The hand-over waits for a block where the frame heard is such a place, and, after a jump,
     * until what is not heard yet and a window before it lie behind the jump: the new handle
     * can go back that far in the stream, hear it again and keep the time line (markers,
     * "end"). A hop's worth of blocks and 100 ms without such a block (a stretch or a resampling
     * whose hops never meet it, jumps closer than that) take it over anyway. */
    const double stretch = atomic_load_explicit(&m->stretch, memory_order_relaxed);
    const double lead = unheard(x, h, stretch);
    const int64_t window = qln_getWindowSize(h, 0);
    const double hop = maxqln_dsp_next_hop(m);
    if (heard && stretch > 0 && hop >= 0) {
        /* the block nearest a hop: the frame heard moves on by `step` a block */
        const double step = n * source_per_output(x) / stretch;
        double off = hop > 0 ? fmod((double)x->handle_fed - lead, hop) : 0;
        if (off < 0)
            off += hop;
        if (off > 0.5 * hop)
            off -= hop;
        const int wait = fabs(off) > 0.5 * step || (double)x->since_jump < lead + (double)window;
        const double most = hop * stretch / source_per_output(x) + n + 100.0 * x->samples_per_ms;
        if (wait && x->handover_wait++ * n < most)
            return h;
    }
    int32_t next_step = 0, next_channels = x->handle_channels;
    QLNConfigInfo *next = maxqln_dsp_take_next(m, &next_step, &next_channels);
    if (!next)
        return h;
    /* the buffers hold every channel of the object: the old handle keeps its own count */
    x->fade_channels = x->handle_channels;
    x->handle_channels = next_channels;
    x->handover_wait = 0;
    x->run_in_unheard = 0;
    x->resume_silence = x->drain == 0 ? x->rest_lead : 0;
    maxqln_mark_new_handle(m); /* this block pushes every value to it */
    const int32_t L = heard ? fade_frames(x, h, next) : 0;
    /* The new stream starts where the old one is heard, as far as the stream goes back: its
     * jumps' fades are fed again from there. A jump within that span starts it at the jump. */
    int64_t back = (int64_t)(lead + 0.5);
    if (back > x->since_jump)
        back = x->since_jump;
    if (back > x->position)
        back = x->position;
    if (L <= 0 || back < 0)
        back = 0;
    /* A handle fed first the frame it is to give out first hears the sound begin there, an
     * attack that its transient detection takes for one. So it is fed a window of the stream
     * before that frame too (whole hops, which keep its hops in place), as far as the stream
     * goes back, and what it gives out for that window is thrown away. */
    int64_t pre = 0;
    if (L > 0) {
        const int64_t hop = next_step;
        const int64_t w = qln_getWindowSize(next, 0);
        pre = hop > 0 ? (w + hop - 1) / hop * hop : w;
        if (pre > x->since_jump - back)
            pre = x->since_jump - back;
        if (pre > x->position - back)
            pre = x->position - back;
        if (hop > 0)
            pre -= pre % hop;
        if (pre < 0)
            pre = 0;
    }
    const int64_t rewind = back + pre;
    x->skip = stretch > 0 ? (int64_t)(pre * stretch / source_per_output(x) + 0.5) : 0;
    x->handle_fed -= rewind;
    x->fade_position = x->position;
    x->fade_jump = x->fade_silent = 0;
    x->fade_ramp_count = x->ramp_count;
    memcpy(x->fade_ramps, x->ramps, sizeof(play_ramp) * (size_t)x->ramp_count);
    x->position -= rewind;
    x->since_jump -= rewind;
    for (int32_t r = 0; r < x->ramp_count; ++r) {
        play_ramp *p = &x->ramps[r];
        if (p->from >= 0)
            p->from -= rewind;
        p->left = p->left + rewind > x->ramp_length ? x->ramp_length : p->left + (int32_t)rewind;
    }
    if (L <= 0) {
        maxqln_dsp_give_back(m, h);
        return next;
    }
    m->handle_old = h;
    x->fade_length = x->fade_left = L;
    return next;
}

int play_handover_skip(t_quillon_play *x, QLNConfigInfo *h, int level)
{
    while (x->skip > 0 && x->skip_budget > 0 && level > 0) {
        int k = level < x->capacity ? level : x->capacity;
        if (k > x->skip)
            k = (int)x->skip;
        if (k > x->skip_budget)
            k = (int)x->skip_budget;
        const int got = qln_getOutput_f(h, x->fadebuf, k);
        if (got <= 0)
            break;
        x->skip -= got;
        x->skip_budget -= got;
        level = qln_getOBufSize(h);
    }
    return level;
}

/* A jump of what the new handle is fed, before the position moves: the old handle's stream is
 * the same stream fed at another time, and makes the same jump when it reaches the same frame.
 * Of jumps closer than that the first is made, to where the last one went. */
void play_handover_jumped(t_quillon_play *x, int faded)
{
    if (!x->base.handle_old || x->fade_jump)
        return;
    x->fade_jump = faded ? 2 : 1;
    x->fade_jump_at = x->position;
}

/* The old stream at or past the frame a jump left: it goes on from where the new one went as
 * far past it, silent after a halt. */
static void follow_jump(t_quillon_play *x)
{
    if (!x->fade_jump || (!x->fade_silent && x->fade_position < x->fade_jump_at))
        return;
    const int64_t past = x->fade_silent ? 0 : x->fade_position - x->fade_jump_at;
    if (x->fade_jump == 2)
        play_ramp_push(x, x->fade_ramps, &x->fade_ramp_count, x->fade_silent ? -1 : x->fade_position);
    x->fade_jump = 0;
    x->fade_silent = x->halted;
    if (!x->halted)
        x->fade_position = x->position - x->since_jump + past;
}

/* The old handle's own stream on, its jumps' fades with it, until it holds n frames. */
static int feed_old(t_quillon_play *x, QLNConfigInfo *h, const float *frames, int64_t F, long C, long n)
{
    const long H = x->fade_channels, m = C < H ? C : H;
    int level = qln_getOBufSize(h);
    int64_t fed = 0;
    while (level >= 0 && level < n) {
        int k = qln_getRequiredSampleFrames(h, 0);
        if (k < 0)
            return k;
        if (k == 0) { /* a step on what it holds first, as the new handle is fed */
            const int l = qln_process_f(h, x->fadebuf, 0);
            if (l < 0 || l > level) {
                level = l;
                continue;
            }
        }
        if (k == 0 || k > x->capacity)
            k = x->capacity;
        follow_jump(x);
        if (x->fade_jump && !x->fade_silent && k > x->fade_jump_at - x->fade_position)
            k = (int)(x->fade_jump_at - x->fade_position); /* up to the jump, then on from it */
        if ((fed += k) > 1024 * (int64_t)n + 2 * 65536)
            return -2;
        float *dst = x->fadebuf;
        for (int f = 0; f < k; ++f, dst += H) {
            const int64_t p = x->fade_position + f;
            const float *src = !x->fade_silent && p >= 0 && p < F ? frames + p * C : NULL;
            for (long i = 0; i < H; ++i)
                dst[i] = src && i < m ? src[i] : 0.0f;
        }
        play_ramp_mix(x, x->fade_ramps, &x->fade_ramp_count, frames, F, C, x->fadebuf, H, k);
        if (!x->fade_silent)
            x->fade_position += k;
        level = qln_process_f(h, x->fadebuf, k);
    }
    return level;
}

/* The old handle's output under the new one's in outs. Returns 0 when a sample it added is
 * not finite. */
int play_handover_mix(t_quillon_play *x, const float *frames, int64_t F, long C, double **outs, long numouts,
                      long n)
{
    QLNConfigInfo *h = x->base.handle_old;
    if (!h || feed_old(x, h, frames, F, C, n) < 0) {
        if (h) {
            finish(x); /* the new handle goes on alone, once its run-in is thrown away */
            x->run_in_unheard = x->skip > 0;
        }
        if (x->skip > 0 && x->run_in_unheard)
            zeros_of(outs, numouts, n);
        else
            x->run_in_unheard = 0;
        return 1;
    }
    /* every outlet: a channel the old handle lacks fades in from silence, and one the new
     * handle lacks fades out */
    const long H = x->fade_channels;
    int got = qln_getOutput_f(h, x->fadebuf, (int)n);
    if (got < 0)
        got = 0;
    if (got > n)
        got = (int)n;
    int finite = 1;
    if (x->skip > 0) {
        /* the new handle is not yet where the old one is heard: the old one alone, and the
         * new one's block was one of its run-in */
        for (long c = 0; c < numouts; ++c)
            for (long f = 0; f < n; ++f) {
                const double old = f < got && c < H ? x->fadebuf[f * H + c] : 0.0;
                finite &= isfinite(old) != 0;
                outs[c][f] = old;
            }
        return finite;
    }
    int32_t left = x->fade_left;
    for (long f = 0; f < n && left > 0; ++f, --left) {
        const double g = play_ramp_rise(x->fade_length, left);
        for (long c = 0; c < numouts; ++c) {
            const double old = f < got && c < H ? x->fadebuf[f * H + c] : 0.0;
            finite &= isfinite(old) != 0;
            outs[c][f] = g * outs[c][f] + (1.0 - g) * old;
        }
    }
    x->fade_left = left;
    if (left <= 0)
        finish(x);
    return finite;
}
