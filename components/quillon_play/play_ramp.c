/* Fades at the jumps of what the player feeds the engine: the stream left behind falls under
 * the new one; a jump during a fade takes the whole mix heard so far as the stream it leaves. */
#include "quillon_play.h"

#include <math.h>
#include <string.h>

void play_ramp_clear(t_quillon_play *x)
{
    x->ramp_count = 0;
    x->ramp_length = 0;
}

/* The fades take ramp_ms and at least one and a half analysis windows of the engine (source
 * frames). The engine hears a fade through its window: a shorter one widens the tone's lobe
 * past what its phase locking holds together, the lobe's side bins fail the locking's frequency
 * test and keep phases of their own, and the stretched tone swells by up to a tenth around the
 * jump. Over one and a half windows the fade's own spectrum stays within a third of a bin. */
int32_t play_ramp_length(const t_quillon_play *x, int window)
{
    if (x->ramp_ms <= 0)
        return 0;
    const double ms = x->ramp_ms * x->frames_per_ms, windows = window > 0 ? 1.5 * window : 0;
    return (int32_t)(ms > windows ? ms : windows);
}

/* the raised cosine of a fade of `length` frames with `left` still to come, at the next one */
double play_ramp_rise(int32_t length, int32_t left)
{
    const double R = length + 1.0;
    return 0.5 - 0.5 * cos(M_PI * (R - left) / R);
}

/* the gain of the stream a fade rises to, at the next frame it feeds */
static double ramp_gain(const t_quillon_play *x, const play_ramp *p)
{
    return play_ramp_rise(x->ramp_length, p->left);
}

/* Every fade under way and one more jump: the stream that weighs least in the mix at the next
 * frame goes, so the mix changes by that weight only. The stream of fade r (its `from`, left at
 * that jump) rose at fade r + 1 and falls from fade r on; the current stream rose at fade 0;
 * the oldest one falls under all. Returns 0 when the current stream went: fade 0 then starts
 * again from the mix under it, and the jump needs no fade of its own. */
static int make_room(const t_quillon_play *x, play_ramp *ramps, int32_t *count)
{
    const int32_t n = *count;
    double g[PLAY_RAMP_DEPTH];
    for (int32_t r = 0; r < n; ++r)
        g[r] = ramp_gain(x, &ramps[r]);
    double under = 1.0 - g[0], least = g[0];
    int32_t drop = -1;
    for (int32_t r = 0; r < n; ++r) {
        const double w = r + 1 < n ? g[r + 1] * under : under;
        if (w < least)
            least = w, drop = r;
        if (r + 1 < n)
            under *= 1.0 - g[r + 1];
    }
    if (drop < 0) {
        ramps[0].left = x->ramp_length;
        return 0;
    }
    /* fade drop + 1 raised the stream that goes: fade drop falls from what that one fell from */
    if (drop + 1 < n) {
        ramps[drop].from = ramps[drop + 1].from;
        memmove(ramps + drop + 1, ramps + drop + 2, sizeof(play_ramp) * (size_t)(n - drop - 2));
    }
    *count = n - 1;
    return 1;
}

void play_ramp_push(const t_quillon_play *x, play_ramp *ramps, int32_t *count, int64_t from)
{
    /* a stream not fed a single frame since its jump was never heard: the new one takes its
     * place under the same fade */
    if (*count > 0 && ramps[0].left >= x->ramp_length)
        return;
    if (*count >= PLAY_RAMP_DEPTH && !make_room(x, ramps, count))
        return;
    const int32_t n = *count;
    memmove(ramps + 1, ramps, sizeof(play_ramp) * (size_t)n);
    ramps[0].from = from;
    ramps[0].left = x->ramp_length;
    *count = n + 1;
}

void play_ramp_from(t_quillon_play *x, int64_t from)
{
    x->since_jump = 0;
    if (x->ramp_length <= 0) {
        x->ramp_count = 0;
        return;
    }
    play_handover_jumped(x, 1);
    play_ramp_push(x, x->ramps, &x->ramp_count, from);
}

/* source frames the fades still take from the source: the drain gives them out too */
double play_ramp_tail(const t_quillon_play *x, int64_t F)
{
    int64_t tail = 0;
    for (int32_t r = 0; r < x->ramp_count; ++r) {
        const play_ramp *p = &x->ramps[r];
        if (p->left <= 0 || p->from < 0 || p->from >= F)
            continue;
        int64_t t = F - p->from < p->left ? F - p->from : p->left;
        if (t > tail)
            tail = t;
    }
    return (double)tail;
}

/* The fades of `ramps` (count of them) over k frames about to be fed from buf (the new stream,
 * H channels a frame). Fade r's old stream was the new one of fade r + 1: the mix is built
 * from the oldest up. */
void play_ramp_mix(const t_quillon_play *x, play_ramp *ramps, int32_t *count, const float *frames, int64_t F, long C,
                   float *buf, long H, int k)
{
    const long m = C < H ? C : H;
    float g[PLAY_RAMP_DEPTH];
    const float *old[PLAY_RAMP_DEPTH];
    for (int f = 0; f < k && *count > 0; ++f) {
        const int32_t n = *count;
        for (int32_t r = 0; r < n; ++r) {
            play_ramp *p = &ramps[r];
            g[r] = (float)ramp_gain(x, p);
            const int64_t from = p->from >= 0 ? p->from++ : -1;
            old[r] = from >= 0 && from < F ? frames + from * C : NULL;
        }
        float *dst = buf + (long)f * H;
        for (long i = 0; i < H; ++i) {
            float mix = old[n - 1] && i < m ? old[n - 1][i] : 0.0f;
            for (int32_t r = n - 2; r >= 0; --r)
                mix = g[r + 1] * (old[r] && i < m ? old[r][i] : 0.0f) + (1.0f - g[r + 1]) * mix;
            dst[i] = g[0] * dst[i] + (1.0f - g[0]) * mix;
        }
        /* a finished fade leaves only what came after it: it and every older one are gone */
        for (int32_t r = 0; r < n; ++r)
            if (--ramps[r].left <= 0) {
                *count = r;
                break;
            }
    }
}

void play_ramp_apply(t_quillon_play *x, const float *frames, int64_t F, long C, float *buf, int k)
{
    play_ramp_mix(x, x->ramps, &x->ramp_count, frames, F, C, buf, x->handle_channels, k);
}
